// The work of the log file done before the wait for the settings mutex (see
// vxLogPrepared.h), and its use under the mutex.
#include "access/libs/vxlog/vxLogService/vxLogPrepared.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include "access/libs/vxlog/vxLogService/vxLogOwnPaths.h"
#include <cstdio>
#include <cstring>

namespace {

// How old the lookup made before the wait may be when it is used under the mutex. What
// a stale answer can cost is bounded by the checks under the mutex (see
// PreparedLogFileEntry); the age bounds how long a link planted at the name meanwhile
// stays before it is removed.
constexpr ULONGLONG kPreparedLookupMaxAgeMs = 50;

LONG BlockGeneration(const VXLogSettings* s)
{
    // A plain load: the block may be mapped read-only.
    return __atomic_load_n(&s->fileGeneration, __ATOMIC_ACQUIRE);
}

// The block's log path, when storage may open it: in a product folder and of this
// process's own making; else empty.
void UsableLogPath(char p[MAX_PATH])
{
    CopySettingsLogPath(p);
    if (p[0] && (!PathInProductFolder(p) || !IsOwnLogPath(p)))
        p[0] = 0;
}

// The state that a guarded open of p leaves behind, so that a file opened beforehand
// needs nothing more of it: the folder labelled by this process, in service mode the
// link marker in place and remembered.
bool FolderAsGuardedOpenLeftIt(const char* p)
{
    char folder[MAX_PATH];
    LabelFolderOf(p, folder);
    char labelled[MAX_PATH];
    CopyPathText(labelled, sizeof labelled, g_logOwnPaths.labelledFolder);
    if (strcmp(folder, labelled) != 0)
        return false;
    if (!g_log.serviceMode)
        return true;
    char marker[MAX_PATH];
    char remembered[MAX_PATH];
    CopyPathText(remembered, sizeof remembered, RememberedLinkMarker());
    int n = snprintf(marker, sizeof marker, "%s\\%s", folder, VXLOG_LINK_MARKER_NAME);
    return n > 0 && n < static_cast<int>(sizeof marker) && !strcmp(marker, remembered);
}

// Opens the existing file at p as the guarded open opens an existing file, and checks it
// the same way (no link on the path, the handle at p, one link), but repairs nothing:
// whatever is not as expected is left to the open under the mutex.
gbx::UniqueFile OpenExistingChecked(const char* p)
{
    gbx::UniqueFile none;
    if (!FolderAsGuardedOpenLeftIt(p))
        return none;
    if (g_log.serviceMode) {
        char marker[MAX_PATH];
        CopyPathText(marker, sizeof marker, RememberedLinkMarker());
        if (!IsRegularFile(marker))
            return none;
    }
    const PathWalk walk = WalkPath(p);
    if (walk.linkOnPath || !walk.folderIsDirectory)
        return none;
    gbx::UniqueFile file(CreateFileA(p, kLogFileAccess, kLogFileSharing, nullptr, OPEN_EXISTING, kLogFileFlags,
                                     nullptr));
    DWORD links = 0;
    if (!file || !HandleIsAt(file.get(), p) || !QueryLinkCount(file.get(), &links) || links != 1)
        return none;
    return file;
}

// Takes the file out of the slot; the caller closes it outside the lock.
HANDLE TakeSlot()
{
    g_logStore.preopenedTried = 0;
    return g_logStore.preopenedFile.release();
}

} // namespace

void PrepareLogFileLookup(LogRecordPreparation* preparation)
{
    VXLogSettings* s = StorageSettings();
    char* p = preparation->path;
    if (!s)
        return;
    UsableLogPath(p);
    if (!p[0])
        return;
    // The generation before the lookup: a file change after it shows under the mutex.
    preparation->lookupGeneration = BlockGeneration(s);
    const PathEntry entry = LookUpEntry(p);
    preparation->entryPlain = entry.found && !(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    preparation->lookupTick = GetTickCount64();
}

void PrepareReopen()
{
    VXLogSettings* s = StorageSettings();
    if (!s || !IsSettingsWriter())
        return;
    const LONG generation = BlockGeneration(s);
    // Read without the lock: a hint, settled under it.
    const bool slotForThisGeneration = g_logStore.preopenedTried && g_logStore.preopenedGeneration == generation;
    if (generation == g_logStore.knownGeneration || slotForThisGeneration) {
        // Nothing to open; a file opened for another generation is let go.
        if (!slotForThisGeneration && g_logStore.preopenedTried)
            ReleasePreopenedLogFile();
        return;
    }
    if (s->fileState != VXLOG_FILE_READY)
        return;
    char p[MAX_PATH];
    UsableLogPath(p);
    // A rotation raises the generation before the new file exists, which the rotating
    // process creates next: until then there is nothing to open, and another try is due.
    // (Asking the attributes is the cheapest look at the name.)
    if (p[0] && GetFileAttributesA(p) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
        return;
    gbx::UniqueFile file;
    if (p[0])
        file = OpenExistingChecked(p);

    gbx::UniqueFile replaced;
    AcquireSRWLockExclusive(&g_logStore.preopenedLock);
    if (!g_logStore.preopenedTried || g_logStore.preopenedGeneration != generation) {
        replaced.reset(g_logStore.preopenedFile.exchange(file.release()));
        CopyPathText(g_logOwnPaths.preopenedPath, sizeof g_logOwnPaths.preopenedPath, p);
        g_logStore.preopenedGeneration = generation;
        g_logStore.preopenedTried = 1;
    }
    ReleaseSRWLockExclusive(&g_logStore.preopenedLock);
}

PathEntry PreparedLogFileEntry(const char* p, const LogRecordPreparation* preparation)
{
    // A stale answer is safe: it is used only when it found a plain entry, so the worst
    // it does is to leave a link planted at the name since for the next write to remove;
    // the write itself goes through the handle, whose link count is checked now and
    // whose place was checked when it was opened.
    VXLogSettings* s = StorageSettings();
    if (s && preparation && preparation->lookupTick && preparation->entryPlain &&
        preparation->lookupGeneration == s->fileGeneration &&
        GetTickCount64() - preparation->lookupTick <= kPreparedLookupMaxAgeMs && !strcmp(preparation->path, p)) {
        PathEntry plain{};
        plain.found = true;
        plain.attributes = FILE_ATTRIBUTE_NORMAL;
        return plain;
    }
    return LookUpEntry(p);
}

HANDLE TakePreopenedLogFile(const char* p, LogRecordPreparation* preparation)
{
    VXLogSettings* s = StorageSettings();
    if (!s)
        return INVALID_HANDLE_VALUE;
    AcquireSRWLockExclusive(&g_logStore.preopenedLock);
    const bool opened = g_logStore.preopenedFile.valid();
    const bool current = opened && g_logStore.preopenedGeneration == s->fileGeneration &&
                         !strcmp(g_logOwnPaths.preopenedPath, p);
    gbx::UniqueFile file(current ? TakeSlot() : INVALID_HANDLE_VALUE);
    ReleaseSRWLockExclusive(&g_logStore.preopenedLock);

    // The guarded open would leave this state behind; and a link added since the open
    // means the file is opened anew.
    DWORD links = 0;
    if (file && (!FolderAsGuardedOpenLeftIt(p) || (QueryLinkCount(file.get(), &links) && links != 1)))
        file.reset();
    if (preparation) {
        preparation->adopted = file.valid();
        preparation->preopenedDiscarded = opened && !file;
    }
    return file ? file.release() : INVALID_HANDLE_VALUE;
}

void ReleasePreopenedLogFile()
{
    AcquireSRWLockExclusive(&g_logStore.preopenedLock);
    gbx::UniqueFile file(TakeSlot());
    ReleaseSRWLockExclusive(&g_logStore.preopenedLock);
}
