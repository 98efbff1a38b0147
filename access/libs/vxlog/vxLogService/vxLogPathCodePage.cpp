// What the system's ANSI code page says about the path texts: the Windows side of
// vxLogPathText.h.
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include <windows.h>

bool VXLogIsLeadByte(unsigned char byte)
{
    return IsDBCSLeadByte(byte) != FALSE;
}

bool WidenPath(const char* path, wchar_t (&wide)[kLogPathSize])
{
    wide[0] = 0;
    if (!path || !*path)
        return false;
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kLogPathSize) > 0)
        return true;
    wide[0] = 0;
    return false;
}
