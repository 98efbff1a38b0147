// The log line of the "on failure: log this line, return that" steps, which must not
// change the error that the failed call left for the caller.
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogWriteV.h"

int VXLogWriteKeepingError(unsigned level, const char* sourceFile, int sourceLine, const char* component,
                           const char* format, ...)
{
    DWORD saved = GetLastError();
    va_list args;
    va_start(args, format);
    int n = VXLogWriteV(level, sourceFile, sourceLine, component, 0, format, args);
    va_end(args);
    SetLastError(saved);
    return n;
}
