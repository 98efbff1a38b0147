/*
 * Forwards the library's stable entry-point names to the driver logging operations, adding no
 * checks.
 */
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogging.h"

bool VXLog_EnableDriverLogging(DWORD enable)
{
    return _VXLogEnableDriverLogging(enable);
}

bool VXLog_GetDriverLogging(DWORD* driverLogs)
{
    return VXLogGetDriverLogging(driverLogs);
}
