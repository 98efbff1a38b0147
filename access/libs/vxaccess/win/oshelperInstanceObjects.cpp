// The named objects of the user's access service instance: whether the instance runs
// (its mutex exists) and the stop requests through its stop events. The named-object
// wrappers throw; their failures pass through to the caller.
#include "access/libs/vxaccess/win/oshelper.h"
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

// Signals the stop event when someone listens on it, waits for the user's service
// process, and closes the event.
int StopThrough(const char* eventName)
{
    os_named_event stop(eventName);
    if (!stop.created()) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (::SetEvent(stop.handle()))
                break;
            ::Sleep(250);
        }
    }
    char account[kAccountChars] = {};
    if (!SamCompatibleUserName(account, kAccountChars))
        return OS_FAILED;
    os_waitForProcessExit(kServiceImage, account);
    return OS_OK;
}

} // namespace

bool os_isServiceInstanceRunning()
{
    char name[kNameBuffer] = {};
    int result = os_getServiceInstanceName(name, sizeof name);
    if (result != OS_OK)
        VXLOG_FAIL(false, VXLOG_ERROR, kComponent, "unable to generate service instance name, error %d", result);
    os_named_mutex probe(name);
    return !probe.created();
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

