// The post-mortem form of crash handling: the log is flushed and the crash is left to
// Windows Error Reporting, which writes the dump itself.
#include "access/libs/vxlog/vxLogService/Win32/vxCrashReporting.h"
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include <objbase.h>
#include <objidl.h>
#include <csignal>

namespace {

// COM would otherwise swallow exceptions raised in calls that this process serves, and
// the crash would never reach the filter.
void StopComExceptionHandling()
{
    IGlobalOptions* options = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_GlobalOptions, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalOptions,
                                  reinterpret_cast<void**>(&options));
    if (FAILED(hr)) {
        VXLogWrite(VXLOG_WARNING, __FILE__, __LINE__, "vxlog", 0, "Can't disable IPC exception handling. %#X", static_cast<unsigned>(hr));
        return;
    }
    options->Set(COMGLB_EXCEPTION_HANDLING, COMGLB_EXCEPTION_DONOT_HANDLE);
    options->Release();
}

} // namespace

int _VXLogEnableVorlaMiniDump()
{
    StopComExceptionHandling();
    if (InterlockedCompareExchange(&g_crash.installed, 1, 0) != 0)
        return 1;
    InstallCrashHandlers(VorlaTopLevelFilter, "_VXLogEnableVorlaMiniDump");
    return 1;
}

LONG WINAPI VorlaTopLevelFilter(EXCEPTION_POINTERS* exception)
{
    LogUnhandledException(VXLOG_INFO, __FILE__, __LINE__, "VorlaTopLevelFilter", exception);
    if (!BeginCrashHandling())
        return EXCEPTION_EXECUTE_HANDLER;
    if (!FlushLogOnCrash())
        VXLogWrite(VXLOG_PANIC, __FILE__, __LINE__, "VorlaTopLevelFilter", 0, "Error: Unable to write logs from shared memory to LogFile.");
    VXLogWrite(VXLOG_INFO, __FILE__, __LINE__, "VorlaTopLevelFilter", 0, "Using WER to generate crash dump for newer OS version");
    return EXCEPTION_CONTINUE_SEARCH;
}
