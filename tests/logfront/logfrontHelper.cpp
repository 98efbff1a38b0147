// A second process of the shared log, started by the tests. The answer is the exit code.
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 100;
    const char* command = argv[1];
    long arg = argc > 2 ? strtol(argv[2], nullptr, 10) : 0;

    if (!strcmp(command, "service")) {
        // The log service: runs until the test sets "logfront.stop".
        VXLogEnableServiceMode();
        if (!VXLogInit())
            return 101;
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "logfront.ready");
        HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, "logfront.stop");
        SetEvent(ready);
        WaitForSingleObject(stop, 30000);
        return VXLogUninit() ? 0 : 102;
    }
    if (!strcmp(command, "servicesize")) {
        // Size limit in MB at a first and a second service-mode start (first * 1000 + second),
        // with "LogSizeInMB" changed to 100 in between.
        VXLogEnableServiceMode();
        if (!VXLogInit() || !g_log.block)
            return 111;
        int first = static_cast<int>(static_cast<DWORD>(g_log.block->sizeLimit) / 1048576u);
        VXLogUninit();
        HKEY key = nullptr;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vorla Zidade\\Logging", 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key);
        RegSetValueExA(key, "LogSizeInMB", 0, REG_SZ, reinterpret_cast<const BYTE*>("100"), 4);
        RegCloseKey(key);
        if (!VXLogInit() || !g_log.block)
            return 112;
        int second = static_cast<int>(static_cast<DWORD>(g_log.block->sizeLimit) / 1048576u);
        VXLogUninit();
        return first * 1000 + second;
    }
    if (!strcmp(command, "releaseprivate")) {
        if (!VXLogInit() || !VXLogReleasePrivate())
            return 103;
        if (VXLogInit() || VXLogIsLevelEnabled(VXLOG_PANIC) || VXLogReleasePrivate())
            return 104;
        return 0;
    }

    if (!VXLogInit())
        return 105;
    int result = 0;
    if (!strcmp(command, "level")) {
        DWORD level = 0;
        result = VXLogGetLevel(&level) ? static_cast<int>(level) : 106;
    } else if (!strcmp(command, "setlevel")) {
        result = VXLogSetLevel(false, true, static_cast<DWORD>(arg)) ? 0 : 107;
    } else if (!strcmp(command, "enabled")) {
        result = VXLogIsLevelEnabled(static_cast<unsigned>(arg)) ? 1 : 0;
    } else if (!strcmp(command, "blockinfo")) {
        // level + 10 * size limit in MB
        if (!g_log.block)
            return 108;
        result = g_log.block->level + 10 * static_cast<int>(static_cast<DWORD>(g_log.block->sizeLimit) / 1048576u);
    } else if (!strcmp(command, "names")) {
        // 1 global names, 2 a block, 4 a line was stored
        result = (g_log.globalNames ? 1 : 0) | (g_log.block ? 2 : 0) |
                 (VXLogWrite(VXLOG_PANIC, "helper.cpp", 1, nullptr, 0, "from the helper") > 0 ? 4 : 0);
    } else if (!strcmp(command, "paths")) {
        // total * 100 + 10 when both paths fit + 1 when only the first fits (must be 0)
        char paths[600] = {};
        size_t total = 0, totalSmall = 0;
        bool big = VXLogGetLogPaths(paths, sizeof paths, &total);
        size_t first = strlen(g_log.block ? g_log.block->logFilePath : "");
        const char* comma = strchr(paths, ',');
        bool shape = comma && static_cast<size_t>(comma - paths) == first;
        bool small = VXLogGetLogPaths(paths, first + 1, &totalSmall);
        shape = shape && totalSmall == total;
        result = static_cast<int>(total) * 100 + (big && shape ? 10 : 0) + (small ? 1 : 0);
    } else if (!strcmp(command, "holdanddie")) {
        if (!LockSettings())
            return 109;
        HANDLE locked = CreateEventA(nullptr, TRUE, FALSE, "logfront.locked");
        SetEvent(locked);
        Sleep(INFINITE);
    } else {
        result = 110;
    }
    VXLogUninit();
    return result;
}
