// Side logs: small text files beside the shared client log, each with its own name,
// line format and one-backup rotation, optionally forwarded to the client log.
#pragma once
#include <windows.h>
#include <cstdarg>
#include <cstddef>

#define VXLOG_EVENTS_LOG_NAME "QENTEvents.log"

// A side log: its file name (without folder) and whether its messages also go to the
// client log, at level 3 under the side log's name. A line "dd/mm/yy hh:mm:ss AM message"
// is written under the settings mutex, which is released before the message is forwarded.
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
