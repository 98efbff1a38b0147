// Crash reporting's process-wide state.
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"

// All zero at load: not installed, no crash, MiniDumpNormal, the log start's dump name.
VXCrashState g_crash;

VXCrashWaits g_crashWaits;

VXCrashCalls g_crashCalls;

const wchar_t* CrashDumpName()
{
    return g_crash.dumpNameSet ? g_crash.dumpName : g_log.crashDumpPath;
}
