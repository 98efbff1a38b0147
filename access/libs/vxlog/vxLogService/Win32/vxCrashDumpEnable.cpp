// Installing crash handling with dumps: once per process, under the registry's switch.
#include "access/libs/vxlog/vxLogService/Win32/vxCrashReporting.h"
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include <csignal>
#include <cstring>

int VXLogEnableMiniDump(const char* name)
{
    if (InterlockedCompareExchange(&g_crash.installed, 1, 0) != 0)
        return 1;

    VXCrashDumpSettings settings = ReadCrashDumpSettings();
    if (settings.disabled)
        return 1;
    if (settings.dumpTypeFound)
        g_crash.dumpType = settings.dumpType;

    wchar_t executable[260];
    VXLogExecutablePathW(executable);
    wchar_t dumpName[260];
    if (BuildCrashDumpName(name, CrashDumpName(), executable, GetCurrentProcessId(), dumpName)) {
        memcpy(g_crash.dumpName, dumpName, sizeof dumpName);
        g_crash.dumpNameSet = true;
    }
    // Otherwise the process keeps the name it had: a cut name would name another file.

    InstallCrashHandlers(TopLevelFilter, "VXLogEnableMiniDump");
    return 1;
}

int VXLogRemoveCrashFilter()
{
    SetUnhandledExceptionFilter(nullptr);
    return 1;
}
