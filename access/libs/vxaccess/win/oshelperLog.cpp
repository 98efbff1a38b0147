/*
 * Writes a formatted host log line when its level is enabled, saving the thread's last error
 * before any other call and restoring it at the end.
 */
#include "access/libs/vxaccess/win/oshelperLog.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogWriteV.h"
#include <windows.h>
#include <cstdarg>

void HostLog(const HostLogSite& site, int sourceLine, const char* format, ...)
{
    DWORD error = ::GetLastError();
    if (VXLogIsLevelEnabled(site.level)) {
        va_list args;
        va_start(args, format);
        VXLogWriteV(site.level, site.sourceFile, sourceLine, site.component, 0, format, args);
        va_end(args);
    }
    ::SetLastError(error);
}
