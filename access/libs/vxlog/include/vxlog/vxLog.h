// The product's log call and the start, stop and settings operations of the shared
// client log. Every part of the product writes through VXLogWrite.
#pragma once
#include <windows.h>
#include <cstdarg>

// Levels: a smaller number is more severe.
enum : unsigned {
    VXLOG_PANIC = 0,
    VXLOG_ERROR = 1,
    VXLOG_WARNING = 2,
    VXLOG_INFO = 3,
    VXLOG_VERBOSE = 4,
};

typedef int (*VXLogOutputCallback)(const char* format, ...);

// Log call and line format.
int VXLogWrite(unsigned level, const char* sourceFile, int sourceLine, const char* component,
               unsigned connectionId, const char* format, ...);
int VXLogWriteByLevelName(const char* component, const char* levelName, unsigned connectionId,
                          const char* format, ...);
bool VXLogIsLevelEnabled(unsigned level);
void VXLogSetModuleName(const char* moduleName);
void VXLogHexDump(unsigned level, const char* component, const void* data, int length);
void VXLogSetOutputCallback(VXLogOutputCallback callback);
int VXLogFormat(char* destination, size_t capacity, const char* format, ...);
int VXLogFormatV(char* destination, size_t capacity, const char* format, va_list args);
int VXLogFormatChecked(char* destination, size_t capacity, const char* format, ...);

// Start and stop.
bool VXLogInit();
bool VXLogUninit();
int VXLogInitModule(void* ignored, const char* moduleName);
void VXLogEnableServiceMode();
bool VXLogIsServiceMode();
bool VXLogInitWithFile(const char* path);
bool VXLogReleasePrivate();
bool VXLogFlush();

// Shared settings.
bool VXLogGetLevel(DWORD* level);
bool VXLogSetLevel(bool writeRegistry, bool apply, DWORD level);
bool VXLogSetLogSize(bool writeRegistry, bool apply, DWORD sizeInMB);
bool VXLogGetLogPath(char* destination, size_t capacity);
bool VXLogGetLogPaths(char* destination, size_t capacity, size_t* totalLength);
bool VXLogSetDefaultLogPath(const char* path);

// One line that leaves the thread's last error as it found it, so that the caller still
// reads the error of the call that failed.
int VXLogWriteKeepingError(unsigned level, const char* sourceFile, int sourceLine, const char* component,
                           const char* format, ...);

// The usual way to log: the level is tested first so that the arguments of a
// suppressed line are never formatted.
#define VXLOG(level, component, ...)                                                   \
    do {                                                                               \
        if (VXLogIsLevelEnabled(level))                                                \
            VXLogWrite((level), __FILE__, __LINE__, (component), 0, __VA_ARGS__);      \
    } while (0)

// A line of this source position under a component; the last error is kept across it.
#define VXLOG_LINE(level, component, ...) \
    VXLogWriteKeepingError((level), __FILE__, __LINE__, (component), __VA_ARGS__)

// On failure: write this line, return that.
#define VXLOG_FAIL(result, level, component, ...) \
    return (VXLOG_LINE(level, component, __VA_ARGS__), (result))
