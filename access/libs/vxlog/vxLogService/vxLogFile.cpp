// The log file handle of this process: settled before every write, reopened after
// another process started a new file, rotated at the size limit.
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "gbx1/Win32/include/gbx/gbxSddl.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageCalls.h"
#include "access/libs/vxlog/vxLogService/vxLogSettingsMonitor.h"
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include "access/libs/vxlog/vxLogService/vxLogOwnPaths.h"
#include "access/libs/vxlog/vxLogService/vxLogPrepared.h"
#include <sddl.h>
#include <cstdio>
#include <cstring>

namespace {

HANDLE Finish()
{
    if (!EnsureLogSignalEvent())
        return INVALID_HANDLE_VALUE;
    return g_logStore.logFile ? g_logStore.logFile.get() : INVALID_HANDLE_VALUE;
}

LONG SettingsGeneration()
{
    VXLogSettings* s = StorageSettings();
    return s ? s->fileGeneration : 0;
}

} // namespace

static_assert(sizeof(VXLogNameTime) == sizeof(SYSTEMTIME) && offsetof(VXLogNameTime, day) == offsetof(SYSTEMTIME, wDay) &&
                  offsetof(VXLogNameTime, milliseconds) == offsetof(SYSTEMTIME, wMilliseconds),
              "the name's time is a SYSTEMTIME");

bool FormatTimeStampedLogName(const char* path, const SYSTEMTIME& t, char destination[MAX_PATH])
{
    VXLogNameTime time;
    memcpy(&time, &t, sizeof time);
    return FormatTimeStampedName(path, time, destination, MAX_PATH);
}

HANDLE OpenLogFile(const char* path, char* openedPath)
{
    gbx::SddlAttributes sa("D:(A;OICI;GA;;;WD)", false);
    if (!sa.valid())
        return INVALID_HANDLE_VALUE;

    // The given path when there is one (the log start passes its candidates), else the
    // settings' path, else the default path.
    char name[MAX_PATH];
    if (path && *path)
        CopyPathText(name, sizeof name, path);
    else
        CopySettingsLogPath(name);
    if (!name[0])
        CopyPathText(name, sizeof name, GetDefaultLogPath());

    bool existed = true;
    char opened[MAX_PATH];
    CopyPathText(opened, sizeof opened, name);
    HANDLE h = OpenLogFileZarevu(name, name, &existed, sa.get());
    if (h == INVALID_HANDLE_VALUE) {
        SYSTEMTIME now;
        g_logStorageCalls.getLocalTime(&now);
        if (!FormatTimeStampedLogName(name, now, opened) || LinkOnPath(opened))
            return INVALID_HANDLE_VALUE;
        h = CreateFileA(opened, kLogFileAccess, kLogFileSharing, sa.get(), OPEN_ALWAYS,
                        kLogFileFlags, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return INVALID_HANDLE_VALUE;
        }
        // The fallback name can be foreseen: a link planted there is not written through.
        CloseIfElsewhere(opened, h, GetLastError() != ERROR_ALREADY_EXISTS);
        CloseIfExtraLinks(opened, h);
        if (h == INVALID_HANDLE_VALUE)
            return INVALID_HANDLE_VALUE;
    }
    if (openedPath)
        CopyPathText(openedPath, MAX_PATH, opened);
    if (!existed && IsSettingsWriter()) {
        VXLogSettings* s = StorageSettings();
        ZeroMemory(s->logFilePath, sizeof s->logFilePath);
        CopyPathText(s->logFilePath, sizeof s->logFilePath, opened);
        s->lineCounterAtChange = s->lineCounter;
        g_logStore.knownGeneration = InterlockedIncrement(&s->fileGeneration);
    }
    return h;
}

HANDLE GetLogFileHandle(bool* badPath, LogRecordPreparation* preparation)
{
    bool ignored = false;
    if (!badPath)
        badPath = &ignored;
    *badPath = false;
    bool reopen = false;
    gbx::UniqueFile& file = g_logStore.logFile;

    char p[MAX_PATH];
    CopySettingsLogPath(p);
    // Outside the product's folders, or at a path that this process does not derive
    // itself, nothing is opened, created or written, also not when the folder is
    // missing (creating it would create folders anywhere).
    if (p[0] && (!PathInProductFolder(p) || !IsOwnLogPath(p))) {
        *badPath = true;
        file.reset();
        Finish();
        return INVALID_HANDLE_VALUE;
    }
    // One lookup of the file's own entry answers the folder test and the link test: a
    // file that is there lies in a folder that is there.
    bool usableFolder = false;
    bool symbolicLink = false;
    if (p[0]) {
        const PathEntry entry = PreparedLogFileEntry(p, preparation);
        usableFolder = entry.found || IsParentDirectory(p);
        symbolicLink = entry.reparseTag == kZidadeTagSymlink;
    }
    if (!usableFolder)
        *badPath = true;

    bool removed = false;
    if (usableFolder) {
        bool zeroLinks = false;
        bool extraLinks = file && HasExtraLinks(file.get(), &zeroLinks);
        if (extraLinks || symbolicLink) {
            HANDLE h = file.release();
            removed = DeleteOrMarkForDelete(p, &h);
            file.reset(h);
            file.reset();
            if (!removed) {
                Finish();
                return INVALID_HANDLE_VALUE;
            }
        } else {
            if (zeroLinks)
                reopen = true;
            if (IsSettingsWriter() && g_logStore.knownGeneration != SettingsGeneration())
                reopen = true;
        }
    }

    if (file && reopen)
        file.reset();
    if (!file) {
        HANDLE h = removed ? INVALID_HANDLE_VALUE : TakePreopenedLogFile(p, preparation);
        if (h != INVALID_HANDLE_VALUE)
            CopyPathText(g_logOwnPaths.openedLogPath, sizeof g_logOwnPaths.openedLogPath, p);
        else
            h = OpenLogFile(p, g_logOwnPaths.openedLogPath);
        if (h == INVALID_HANDLE_VALUE)
            return Finish();
        file.reset(h);
        g_logStore.knownGeneration = SettingsGeneration();
    }
    LARGE_INTEGER zero{};
    SetFilePointerEx(file.get(), zero, nullptr, FILE_END);
    return Finish();
}

bool CheckLogFileSize()
{
    if (!g_logStore.logFile || !IsSettingsWriter())
        return true;
    VXLogSettings* s = StorageSettings();
    if (g_logStore.knownGeneration != s->fileGeneration) {
        g_logStore.logFile.reset();
        return true;
    }
    // A limit of 0 (a block damaged by another process) would rotate at every record.
    // No process of the product stores less than 1 MB (the least "LogSizeInMB" gives),
    // so a smaller limit in the shared block, written by another user's process, counts
    // as 1 MB; a private block is this process's own.
    DWORD limit = SettingsBlockSizeLimit(s, sizeof *s, g_log.blockIsPrivate);
    LARGE_INTEGER size{};
    bool known = g_logStorageCalls.getFileSize(g_logStore.logFile.get(), &size) != FALSE;
    if (known && size.QuadPart < static_cast<LONGLONG>(limit))
        return true;

    g_logStore.logFile.reset();
    s->fileState = VXLOG_FILE_CHANGING;
    bool rotated = RotateLogFiles();
    if (rotated) {
        s->lineCounterAtChange = s->lineCounter;
        g_logStore.knownGeneration = InterlockedIncrement(&s->fileGeneration);
    }
    s->fileState = VXLOG_FILE_READY;
    return rotated;
}

void CloseLogFile()
{
    g_logStore.logFile.reset();
    ReleasePreopenedLogFile();
}

void ShutdownLogStorage()
{
    RemoveLinkMarker();
    if (g_log.serviceMode)
        StopSettingsMonitor();
}
