// The driver log switch: the registry value, the shared settings field and the four
// drivers' traces. The settings mutex, which every log line of the machine needs, is
// held only around the registry write and the field; a switch lock of its own keeps
// switches from running into each other while logman runs.
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogging.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogState.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogSteps.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxSddl.h"

namespace {

constexpr char kSwitchComponent[] = "_VXLogEnableDriverLogging";
constexpr char kStartComponent[] = "StartDriverLogging(): ";
constexpr char kStopComponent[] = "StopDriverLogging(): ";

struct DriverRow {
    const char* traceName;
    const char* provider;   // the driver's provider identifier (vxDriverTraceProviders.h) in registry form
    const char* failure;
};

// The order of every start and stop.
const DriverRow kDrivers[] = {
    {"ZOLKVA_WPP", "{891D2988-01EB-4642-AF9F-A4F7DFAA9C05}", "Failed for ZolkVA driver"},
    {"ZOLKVAMGR_WPP", "{5BACEFA6-3207-4DD2-9308-8E98BDACC7B2}", "Failed for ZolkVAMgr driver"},
    {"RAVLEN_WPP", "{DC1F2539-402B-4F1F-A6FB-F6DD67AD9639}", "Failed for Ravlen driver"},
    {"VORLASAM_WPP", "{2A2B6655-FCAF-43C0-B672-BFDBB1B514A9}", "Failed for VorlaSAM driver"},
};

// Whoever else may open the lock can hold it, so the wait is bounded; an abandoned lock
// (a switching process that died) counts as taken.
class SwitchLock {
public:
    bool Acquire()
    {
        gbx::UniqueLocal descriptor;
        if (!gbx::DescriptorFromSddl(VXLOG_DRIVER_SWITCH_MUTEX_SDDL, descriptor))
            return false;
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
        // The session-local name is the global one without "Global\".
        const char* name = VXLOG_DRIVER_SWITCH_MUTEX_GLOBAL;
        mutex_.reset(CreateMutexA(&attributes, FALSE, g_log.globalNames ? name : name + 7));
        if (!mutex_) {
            DWORD error = GetLastError();
            DRIVER_LOG(VXLOG_ERROR, kSwitchComponent, "Switch lock not opened: %lu", error);
            return false;
        }
        DWORD limit = g_driverLog.switchWaitMs;
        DWORD wait = WaitForSingleObject(mutex_.get(), limit);
        held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        if (!held_)
            DRIVER_LOG(VXLOG_ERROR, kSwitchComponent, "Another switch did not end within %lu ms", limit);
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
    const char* component = on ? kStartComponent : kStopComponent;
    for (const DriverRow& row : kDrivers) {
        bool timedOut = false;
        int done = on ? StartTracing(row.traceName, row.provider, &timedOut) : StopTracing(row.traceName, &timedOut);
        if (!done)
            DRIVER_LOG(VXLOG_ERROR, component, "%s", row.failure);
        if (timedOut) {
            DRIVER_LOG(VXLOG_ERROR, component, "Remaining drivers skipped");
            break;
        }
    }
    return 1;
}

bool WriteRegistrySwitch(DWORD enable)
{
    gbx::UniqueKey key;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, VXLOG_CONFIG_KEY, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, key.put()) ==
               ERROR_SUCCESS &&
           RegSetValueExA(key.get(), "EnableDriverLogs", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable),
                          sizeof enable) == ERROR_SUCCESS;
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
    bool written = WriteRegistrySwitch(enable);
    UnlockSettings();
    if (!written)
        return false;

    DRIVER_LOG(VXLOG_INFO, kSwitchComponent, enable ? "Start Logging" : "Stop Logging");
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
