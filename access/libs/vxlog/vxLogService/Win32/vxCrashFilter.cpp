// The handlers that write a dump: the top-level exception filter and the SIGABRT
// handler, and the steps they share (the crash flag, the log flush).
#include "access/libs/vxlog/vxLogService/Win32/vxCrashReporting.h"
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include <csignal>

void InstallCrashHandlers(LPTOP_LEVEL_EXCEPTION_FILTER filter, const char* component)
{
    SetUnhandledExceptionFilter(filter);
    if (signal(SIGABRT, VXSignalHandler) == SIG_ERR)
        VXLogWrite(VXLOG_ERROR, __FILE__, __LINE__, component, 0, "Failed to set SignalHandler for SIGABRT");
}

void LogUnhandledException(unsigned level, const char* sourceFile, int sourceLine, const char* component,
                           const EXCEPTION_POINTERS* exception)
{
    const EXCEPTION_RECORD* record = exception ? exception->ExceptionRecord : nullptr;
    unsigned code = record ? static_cast<unsigned>(record->ExceptionCode) : 0u;
    UINT_PTR address = record ? reinterpret_cast<UINT_PTR>(record->ExceptionAddress) : 0u;
    // The address with as many digits as this build's pointers have: a 64-bit address is
    // never cut to its low half.
#ifdef _WIN64
    VXLogWrite(level, sourceFile, sourceLine, component, 0, "Unhandled exception - 0x%08X at 0x%016llX", code,
               static_cast<unsigned long long>(address));
#else
    VXLogWrite(level, sourceFile, sourceLine, component, 0, "Unhandled exception - 0x%08X at 0x%08X", code,
               static_cast<unsigned>(address));
#endif
}

namespace {

constexpr DWORD kDumpPollMs = 200;

// The dump file's size while a dump is being written; false before and after.
bool DumpBeingWrittenSize(ULONGLONG* size)
{
    if (!InterlockedCompareExchange(&g_crash.dumpWriting, 0, 0))
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(g_crash.dumpBeingWritten, GetFileExInfoStandard, &data))
        return false;
    *size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

} // namespace

void WaitIfAnotherThreadHandles()
{
    if (static_cast<DWORD>(g_crash.handlingThread) == GetCurrentThreadId())
        return;
    ULONGLONG start = GetTickCount64();
    ULONGLONG grew = start;
    ULONGLONG seen = ~0ull;
    for (;;) {
        ULONGLONG now = GetTickCount64();
        if (now - grew >= g_crashWaits.stallMs || now - start >= g_crashWaits.limitMs)
            return;
        Sleep(kDumpPollMs);
        ULONGLONG size = 0;
        if (DumpBeingWrittenSize(&size) && size != seen) {
            seen = size;
            grew = GetTickCount64();
        }
    }
}

// The settings mutex is named and other users' processes may hold it: the wait is the
// log's bounded one, and a crash flushes anyway when the mutex was not obtained.
bool FlushLogOnCrash()
{
    HANDLE mutex = g_log.settingsMutex.get();
    bool taken = WaitForSettingsMutex(mutex);
    bool flushed = FlushLogBuffer();
    if (taken)
        ReleaseMutex(mutex);
    return flushed;
}

LONG WINAPI TopLevelFilter(EXCEPTION_POINTERS* exception)
{
    if (!BeginCrashHandling()) {
        WaitIfAnotherThreadHandles();
        return EXCEPTION_EXECUTE_HANDLER;
    }
    if (HANDLE event = g_logCrash.event.get())
        WaitForSingleObject(event, INFINITE);
    LogUnhandledException(VXLOG_PANIC, __FILE__, __LINE__, "TopLevelFilter", exception);
    FlushLogOnCrash();
    if (!WriteMiniDump(exception))
        LogFailedDump(__FILE__, __LINE__, "TopLevelFilter", GetLastError());
    RunCrashCallbacks();
    return EXCEPTION_CONTINUE_SEARCH;
}

void __cdecl VXSignalHandler(int signal)
{
    VXLogWrite(VXLOG_PANIC, __FILE__, __LINE__, "VXSignalHandler", 0, "Signal - %d", signal);
    if (!BeginCrashHandling()) {
        WaitIfAnotherThreadHandles();
        return;
    }
    FlushLogOnCrash();
    if (!VXLogIsServiceMode() && !WriteMiniDump(nullptr))
        LogFailedDump(__FILE__, __LINE__, "VXSignalHandler", GetLastError());
}
