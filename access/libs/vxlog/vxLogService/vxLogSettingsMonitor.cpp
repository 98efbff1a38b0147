// The settings monitor of the log service: a thread that watches the request key and
// applies the level and size that unprivileged processes leave there.
#include "access/libs/vxlog/vxLogService/vxLogSettingsMonitor.h"
#include "gbx1/Win32/include/gbx/gbxSddl.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "gbx1/Win32/include/gbx/gbxRegistry.h"
#include "gbx1/Win32/include/gbx/gbxRegistryValue.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include <sddl.h>

// Authenticated users read the key and set its values (0x2001B: KEY_READ | KEY_SET_VALUE);
// they may not change its access list or owner, delete it, or add keys beneath it.
#define VXLOG_REQUEST_KEY_SDDL "D:(A;OI;GA;;;BA)(A;OI;GA;;;SY)(A;OI;0x2001b;;;AU)"

namespace {

// The monitor's process-wide state: written by StartSettingsMonitor and
// StopSettingsMonitor (service mode, during a start or stop), read by the thread.
struct SettingsMonitorState {
    gbx::UniqueKey key;                 // the request key, opened for notification
    gbx::UniqueHandle changeEvent;      // signalled by the key's change notification
    gbx::UniqueHandle stopEvent;
    gbx::UniqueHandle thread;
    bool started = false;               // also when no thread could be made: never retried
};

SettingsMonitorState g_logMonitor;

constexpr DWORD kStopWaitMs = 700;

bool ReadRequestNumber(HKEY key, const char* valueName, long* value)
{
    char data[64];
    DWORD type = 0;
    DWORD size = sizeof data - 1;
    char text[sizeof data];
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS ||
        !gbx::RegistryDataText(type, data, size, true, text, sizeof text))
        return false;
    *value = VXLogDecimalText(text);
    return true;
}

void ApplySharedLoggingConfig()
{
    if (!g_log.serviceMode)
        return;
    DWORD level = 0;
    DWORD size = 25;
    gbx::UniqueKey key;
    if (gbx::OpenKey32(HKEY_LOCAL_MACHINE, VXLOG_REQUEST_KEY, KEY_QUERY_VALUE, key) == ERROR_SUCCESS) {
        long value = -1;
        if (!ReadRequestNumber(key.get(), "Level", &value))
            value = -1;
        level = VXLogRequestLevel(value);
        value = 0;
        if (!ReadRequestNumber(key.get(), "LogSizeInMB", &value))
            value = 0;
        size = VXLogRequestSizeMB(value);
    }
    VXLogSetLevel(true, true, level);
    VXLogSetLogSize(true, true, size);
}

bool RequestNotification(HKEY key, HANDLE event)
{
    return RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, event, TRUE) ==
           ERROR_SUCCESS;
}

constexpr DWORD kArmWaitMs = 700;

DWORD WINAPI MonitorThread(void* armedEvent)
{
    HKEY key = g_logMonitor.key.get();
    HANDLE events[2] = {g_logMonitor.changeEvent.get(), g_logMonitor.stopEvent.get()};
    bool armed = RequestNotification(key, events[0]);
    SetEvent(static_cast<HANDLE>(armedEvent));
    if (!armed)
        return 0;
    for (;;) {
        DWORD wait = WaitForMultipleObjectsEx(2, events, FALSE, INFINITE, TRUE);
        if (wait == WAIT_OBJECT_0) {
            // The next notification is asked for before applying, so that a change made
            // while the requests are applied is not lost.
            ResetEvent(events[0]);
            bool armed = RequestNotification(key, events[0]);
            ApplySharedLoggingConfig();
            if (!armed)
                return 0;
        } else if (wait == WAIT_OBJECT_0 + 1) {
            return 0;
        } else if (wait != WAIT_IO_COMPLETION) {
            return 0;
        }
    }
}

// Opens the request key for notification; creates it, with its descriptor and a
// "Level" of 3, only when it does not exist. Both in the 32-bit view, where the requests
// are written and read, also by a 64-bit log service.
bool OpenRequestKey(gbx::UniqueKey& key)
{
    LONG rc = gbx::OpenKey32(HKEY_LOCAL_MACHINE, VXLOG_REQUEST_KEY, KEY_NOTIFY, key);
    if (rc == ERROR_SUCCESS)
        return true;
    if (rc != ERROR_FILE_NOT_FOUND)
        return false;
    gbx::SddlAttributes attributes(VXLOG_REQUEST_KEY_SDDL, false);
    if (!attributes.valid())
        return false;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, VXLOG_REQUEST_KEY, 0, nullptr, 0, KEY_SET_VALUE | KEY_NOTIFY | KEY_WOW64_32KEY,
                        attributes.get(), key.put(), nullptr) != ERROR_SUCCESS)
        return false;
    gbx::WriteText(key.get(), "Level", "3", 1);
    return true;
}

} // namespace

bool StartSettingsMonitor()
{
    if (g_logMonitor.started)
        return true;
    gbx::UniqueKey key;
    if (!OpenRequestKey(key))
        return false;
    gbx::UniqueHandle changeEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    gbx::UniqueHandle stopEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!changeEvent || !stopEvent)
        return false;
    g_logMonitor.key = static_cast<gbx::UniqueKey&&>(key);
    g_logMonitor.changeEvent = static_cast<gbx::UniqueHandle&&>(changeEvent);
    g_logMonitor.stopEvent = static_cast<gbx::UniqueHandle&&>(stopEvent);
    // The start returns once the thread watches the key, so that a request written
    // right after the start is not missed.
    gbx::UniqueHandle armed(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    g_logMonitor.thread.reset(armed ? CreateThread(nullptr, 0, MonitorThread, armed.get(), 0, nullptr) : nullptr);
    if (g_logMonitor.thread) {
        HANDLE waits[2] = {armed.get(), g_logMonitor.thread.get()};
        // A thread that has not yet signalled still holds the event: keep it open.
        if (WaitForMultipleObjects(2, waits, FALSE, kArmWaitMs) == WAIT_TIMEOUT)
            armed.release();
    } else {
        StopSettingsMonitor();
    }
    // Counts as started even without a thread, so that no later start tries again.
    g_logMonitor.started = true;
    return true;
}

void StopSettingsMonitor()
{
    if (g_logMonitor.thread) {
        SetEvent(g_logMonitor.stopEvent.get());
        if (WaitForSingleObject(g_logMonitor.thread.get(), kStopWaitMs) != WAIT_OBJECT_0)
            TerminateThread(g_logMonitor.thread.get(), 0);
        g_logMonitor.thread.reset();
    }
    g_logMonitor.changeEvent.reset();
    g_logMonitor.stopEvent.reset();
    g_logMonitor.key.reset();
    g_logMonitor.started = false;
}
