// The code page's answer for the path texts, from the system.
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include <windows.h>

bool VXLogIsLeadByte(unsigned char byte)
{
    return IsDBCSLeadByte(byte) != FALSE;
}
