// A second process of the shared log, started by the tests. The answer is the exit code.
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogSettingsCalls.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include <sddl.h>
#include <cstdlib>
#include <cstring>

namespace {

volatile LONG g_stopReading = 0;
volatile LONG g_reads = 0;

DWORD WINAPI PathReader(void*)
{
    char paths[600];
    size_t total = 0;
    while (!g_stopReading) {
        VXLogGetLogPaths(paths, sizeof paths, &total);
        InterlockedIncrement(&g_reads);
    }
    return 0;
}

// What the log service asked of the existing block's access list.
bool g_refuseAccessList = false;
int g_accessListSeen = 0;

DWORD WINAPI RecordAccessList(LPSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID, PSID, PACL dacl,
                              PACL)
{
    if (!strcmp(name, VXLOG_SETTINGS_BLOCK_GLOBAL) && type == SE_KERNEL_OBJECT && what == DACL_SECURITY_INFORMATION)
        g_accessListSeen |= 1;
    SECURITY_DESCRIPTOR sd;
    char* text = nullptr;
    if (dacl && InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorDacl(&sd, TRUE, dacl, FALSE) &&
        ConvertSecurityDescriptorToStringSecurityDescriptorA(&sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                             nullptr)) {
        if (!strcmp(text, "D:(A;OI;GR;;;AU)(A;OI;GA;;;SY)(A;OI;GA;;;BA)"))
            g_accessListSeen |= 2;
        LocalFree(text);
    }
    return g_refuseAccessList ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

} // namespace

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
        // The waiting monitor ends through its stop event, long before it would be killed.
        DWORD begin = GetTickCount();
        if (!VXLogUninit())
            return 102;
        return GetTickCount() - begin < 700 ? 0 : 103;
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
    if (!strcmp(command, "serviceacl")) {
        // The log service opening a block another process created: 1 and 2 as recorded,
        // 4 global names in use, 8 a writable block. With an argument the call fails.
        gbx::SeamOverride seam(g_logSettingsCalls.setNamedSecurityInfo, &RecordAccessList);
        g_refuseAccessList = arg != 0;
        VXLogEnableServiceMode();
        if (!VXLogInit() || !g_log.block)
            return 120;
        int result = g_accessListSeen | (g_log.globalNames ? 4 : 0) | (g_log.writable ? 8 : 0);
        VXLogUninit();
        return result;
    }
    if (!strcmp(command, "releasefile")) {
        // The same after a start into a named file (in a folder storage writes into).
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        strcat(temp, "Vorla Zarevu");
        CreateDirectoryA(temp, nullptr);
        strcat(temp, "\\released.log");
        if (!VXLogInitWithFile(temp))
            return 118;
        if (VXLogWrite(VXLOG_PANIC, "helper.cpp", 1, nullptr, 0, "before the final stop") <= 0)
            return 121;
        if (!g_logStore.logFile.valid())
            return 122;
        if (!VXLogReleasePrivate() || g_logStore.logFile.valid() || g_log.block)
            return 119;
        return 0;
    }
    if (!strcmp(command, "releaseprivate")) {
        // The final stop keeps no handle to the log file: the process never writes again.
        if (!VXLogInit() || VXLogWrite(VXLOG_PANIC, "helper.cpp", 1, nullptr, 0, "before the final stop") <= 0 ||
            !VXLogFlush() || !g_logStore.logFile.valid())
            return 117;
        if (!VXLogReleasePrivate() || g_logStore.logFile.valid())
            return 103;
        if (VXLogInit() || VXLogIsLevelEnabled(VXLOG_PANIC) || VXLogReleasePrivate())
            return 104;
        // Nor does the start into a named file bring the log back.
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        strcat(temp, "afterrelease.log");
        if (VXLogInitWithFile(temp) || VXLogIsLevelEnabled(VXLOG_PANIC) ||
            VXLogWrite(VXLOG_PANIC, "helper.cpp", 1, nullptr, 0, "after the final stop") != 0)
            return 113;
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
    } else if (!strcmp(command, "readonly")) {
        // A block this process may only read: 1 mapped read-only, 2 applying a level succeeds,
        // 4 the cached threshold took it, 8 the block kept its level and size, 16 the registry
        // writes succeed, 32 a line is stored.
        if (!g_log.block)
            return 108;
        result |= !g_log.writable ? 1 : 0;
        result |= VXLogSetLevel(false, true, 7) ? 2 : 0;
        result |= g_log.cachedThreshold == 7 ? 4 : 0;
        result |= VXLogSetLogSize(false, true, 30) ? 0 : 64;
        result |= g_log.block->level == 3 && g_log.block->sizeLimit == 50 * 1048576 ? 8 : 0;
        result |= VXLogSetLevel(true, false, 6) && VXLogSetLogSize(true, false, 40) ? 16 : 0;
        result |= VXLogWrite(VXLOG_PANIC, "helper.cpp", 1, nullptr, 0, "from a reader") > 0 ? 32 : 0;
    } else if (!strcmp(command, "pathsrace")) {
        // Session-local names: one thread reads both paths while another applies levels.
        if (g_log.globalNames)
            return 114;
        HANDLE reader = CreateThread(nullptr, 0, PathReader, nullptr, 0, nullptr);
        if (!reader)
            return 115;
        for (long i = 0; i < arg || g_reads < arg; ++i)
            if (!VXLogSetLevel(false, true, 3))
                result = 116;
        g_stopReading = 1;
        WaitForSingleObject(reader, INFINITE);
        CloseHandle(reader);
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
