#include "access/libs/vxlog/vxLogService/vxLogOwnPaths.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "gbx1/Win32/include/gbx/gbxRegistry.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include <cstring>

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
    return IsAmongLogPaths(path, g_logOwnPaths.ownLogPaths, g_logOwnPaths.ownLogPathCount) ||
           IsLogPathOrItsFallback(path, GetDefaultLogPath());
}

bool OwnLogFolder(wchar_t (&folder)[MAX_PATH])
{
    folder[0] = 0;
    // Read once: the block may change meanwhile, and the copy is what is checked and used.
    char clientLog[kLogPathSize];
    CopySettingsLogPath(clientLog);
    char own[kLogPathSize];
    switch (PlaceBesideClientLog(clientLog, clientLog[0] && IsOwnLogPath(clientLog), own)) {
    case BesideClientLog::Refused:
        return false;
    case BesideClientLog::DefaultFolder:
        return DefaultLogFolder(folder);
    case BesideClientLog::ItsFolder:
        break;
    }
    if (!WidenPath(own, folder))
        return false;
    // Both separators name the same folders; the link checks walk backslashes.
    for (wchar_t* c = folder; *c; ++c)
        if (*c == L'/')
            *c = L'\\';
    return true;
}
