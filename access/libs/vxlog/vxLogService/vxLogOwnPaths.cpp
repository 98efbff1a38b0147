#include "access/libs/vxlog/vxLogService/vxLogOwnPaths.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "gbx1/Win32/include/gbx/gbxRegistry.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include <cstring>

namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// path is candidate itself, or candidate's time-stamped fallback name: the same text up
// to the extension of its file name, then ".", 17 digits and ".log".
bool Matches(const char* path, const char* candidate)
{
    size_t i = 0;
    size_t stem = 0;
    for (; candidate[i]; ++i) {
        if (candidate[i] == '.')
            stem = i;
        else if (candidate[i] == '\\' || candidate[i] == '/')
            stem = 0;
    }
    size_t n = i;
    if (!stem)
        stem = n;
    for (i = 0; path[i] && Lower(path[i]) == Lower(candidate[i]); ++i) {
    }
    if (path[i] == candidate[i])
        return n > 0;
    if (i < stem || path[stem] != '.' || strlen(path) != stem + 22)
        return false;
    for (i = stem + 1; i < stem + 18; ++i)
        if (path[i] < '0' || path[i] > '9')
            return false;
    return !strcmp(path + stem + 18, ".log");
}

} // namespace

bool IsLocalDrivePath(const char* path)
{
    if (!path || !(Lower(path[0]) >= 'a' && Lower(path[0]) <= 'z') || path[1] != ':' || (path[2] != '\\' && path[2] != '/'))
        return false;
    // No stream or second drive, no wildcard, and no ".." that leads out of the folders.
    return !strpbrk(path + 2, ":*?") && !strstr(path, "\\..") && !strstr(path, "/..");
}

void AddOwnLogPath(const char* path)
{
    if (!IsLocalDrivePath(path) || g_logOwnPaths.ownLogPathCount >= kOwnLogPathSlots)
        return;
    CopyPathText(g_logOwnPaths.ownLogPaths[g_logOwnPaths.ownLogPathCount++], MAX_PATH, path);
}

void CollectOwnLogPaths()
{
    g_logOwnPaths.ownLogPathCount = 0;
    char path[MAX_PATH];
    gbx::UniqueKey key;
    bool keyOpen = VXLogOpenConfigKey(KEY_QUERY_VALUE, key) == ERROR_SUCCESS;
    for (bool globalNames : {true, false}) {
        if (VXLogBuildDefaultSharedLogPath(path, sizeof path, globalNames))
            AddOwnLogPath(path);
        if (keyOpen && gbx::ReadText(key.get(), VXLogFileNameValue(globalNames), path, sizeof path, true))
            AddOwnLogPath(path);
    }
    if (VXLogBuildServiceModeLogPath(path, sizeof path))
        AddOwnLogPath(path);
    AddOwnLogPath(g_log.defaultPrivilegedLogPath);   // always terminated within its 260 bytes
}

bool IsOwnLogPath(const char* path)
{
    if (!path || !path[0])
        return false;
    // A private block is this process's own memory.
    if (g_log.blockIsPrivate || !strcmp(path, VXLOG_FALLBACK_LOG_FILE_NAME))
        return true;
    if (!IsLocalDrivePath(path))
        return false;
    // The gathered paths, then storage's own default, which it opens for an empty path.
    for (int i = 0; i <= g_logOwnPaths.ownLogPathCount; ++i)
        if (Matches(path, i < g_logOwnPaths.ownLogPathCount ? g_logOwnPaths.ownLogPaths[i] : GetDefaultLogPath()))
            return true;
    return false;
}

bool OwnLogFolder(wchar_t (&folder)[MAX_PATH])
{
    folder[0] = 0;
    // Read once: the block may change meanwhile, and the copy is what is checked and used.
    char clientLog[kLogPathSize];
    CopySettingsLogPath(clientLog);
    if (clientLog[0] && !IsOwnLogPath(clientLog))
        return false;
    const char* back = FindLastSeparator(clientLog, '\\');
    const char* slash = FindLastSeparator(clientLog, '/');
    const char* last = back > slash ? back : slash;
    if (!last)
        return DefaultLogFolder(folder);
    if (!PathInProductFolder(clientLog))
        return false;
    clientLog[last - clientLog + 1] = 0;
    if (!WidenPath(clientLog, folder))
        return false;
    // Both separators name the same folders; the link checks walk backslashes.
    for (wchar_t* c = folder; *c; ++c)
        if (*c == L'/')
            *c = L'\\';
    return true;
}
