// Where the shared log may live: the product's folders, the default path under the
// public folder, and the folder chain of a log path.
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include "access/libs/vxlog/vxLogService/vxLogOwnPaths.h"
#include <shlobj.h>
#include "gbx1/Win32/include/gbx/gbxKnownFolders.h"
#include "gbx1/Win32/include/gbx/gbxTextConversion.h"
#include <cstdio>
#include <cstring>

namespace {

BOOL CALLBACK ComputeDefaultLogPath(PINIT_ONCE, PVOID, PVOID*)
{
    wchar_t folder[MAX_PATH];
    if (DefaultLogFolder(folder)) {
        // A folder that the ANSI code page cannot name exactly gives no default path.
        char narrow[MAX_PATH];
        if (gbx::WideToAnsi(folder, narrow, sizeof narrow)) {
            int m = snprintf(g_logStore.defaultLogPath, sizeof g_logStore.defaultLogPath, "%s%s", narrow,
                             "VorlaClient.log");
            if (m < 0 || m >= static_cast<int>(sizeof g_logStore.defaultLogPath))
                g_logStore.defaultLogPath[0] = 0;
        }
    }
    return TRUE;
}

} // namespace

bool DefaultLogFolder(wchar_t (&folder)[MAX_PATH])
{
    folder[0] = 0;
    gbx::UniqueCoTaskMem known;
    if (FAILED(SHGetKnownFolderPath(gbx::kFolderIdPublic, 0, nullptr, reinterpret_cast<PWSTR*>(known.put()))) ||
        !known)
        return false;
    int n = _snwprintf(folder, MAX_PATH, L"%ls\\Vorla Zidade\\Logging\\", static_cast<const wchar_t*>(known.get()));
    if (n < 0 || n >= MAX_PATH) {
        folder[0] = 0;
        return false;
    }
    return true;
}

// Threads that arrive during the first call wait for it to finish. The pointer leads into
// g_logStore, so callers must not free it.
const char* GetDefaultLogPath()
{
    InitOnceExecuteOnce(&g_logStore.defaultLogPathOnce, ComputeDefaultLogPath, nullptr, nullptr);
    return g_logStore.defaultLogPath;
}

bool IsLogPathInProductFolder(const char* path, bool* badPath)
{
    if (badPath)
        *badPath = false;
    // These refusals leave badPath false; it becomes true only for a path that passes
    // IsParentDirectory but lies outside the product folders.
    if (!path || !*path || !IsParentDirectory(path))
        return false;
    if (PathInProductFolder(path))
        return true;
    if (badPath)
        *badPath = true;
    return false;
}

bool IsLogPathAcceptable(const char* path)
{
    // Another user's process may have written the path: only a path this process
    // derives itself is kept (its folders may be created later).
    if (!path || !*path || !IsOwnLogPath(path))
        return false;
    if (!IsParentDirectory(path))
        return PathInProductFolder(path);
    return PathInProductFolder(path) && !IsSymbolicLink(path);
}

bool CreateLogFolders(const char* path)
{
    if (!path)
        return false;
    char copy[MAX_PATH];
    CopyPathText(copy, sizeof copy, path);
    char* sep = FindNextSeparator(copy, '\\');
    if (sep && sep > copy && sep[-1] == ':')
        sep = FindNextSeparator(sep + 1, '\\');
    bool created = false;
    for (; sep; sep = FindNextSeparator(sep + 1, '\\')) {
        *sep = 0;
        if (copy[0] && GetFileAttributesA(copy) == INVALID_FILE_ATTRIBUTES) {
            if (CreateDirectoryA(copy, nullptr)) {
                created = true;
            } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
                *sep = '\\';
                return false;
            }
        }
        *sep = '\\';
    }
    // The label of a folder stays once given; whether it could be given depends on this
    // process's rights, which do not change. A folder made anew gets it again.
    char folder[MAX_PATH];
    LabelFolderOf(copy, folder);
    if (created || strcmp(folder, g_logOwnPaths.labelledFolder) != 0) {
        ApplyLowIntegrityLabel(copy);
        CopyPathText(g_logOwnPaths.labelledFolder, sizeof g_logOwnPaths.labelledFolder, folder);
    }
    return true;
}
