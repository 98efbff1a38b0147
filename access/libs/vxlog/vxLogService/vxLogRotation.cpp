// Rotation of the shared log file into five numbered backups, and the deletions it uses.
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include "access/libs/vxlog/vxLogService/vxZidadeCalls.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include <cstdio>

namespace {

bool BackupName(const char* p, int n, char destination[MAX_PATH])
{
    int m = n > 0 ? snprintf(destination, MAX_PATH, "%s.%d.old", p, n)
                  : snprintf(destination, MAX_PATH, "%s.old", p);
    return m > 0 && m < MAX_PATH;
}

bool Move(const char* from, const char* to)
{
    gbx::UniqueFile entry = OpenAtPathToMove(from);
    return entry && MoveByHandle(entry.get(), to);
}

} // namespace

bool LogFileExists(const char* path)
{
    // The attributes answer most cases at a fraction of an open's cost: an entry that is
    // there counts as present however the open would fail, a missing name as missing.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return true;
    if (GetLastError() == ERROR_FILE_NOT_FOUND)
        return false;
    gbx::UniqueFile f(CreateFileA(path, GENERIC_WRITE, kLogFileSharing, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (f)
        return true;
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}

bool DeleteViaTempName(const char* path, gbx::UniqueFile* marked)
{
    if (!LogFileExists(path))
        return true;
    char folder[MAX_PATH];
    char temporary[MAX_PATH];
    gbx::UniqueFile entry = OpenAtPathToMove(path);
    if (!entry || !GetParentFolder(path, folder, sizeof folder) ||
        GetTempFileNameA(folder, "log", 0, temporary) == 0) {
        return false;
    }
    DeleteFileA(temporary);
    if (!MoveByHandle(entry.get(), temporary))
        return false;
    MarkDeleteOnClose(entry.get());
    if (marked)
        *marked = static_cast<gbx::UniqueFile&&>(entry);
    return true;
}

bool DeleteOrMarkForDelete(const char* path, HANDLE* handle)
{
    bool done = false;
    if (path && *path) {
        done = g_zidadeCalls.deleteFile(path) != FALSE;
    }
    bool open = handle && *handle && *handle != INVALID_HANDLE_VALUE;
    if (!done && open)
        done = MarkDeleteOnClose(*handle);
    if (done && handle) {
        if (open)
            CloseHandle(*handle);
        *handle = INVALID_HANDLE_VALUE;
    }
    return done;
}

// The names, oldest first, for p = ...\VorlaClient.log (each move replaces its target):
//
//   p.4.old -> p.5.old    an existing p.5.old is deleted first, through a temporary name
//   p.3.old -> p.4.old    likewise for each target that exists
//   p.2.old -> p.3.old
//   p.1.old -> p.2.old
//   p.old   -> p.2.old    only when a backup of the older single-backup naming is there
//   p       -> p.1.old
bool RotateLogFiles()
{
    // The file this process checked and opened, never what the block names now.
    char p[MAX_PATH];
    CopyPathText(p, sizeof p, g_logOwnPaths.openedLogPath);
    if (!p[0])
        return false;
    char older[MAX_PATH];
    char newer[MAX_PATH];
    // Whether the previous step left the name that this step moves to free: it found
    // nothing there, or moved what was there. Only then is there nothing to delete.
    bool olderFree = false;
    for (int n = 4; n >= 1; --n) {
        const bool targetFree = olderFree;
        olderFree = false;
        if (!BackupName(p, n, newer) || !BackupName(p, n + 1, older))
            continue;
        if (!LogFileExists(newer)) {
            olderFree = true;
            continue;
        }
        if (!targetFree) {
            // The dropped backup's name is free at once; its space is freed when the mutex
            // has been released.
            gbx::UniqueFile dropped;
            DeleteViaTempName(older, &dropped);
            if (dropped)
                CloseAfterUnlock(static_cast<gbx::UniqueFile&&>(dropped));
        }
        olderFree = Move(newer, older);
    }
    char single[MAX_PATH];
    if (!BackupName(p, 0, single) || !BackupName(p, 2, older) || !BackupName(p, 1, newer))
        return false;
    if (LogFileExists(single) && !Move(single, older))
        return false;
    return Move(p, newer);
}
