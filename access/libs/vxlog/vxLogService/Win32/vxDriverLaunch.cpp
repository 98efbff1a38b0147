// Starting a program and waiting for it, for the logman commands of the driver traces.
// The wait is bounded: a logman that never ends must not hold its caller for good.
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogging.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogCalls.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogState.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogSteps.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include <cstring>

namespace {

#define LAUNCH_COMPONENT "LaunchApplication()"
// An ended process is gone within moments; this only bounds a system that does not end it.
constexpr DWORD kTerminateWaitMs = 5000;

} // namespace

int LaunchBounded(const char* application, const char* commandLine, bool wait, DWORD* exitCode, bool* timedOut)
{
    VXLOG_LINE(VXLOG_VERBOSE, LAUNCH_COMPONENT, "CreateProcess: '%hs %hs', wait = %d", application, commandLine, wait ? 1 : 0);
    STARTUPINFOA startup;
    // The platform's record of this process's pointer size.
    static_assert(sizeof startup == (sizeof(void*) == 8 ? 104 : 68), "the startup record");
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Only the wide form writes to the command line; this one converts a copy.
    if (!g_driverLogCalls.createProcess(application, const_cast<char*>(commandLine), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &startup, &info)) {
        DWORD error = GetLastError();
        VXLOG_LINE(VXLOG_ERROR, LAUNCH_COMPONENT, "CreateProcess(%hs %hs) failed %lu", application, commandLine, error);
        return 0;
    }
    CloseHandle(info.hThread);
    gbx::UniqueHandle process(info.hProcess);
    if (wait) {
        VXLOG_LINE(VXLOG_VERBOSE, LAUNCH_COMPONENT, "Wait for process to end...");
        DWORD limit = g_driverLog.launchTimeoutMs;
        if (WaitForSingleObject(process.get(), limit) != WAIT_OBJECT_0) {
            // Not counted as a run: the process is ended so that it holds nothing of ours.
            TerminateProcess(process.get(), WAIT_TIMEOUT);
            WaitForSingleObject(process.get(), kTerminateWaitMs);
            VXLOG_LINE(VXLOG_ERROR, LAUNCH_COMPONENT, "Process did not end within %lu ms, ended", limit);
            if (timedOut)
                *timedOut = true;
            return 0;
        }
    }
    DWORD code = 0;
    if (GetExitCodeProcess(process.get(), &code)) {
        if (exitCode)
            *exitCode = code;
    } else {
        DWORD error = GetLastError();
        VXLOG_LINE(VXLOG_ERROR, LAUNCH_COMPONENT, "GetExitCodeProcess() failed %lu", error);
    }
    process.reset();
    VXLOG_LINE(VXLOG_VERBOSE, LAUNCH_COMPONENT, "Ended");
    return 1;
}
