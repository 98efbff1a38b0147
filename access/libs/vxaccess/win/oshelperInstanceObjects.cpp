// The named objects of the user's access service instance: whether the instance runs
// (its mutex exists) and the stop requests through its stop events. Any user can create
// these names first, so what the named-object wrappers throw ends here as a result.
#include "access/libs/vxaccess/win/oshelper.h"
#include "access/libs/vxaccess/win/oshelperCalls.h"
#include "access/libs/vxaccess/win/oshelperText.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/os_implementation.h"
#include <stdio.h>

namespace {

constexpr char kServiceImage[] = "VorlaZarevuService.exe";
constexpr char kGlobalStopEvent[] = "Global\\VorlaZarevu.AccessService.Stop.Event";
constexpr DWORD kAccountChars = 257;
constexpr DWORD kNameBuffer = 1024;
constexpr char kComponent[] = "oshelper";

// Waits for the user's service process; a wait that could not run or was abandoned
// with the process still running is no stop.
int WaitForOwnService()
{
    char account[kAccountChars] = {};
    if (!SamCompatibleUserName(account, kAccountChars))
        return OS_FAILED;
    switch (WaitForServiceProcess(kServiceImage, account)) {
    case ServiceWait::Ended:
    case ServiceWait::NoProcess:
        return OS_OK;
    case ServiceWait::Abandoned:
    case ServiceWait::Failed:
        break;
    }
    return OS_FAILED;
}

// Signals the stop event when someone listens on it, waits for the user's service
// process, and closes the event.
int StopThrough(const char* eventName)
{
    try {
        os_named_event stop(eventName);
        if (!stop.created()) {
            for (int attempt = 0; attempt < 2; ++attempt) {
                if (::SetEvent(stop.handle()))
                    break;
                ::Sleep(250);
            }
        }
        return WaitForOwnService();
    } catch (const gbxException& failure) {
        VXLOG_FAIL(OS_FAILED, VXLOG_ERROR, kComponent, "unable to open stop event %s: %s", eventName,
                   failure.entry(0).message);
    }
}

} // namespace

bool os_isServiceInstanceRunning()
{
    char name[kNameBuffer] = {};
    int result = os_getServiceInstanceName(name, sizeof name);
    if (result != OS_OK)
        VXLOG_FAIL(false, VXLOG_ERROR, kComponent, "unable to generate service instance name, error %d", result);
    // Opened, never created: a probe that created the mutex would make an instance that
    // starts at this moment believe that another one runs.
    gbx::UniqueHandle probe(g_oshelperCalls.openMutexA(SYNCHRONIZE, FALSE, name));
    if (probe)
        return true;
    // Only a name that nothing holds means no instance; a mutex that this user may not
    // open exists all the same.
    return ::GetLastError() != ERROR_FILE_NOT_FOUND;
}

int os_stopAccessService()
{
    return StopThrough(kGlobalStopEvent);
}

int os_stopUserAccessService()
{
    char instance[kNameBuffer] = {};
    int result = os_getServiceInstanceName(instance, sizeof instance);
    if (result != OS_OK)
        VXLOG_FAIL(OS_FAILED, VXLOG_ERROR, kComponent, "unable to generate service instance name, error %d", result);
    char eventName[kNameBuffer + 32];
    snprintf(eventName, sizeof eventName, "VorlaZarevu.%s.Stop.Event", instance);
    return StopThrough(eventName);
}
