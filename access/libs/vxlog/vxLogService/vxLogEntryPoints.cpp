/*
 * Forwards the outer functions of the logging library to their internal counterparts, passing
 * arguments on unchanged and handing back the result where there is one. No state is kept and
 * nothing is checked here, so null pointers, ranges and the order of calls are matters for the
 * internal functions. The variadic functions first pack their arguments into a va_list, because
 * the internal functions they call take one.
 */
#include "access/libs/vxlog/vxLogService/vxLogEntryPoints.h"
#include "access/libs/vxlog/vxLogService/vxLogFormatting.h"
#include "access/libs/vxlog/vxLogService/vxLogWriteV.h"

int VXLog_Write(unsigned level, const char* sourceFile, int sourceLine, const char* component, unsigned connectionId, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The result is held in n because va_end must run before the function returns, in the same
    // function as va_start.
    int n = VXLogWriteV(level, sourceFile, sourceLine, component, connectionId, format, args);
    va_end(args);
    return n;
}

int VXLog_WriteByLevelName(const char* component, const char* levelName, unsigned connectionId, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = VXLogWriteByLevelNameV(component, levelName, connectionId, format, args);
    va_end(args);
    return n;
}

bool VXLog_IsLevelEnabled(unsigned level)
{
    return VXLogIsLevelEnabled(level);
}

void VXLog_SetModuleName(const char* moduleName)
{
    VXLogSetModuleName(moduleName);
}

void VXLog_HexDump(unsigned level, const char* component, const void* data, int length)
{
    VXLogHexDump(level, component, data, length);
}

void VXLog_SetOutputCallback(VXLogOutputCallback callback)
{
    VXLogSetOutputCallback(callback);
}

// On overflow this returns -1 and leaves the destination full and unterminated;
// VXLog_FormatChecked empties it instead, so the two cannot be swapped without checking the
// callers.
int VXLog_Format(char* destination, size_t capacity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = VXLogFormatV(destination, capacity, format, args);
    va_end(args);
    return n;
}

int VXLog_FormatV(char* destination, size_t capacity, const char* format, va_list args)
{
    // The list is used up by this call: a caller that needs the arguments again must va_copy them
    // beforehand, and va_end remains its own task.
    return VXLogFormatV(destination, capacity, format, args);
}

int VXLog_FormatChecked(char* destination, size_t capacity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = VXLogFormatCheckedV(destination, capacity, format, args);
    va_end(args);
    return n;
}

bool VXLog_Init(void)
{
    return VXLogInit();
}

bool VXLog_Uninit(void)
{
    return VXLogUninit();
}

// The first argument is passed through like the second; nothing here reads it.
int VXLog_InitModule(void* ignored, const char* moduleName)
{
    return VXLogInitModule(ignored, moduleName);
}

void VXLog_EnableServiceMode(void)
{
    VXLogEnableServiceMode();
}

bool VXLog_IsServiceMode(void)
{
    return VXLogIsServiceMode();
}

bool VXLog_InitWithFile(const char* path)
{
    return VXLogInitWithFile(path);
}

bool VXLog_ReleasePrivate(void)
{
    return VXLogReleasePrivate();
}

bool VXLog_Flush(void)
{
    return VXLogFlush();
}

bool VXLog_GetLevel(DWORD* level)
{
    return VXLogGetLevel(level);
}

bool VXLog_SetLevel(bool writeRegistry, bool apply, DWORD level)
{
    return VXLogSetLevel(writeRegistry, apply, level);
}

bool VXLog_SetLogSize(bool writeRegistry, bool apply, DWORD sizeInMB)
{
    return VXLogSetLogSize(writeRegistry, apply, sizeInMB);
}

bool VXLog_GetLogPath(char* destination, size_t capacity)
{
    return VXLogGetLogPath(destination, capacity);
}

bool VXLog_GetLogPaths(char* destination, size_t capacity, size_t* totalLength)
{
    return VXLogGetLogPaths(destination, capacity, totalLength);
}

bool VXLog_SetDefaultLogPath(const char* path)
{
    return VXLogSetDefaultLogPath(path);
}
