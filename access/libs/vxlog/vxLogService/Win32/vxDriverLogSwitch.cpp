// The driver log switch: the registry value, the shared settings field and the four
// drivers' traces. The settings mutex, which every log line of the machine needs, is
// held only around the registry write and the field; a switch lock of its own keeps
// switches from running into each other while logman runs.
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogCalls.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogging.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogState.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogSteps.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverTraceProviders.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogFormatting.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxSddl.h"

namespace {

#define SWITCH_COMPONENT "_VXLogEnableDriverLogging"
#define START_COMPONENT "StartDriverLogging(): "
#define STOP_COMPONENT "StopDriverLogging(): "

struct DriverRow {
    const char* traceName;
    const GUID* provider;
    const char* failure;
};

// The order of every start and stop.
const DriverRow kDrivers[] = {
    {"ZOLKVA_WPP", &ZolkVATraceGuid, "Failed for ZolkVA driver"},
    {"ZOLKVAMGR_WPP", &ZolkVAMgrTraceGuid, "Failed for ZolkVAMgr driver"},
    {"RAVLEN_WPP", &RavlenTraceGuid, "Failed for Ravlen driver"},
    {"VORLASAM_WPP", &VorlaSAMTraceGuid, "Failed for VorlaSAM driver"},
};

// Registry form: braces, upper-case groups of 8, 4, 4, 4 and 12 digits.
void ProviderText(const GUID& g, char (&text)[39])
{
    VXLogFormatChecked(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                       static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                       g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

// Whoever else may open the lock can hold it, so the wait is bounded; an abandoned lock
// (a switching process that died) counts as taken.
class SwitchLock {
public:
    bool Acquire()
    {
        gbx::SddlAttributes attributes(VXLOG_DRIVER_SWITCH_MUTEX_SDDL, false);
        if (!attributes.valid())
            return false;
        // The session-local name is the global one without "Global\".
        const char* name = VXLOG_DRIVER_SWITCH_MUTEX_GLOBAL;
        mutex_.reset(CreateMutexA(attributes.get(), FALSE, g_log.globalNames ? name : name + 7));
        if (!mutex_) {
            DWORD error = GetLastError();
            VXLOG_LINE(VXLOG_ERROR, SWITCH_COMPONENT, "Switch lock not opened: %lu", error);
            return false;
        }
        DWORD limit = g_driverLog.switchWaitMs;
        DWORD wait = g_driverLogCalls.waitForSwitchLock(mutex_.get(), limit);
        held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        if (!held_)
            VXLOG_LINE(VXLOG_ERROR, SWITCH_COMPONENT, "Another switch did not end within %lu ms", limit);
        return held_;
    }
    ~SwitchLock()
    {
        if (held_)
            ReleaseMutex(mutex_.get());
    }

private:
    gbx::UniqueHandle mutex_;
    bool held_ = false;
};

// One pass over the table; stops at a logman run that had to be ended, because the
// next drivers' runs would only wait as long again.
int SwitchDrivers(bool on)
{
    const char* component = on ? START_COMPONENT : STOP_COMPONENT;
    for (const DriverRow& row : kDrivers) {
        bool timedOut = false;
        char provider[39];
        ProviderText(*row.provider, provider);
        int done = on ? StartTracing(row.traceName, provider, &timedOut) : StopTracing(row.traceName, &timedOut);
        if (!done)
            VXLOG_LINE(VXLOG_ERROR, component, "%s", row.failure);
        if (timedOut) {
            VXLOG_LINE(VXLOG_ERROR, component, "Remaining drivers skipped");
            break;
        }
    }
    return 1;
}

bool SettingsAvailable()
{
    return InterlockedCompareExchange(&g_log.started, 0, 0) && g_log.block;
}

} // namespace

int StartDriverLogging()
{
    return SwitchDrivers(true);
}

int StopDriverLogging()
{
    return SwitchDrivers(false);
}

bool _VXLogEnableDriverLogging(DWORD enable)
{
    if (!SettingsAvailable())
        return false;
    SwitchLock lock;
    if (!lock.Acquire())
        return false;
    if (!LockSettings())
        return false;
    bool written = VXLogWriteDriverLogsToRegistry(enable);
    UnlockSettings();
    if (!written)
        return false;

    VXLOG_LINE(VXLOG_INFO, SWITCH_COMPONENT, enable ? "Start Logging" : "Stop Logging");
    if (enable)
        StartDriverLogging();
    else
        StopDriverLogging();

    // The log may have stopped meanwhile; a block this process holds read-only is not
    // written (the registry value reaches it at the next start).
    if (LockSettings()) {
        if (g_log.block && (g_log.writable || g_log.blockIsPrivate))
            g_log.block->driverLogs = enable;
        UnlockSettings();
    }
    return true;
}

bool VXLogGetDriverLogging(DWORD* driverLogs)
{
    if (!SettingsAvailable() || !LockSettings())
        return false;
    bool ok = g_log.block != nullptr;
    if (ok && driverLogs)
        *driverLogs = g_log.block->driverLogs;
    UnlockSettings();
    return ok;
}
