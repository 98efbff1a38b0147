// Side logs. Their folder is the client log's, which every user of the machine may
// write to, and privileged processes write them too: a side log is only written through
// a handle that was checked to name a file of its own, reached without any link.
#include "access/libs/vxlog/vxLogService/vxCustomLog.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogOwnPaths.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageCalls.h"
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxSddl.h"
#include <fcntl.h>
#include <io.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

CustomLogCalls g_customLogCalls;

namespace {

char* CopyName(const char* name)
{
    size_t n = name ? strlen(name) : 0;
    char* copy = static_cast<char*>(malloc(n + 1));
    if (copy) {
        if (n)
            memcpy(copy, name, n);
        copy[n] = 0;
    }
    return copy;
}

bool IsLinkCountOne(HANDLE file, DWORD* links)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info))
        return false;
    *links = info.nNumberOfLinks;
    return info.nNumberOfLinks == 1;
}

// Opens the side log for appending. A name that is a second hard link to some other
// file is taken away through the handle (the other file keeps its data) and a file of
// its own created in its place; nothing is written through a link.
HANDLE OpenSideLog(const wchar_t* path, SECURITY_ATTRIBUTES* security)
{
    wchar_t folder[kLogPathSize];
    CopyWidePath(folder, path);
    wchar_t* cut = wcsrchr(folder, L'\\');
    if (!cut)
        return INVALID_HANDLE_VALUE;
    *cut = 0;
    if (!IsDirectory(folder))
        return INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 2; ++attempt) {
        HANDLE opened = g_customLogCalls.createFile(path, kLogFileAccess, kLogFileSharing, security, OPEN_ALWAYS,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        // A link planted between the checks by name and the open is not written through.
        CloseIfElsewhere(path, opened, GetLastError() != ERROR_ALREADY_EXISTS);
        gbx::UniqueFile file(opened);
        if (!file)
            return INVALID_HANDLE_VALUE;
        DWORD links = 0;
        if (IsLinkCountOne(file.get(), &links))
            return file.release();
        // A count that cannot be read is not trusted either.
        if (links < 2 || !MarkDeleteOnClose(file.get()))
            return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

// Appends one line in text mode, so that it ends in CR LF on disk. Owns the handle.
void AppendLine(HANDLE handle, const char* stamp, const char* message)
{
    SetFilePointer(handle, 0, nullptr, FILE_END);
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_TEXT);
    if (fd == -1) {
        CloseHandle(handle);
        return;
    }
    FILE* stream = _fdopen(fd, "a");
    if (!stream) {
        _close(fd);
        return;
    }
    fprintf(stream, "%s %s\n", stamp, message);
    fclose(stream);
}

void WriteSideLogLine(const char* name, const wchar_t* path, const char* stamp, const char* message)
{
    if (strcmp(name, VXLOG_EVENTS_LOG_NAME) != 0) {
        HANDLE h = OpenSideLog(path, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            AppendLine(h, stamp, message);
        return;
    }
    gbx::UniqueLocal descriptor;
    if (!gbx::DescriptorFromSddl(VXLOG_EVENTS_LOG_SDDL, descriptor))
        return;
    SECURITY_ATTRIBUTES sa{sizeof sa, descriptor.get(), FALSE};
    HANDLE h = OpenSideLog(path, &sa);
    descriptor.reset();
    if (h != INVALID_HANDLE_VALUE)
        AppendLine(h, stamp, message);
}

// Rotation through handles opened on the names themselves and checked to be at them, as
// the client log rotates: a link planted on the folder after the check by name makes
// nothing be moved or deleted elsewhere, and a link at the backup's name is itself
// what is deleted.
void RotateSideLog(const wchar_t* path)
{
    gbx::UniqueFile live = OpenAtPathToMove(path);
    LARGE_INTEGER size;
    if (!live || !GetFileSizeEx(live.get(), &size) || size.QuadPart < static_cast<LONGLONG>(kCustomLogRotationSize))
        return;
    wchar_t backup[kLogPathSize];
    int n = _snwprintf(backup, kLogPathSize, L"%ls.old", path);
    // A cut backup name would name another file.
    if (n < 0 || n >= static_cast<int>(kLogPathSize))
        return;
    if (gbx::UniqueFile previous = OpenAtPathToMove(backup, true))
        MarkDeleteOnClose(previous.get());
    MoveByHandle(live.get(), backup);
}

} // namespace

VXCustomLog::VXCustomLog(const char* name, bool forward) : name_(CopyName(name)), forward_(forward ? 1 : 0) {}

VXCustomLog::VXCustomLog(const VXCustomLog& other) : name_(CopyName(other.name_)), forward_(other.forward_) {}

VXCustomLog& VXCustomLog::operator=(const VXCustomLog& other)
{
    if (this != &other) {
        char* copy = CopyName(other.name_);
        free(name_);
        name_ = copy;
        forward_ = other.forward_;
    }
    return *this;
}

VXCustomLog::~VXCustomLog() { free(name_); }

void VXCustomLog::Write(const char* sourceFile, int sourceLine, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteV(sourceFile, sourceLine, format, args);
    va_end(args);
}

void VXCustomLog::WriteV(const char* sourceFile, int sourceLine, const char* format, va_list args)
{
    if (!sourceFile)
        sourceFile = "unknown";
    SYSTEMTIME now;
    g_logStorageCalls.getLocalTime(&now);
    char stamp[kCustomLogStampSize];
    FormatCustomLogStamp(now, stamp);

    char message[kCustomLogMessageSize] = {};
    if (format && vsnprintf(message, sizeof message, format, args) < 0)
        message[0] = 0;
    message[sizeof message - 1] = 0;

    wchar_t path[kLogPathSize];
    if (BuildCustomLogPath(name_, path) && LockSettings()) {
        // Neither the rotation's renames nor the write may follow a junction or a
        // symbolic link on the folder, its ancestors or the file.
        if (!LinkOnPath(path)) {
            RotateSideLog(path);
            WriteSideLogLine(name_, path, stamp, message);
        }
        UnlockSettings();
    }

    if (forward_)
        VXLogWrite(VXLOG_INFO, sourceFile, sourceLine, name(), 0, "%s", message);
}

void VXCustomLogWrite(VXCustomLog* log, const char* sourceFile, int sourceLine, const char* format, ...)
{
    if (!log)
        return;
    va_list args;
    va_start(args, format);
    log->WriteV(sourceFile, sourceLine, format, args);
    va_end(args);
}

void VXCustomLogPrint(VXCustomLog* log, const char* format, ...)
{
    if (!log)
        return;
    va_list args;
    va_start(args, format);
    log->WriteV(__FILE__, 101, format, args);
    va_end(args);
}

void VXLogEvent(const char* sourceFile, int sourceLine, const char* format, ...)
{
    static VXCustomLog events(VXLOG_EVENTS_LOG_NAME, true);
    va_list args;
    va_start(args, format);
    events.WriteV(sourceFile, sourceLine, format, args);
    va_end(args);
}

bool RotateCustomLog(const char* path)
{
    wchar_t wide[kLogPathSize];
    if (WidenPath(path, wide))
        RotateSideLog(wide);
    return true;
}

bool BuildCustomLogPath(const char* name, wchar_t (&path)[kLogPathSize])
{
    path[0] = 0;
    wchar_t folder[kLogPathSize];
    wchar_t wideName[kLogPathSize];
    if (!name || !*name || !OwnLogFolder(folder) || !WidenPath(name, wideName))
        return false;
    int n = _snwprintf(path, kLogPathSize, L"%ls%ls", folder, wideName);
    if (n < 0 || n >= static_cast<int>(kLogPathSize)) {
        path[0] = 0;
        return false;
    }
    for (wchar_t* c = path; *c; ++c)
        if (*c == L'/')
            *c = L'\\';
    return true;
}

void FormatCustomLogStamp(const SYSTEMTIME& time, char (&stamp)[kCustomLogStampSize])
{
    int hour = time.wHour % 12;
    snprintf(stamp, sizeof stamp, "%02d/%02d/%02d %02d:%02d:%02d %s", time.wDay, time.wMonth, time.wYear % 100,
             hour ? hour : 12, time.wMinute, time.wSecond, time.wHour < 12 ? "AM" : "PM");
}
