// The crash-dump values of the logging key, read once by VXLogEnableMiniDump.
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"

namespace {

constexpr DWORD kMiniDumpWithFullMemory = 2;

bool ValuePresent(HKEY key, const char* name)
{
    LONG status = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr);
    return status == ERROR_SUCCESS || status == ERROR_MORE_DATA;
}

} // namespace

VXCrashDumpSettings ReadCrashDumpSettings()
{
    VXCrashDumpSettings settings = {false, false, false, 0};
    gbx::UniqueKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, VXLOG_CONFIG_KEY, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put()) !=
        ERROR_SUCCESS)
        return settings;
    settings.keyOpened = true;
    if (ValuePresent(key.get(), "DisableCrashDump")) {
        settings.disabled = true;
        return settings;
    }
    if (ValuePresent(key.get(), "EnableMemoryDump")) {
        settings.dumpTypeFound = true;
        settings.dumpType = kMiniDumpWithFullMemory;
    }
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExA(key.get(), "CrashDumpType", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value) {
        settings.dumpTypeFound = true;
        settings.dumpType = value;
    }
    return settings;
}
