#include "access/libs/vxlog/vxLogService/vxLogOwnPaths.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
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

// path is candidate's time-stamped fallback name: the same text up to its extension,
// then ".", 17 digits and ".log".
bool IsTimeStampedNameOf(const char* path, const char* candidate)
{
    static const SYSTEMTIME kZero = {};
    char pattern[MAX_PATH];
    if (!FormatTimeStampedLogName(candidate, kZero, pattern))
        return false;
    size_t n = strlen(pattern);
    if (strlen(path) != n || n < 22)
        return false;
    size_t digits = n - 21;   // ".log" and 17 digits end the name
    for (size_t i = 0; i < n; ++i) {
        if (i >= digits && i < digits + 17) {
            if (path[i] < '0' || path[i] > '9')
                return false;
        } else if (Lower(path[i]) != Lower(pattern[i])) {
            return false;
        }
    }
    return true;
}

bool SamePath(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (Lower(*a) != Lower(*b))
            return false;
    return *a == *b;
}

bool Matches(const char* path, const char* candidate)
{
    return candidate[0] && (SamePath(path, candidate) || IsTimeStampedNameOf(path, candidate));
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
    for (bool globalNames : {true, false})
        if (VXLogBuildDefaultSharedLogPath(path, sizeof path, globalNames))
            AddOwnLogPath(path);
    if (VXLogBuildServiceModeLogPath(path, sizeof path))
        AddOwnLogPath(path);
    for (const char* value : {"LogFileName", "SessionLogFileName"})
        if (VXLogReadRegistryText(HKEY_LOCAL_MACHINE, VXLOG_CONFIG_KEY, value, path, sizeof path, true))
            AddOwnLogPath(path);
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
    for (int i = 0; i < g_logOwnPaths.ownLogPathCount; ++i)
        if (Matches(path, g_logOwnPaths.ownLogPaths[i]))
            return true;
    char defaultPrivileged[MAX_PATH];
    CopyPathText(defaultPrivileged, sizeof defaultPrivileged, g_log.defaultPrivilegedLogPath);
    return Matches(path, defaultPrivileged) || Matches(path, GetDefaultLogPath());
}
