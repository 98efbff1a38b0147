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

// Sees every line that passes the level test, as "%s\n" with the finished line.
typedef int (*VXLogOutputCallback)(const char* format, ...);

// Log call and line format.
// The length of the stored line (CR LF included); 0 when nothing was stored: the level is
// above the threshold, the log is not started, the settings mutex was not had in time or
// the write failed.
int VXLogWrite(unsigned level, const char* sourceFile, int sourceLine, const char* component,
               unsigned connectionId, const char* format, ...);
// As VXLogWrite; the level from its name ("PANIC" 0 ... "VERBOSE" 4, any letter case, any
// other name 5), and "id:<connectionId>" in place of the source position.
int VXLogWriteByLevelName(const char* component, const char* levelName, unsigned connectionId,
                          const char* format, ...);
// True when a line of the level would be written now (started, threshold not below it).
bool VXLogIsLevelEnabled(unsigned level);
// The module field of every later line of this process (blanks become '_'); null keeps it.
void VXLogSetModuleName(const char* moduleName);
// Lines of 16 bytes in hexadecimal and as text, with "<>" and 0 as their source position.
void VXLogHexDump(unsigned level, const char* component, const void* data, int length);
void VXLogSetOutputCallback(VXLogOutputCallback callback);
// The characters written, without the terminator; -1 on a bad argument or when the text is
// longer than capacity. A text that does not fit fills the destination unterminated.
int VXLogFormat(char* destination, size_t capacity, const char* format, ...);
// As VXLogFormat.
int VXLogFormatV(char* destination, size_t capacity, const char* format, va_list args);
// The characters written, without the terminator; -1 with an empty destination when the
// text does not fit or an argument is bad.
int VXLogFormatChecked(char* destination, size_t capacity, const char* format, ...);

// Start and stop.
// True when the log is started (also when it was already); false after
// VXLogReleasePrivate, or when not even the session-local settings mutex was had in time.
bool VXLogInit();
// True when stopped (also when it was not started); false when the settings mutex was not
// had in time, and the process then keeps its objects.
bool VXLogUninit();
// Starts the log and sets the module name: the shared level, or -1 when the process has no
// shared settings (the log did not start, or runs without them).
int VXLogInitModule(void* ignored, const char* moduleName);
// Makes this process the log service: its start creates the shared log buffer. Before
// VXLogInit.
void VXLogEnableServiceMode();
// True after VXLogEnableServiceMode.
bool VXLogIsServiceMode();
// True when the process now logs into that file alone, with settings of its own; false for
// a null, empty or longer than 260 characters path, after VXLogReleasePrivate, when the
// file cannot be opened, or out of memory.
bool VXLogInitWithFile(const char* path);
// True when the log was started and is now stopped for good; false when it was not started.
bool VXLogReleasePrivate();
// True when the shared buffer's lines are in the file (or there is no buffer); false when
// the settings mutex was not had in time or the file could not be written.
bool VXLogFlush();

// Shared settings.
// True and the shared level; false when not started, without settings, or without the
// settings mutex in time.
bool VXLogGetLevel(DWORD* level);
// True when done; false when not started, without the settings mutex in time, or (with
// writeRegistry) when the registry value could not be written.
bool VXLogSetLevel(bool writeRegistry, bool apply, DWORD level);
// As VXLogSetLevel, for the size limit in MB.
bool VXLogSetLogSize(bool writeRegistry, bool apply, DWORD sizeInMB);
// True and the log file's path from the settings; false without settings or when it does
// not fit.
bool VXLogGetLogPath(char* destination, size_t capacity);
// True and "<own settings' path>,<machine-wide settings' path>" (the second when those
// exist); *totalLength is the length that both need. False when not started or it does not fit.
bool VXLogGetLogPaths(char* destination, size_t capacity, size_t* totalLength);
// True when the path (at most 259 characters) is taken as the privileged default log path.
bool VXLogSetDefaultLogPath(const char* path);

// One line that leaves the thread's last error as it found it, so that the caller still
// reads the error of the call that failed. As VXLogWrite, without a connection.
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
