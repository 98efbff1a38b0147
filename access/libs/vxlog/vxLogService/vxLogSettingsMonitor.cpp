// The settings monitor of the log service: a thread that watches the request key and
// applies the level and size that unprivileged processes leave there.
#include "access/libs/vxlog/vxLogService/vxLogSettingsMonitor.h"
#include "gbx1/Win32/include/gbx/gbxSddl.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include <sddl.h>

// Authenticated users read the key and set its values (0x2001B: KEY_READ | KEY_SET_VALUE);
// they may not change its access list or owner, delete it, or add keys beneath it.
#define VXLOG_REQUEST_KEY_SDDL "D:(A;OI;GA;;;BA)(A;OI;GA;;;SY)(A;OI;0x2001b;;;AU)"

namespace {

constexpr DWORD kStopWaitMs = 700;

bool ReadRequestNumber(HKEY key, const char* valueName, long* value)
{
    char text[64] = {};
    DWORD type = 0;
    DWORD size = sizeof text - 1;
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    text[size < sizeof text ? size : sizeof text - 1] = '\0';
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
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, VXLOG_REQUEST_KEY, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put()) ==
        ERROR_SUCCESS) {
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
    HKEY key = g_log.monitorKey;
    HANDLE events[2] = {g_log.monitorChangeEvent, g_log.monitorStopEvent};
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
// "Level" of 3, only when it does not exist.
bool OpenRequestKey(gbx::UniqueKey& key)
{
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, VXLOG_REQUEST_KEY, 0, KEY_NOTIFY, key.put());
    if (rc == ERROR_SUCCESS)
        return true;
    if (rc != ERROR_FILE_NOT_FOUND)
        return false;
    gbx::UniqueLocal descriptor;
    if (!gbx::DescriptorFromSddl(VXLOG_REQUEST_KEY_SDDL, descriptor))
        return false;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, VXLOG_REQUEST_KEY, 0, nullptr, 0, KEY_SET_VALUE | KEY_NOTIFY,
                        &attributes, key.put(), nullptr) != ERROR_SUCCESS)
        return false;
    RegSetValueExA(key.get(), "Level", 0, REG_SZ, reinterpret_cast<const BYTE*>("3"), 1);
    return true;
}

} // namespace

bool StartSettingsMonitor()
{
    if (g_log.monitorStarted)
        return true;
    gbx::UniqueKey key;
    if (!OpenRequestKey(key))
        return false;
    gbx::UniqueHandle changeEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    gbx::UniqueHandle stopEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!changeEvent || !stopEvent)
        return false;
    g_log.monitorKey = key.release();
    g_log.monitorChangeEvent = changeEvent.release();
    g_log.monitorStopEvent = stopEvent.release();
    // The start returns once the thread watches the key, so that a request written
    // right after the start is not missed.
    gbx::UniqueHandle armed(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    g_log.monitorThread = armed ? CreateThread(nullptr, 0, MonitorThread, armed.get(), 0, nullptr) : nullptr;
    if (g_log.monitorThread) {
        HANDLE waits[2] = {armed.get(), g_log.monitorThread};
        // A thread that has not yet signalled still holds the event: keep it open.
        if (WaitForMultipleObjects(2, waits, FALSE, kArmWaitMs) == WAIT_TIMEOUT)
            armed.release();
    } else {
        StopSettingsMonitor();
    }
    // Counts as started even without a thread, so that no later start tries again.
    g_log.monitorStarted = true;
    return true;
}

void StopSettingsMonitor()
{
    if (g_log.monitorThread) {
        SetEvent(g_log.monitorStopEvent);
        if (WaitForSingleObject(g_log.monitorThread, kStopWaitMs) != WAIT_OBJECT_0)
            TerminateThread(g_log.monitorThread, 0);
        CloseHandle(g_log.monitorThread);
        g_log.monitorThread = nullptr;
    }
    if (g_log.monitorChangeEvent)
        CloseHandle(g_log.monitorChangeEvent);
    if (g_log.monitorStopEvent)
        CloseHandle(g_log.monitorStopEvent);
    g_log.monitorChangeEvent = nullptr;
    g_log.monitorStopEvent = nullptr;
    if (g_log.monitorKey)
        RegCloseKey(g_log.monitorKey);
    g_log.monitorKey = nullptr;
    g_log.monitorStarted = false;
}
