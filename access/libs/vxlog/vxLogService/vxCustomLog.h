// Side logs: small text files beside the shared client log, each with its own name,
// line format and one-backup rotation, optionally forwarded to the client log.
#pragma once
#include <windows.h>
#include <cstdarg>
#include <cstddef>

#define VXLOG_EVENTS_LOG_NAME "QENTEvents.log"
#define VXLOG_EVENTS_LOG_SDDL "D:(A;OICI;GA;;;WD)"

constexpr DWORD kCustomLogRotationSize = 0x100000;   // 1 MiB
constexpr size_t kCustomLogMessageSize = 1024;
constexpr size_t kCustomLogStampSize = 32;

// The side logs' file creation, which a test may replace: not every platform the tests
// run on keeps the descriptor that a file is created with.
struct CustomLogCalls {
    decltype(&::CreateFileA) createFile = ::CreateFileA;
};
extern CustomLogCalls g_customLogCalls;

class VXCustomLog {
public:
    VXCustomLog(const char* name, bool forward);
    VXCustomLog(const VXCustomLog& other);
    VXCustomLog& operator=(const VXCustomLog& other);
    ~VXCustomLog();

    void Write(const char* sourceFile, int sourceLine, const char* format, ...);
    void WriteV(const char* sourceFile, int sourceLine, const char* format, va_list args);

    const char* name() const { return name_ ? name_ : ""; }
    bool forward() const { return forward_ != 0; }

private:
    char* name_;
    LONG forward_;
};

void VXCustomLogWrite(VXCustomLog* log, const char* sourceFile, int sourceLine, const char* format, ...);
void VXCustomLogPrint(VXCustomLog* log, const char* format, ...);
// Writes to the events log "QENTEvents.log", always forwarded.
void VXLogEvent(const char* sourceFile, int sourceLine, const char* format, ...);

// Moves the file to its ".old" backup (replacing one) once it has reached 1 MiB.
// Always true.
bool RotateCustomLog(const char* path);
// The folder part of the path up to and including its last '\' or '/' (the later one),
// or an empty text. False, with an empty destination, when it does not fit.
bool GetFolderPrefix(const char* path, char* destination, size_t size);
// The side log's path: the client log's folder and the name, or the bare name when the
// client log path has no folder. False when it does not fit.
bool BuildCustomLogPath(const char* name, char* destination, size_t size);
// "dd/mm/yy hh:mm:ss AM" on the 12-hour clock.
void FormatCustomLogStamp(const SYSTEMTIME& time, char (&stamp)[kCustomLogStampSize]);
