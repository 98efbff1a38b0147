// The crash-dump values of the logging key, read once by VXLogEnableMiniDump.
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "gbx1/Win32/include/gbx/gbxRegistry.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"

namespace {

// Collects the registry's crash-dump choices into one struct. It starts with all flags false, so a
// key that cannot be opened leaves dumps enabled and the dump type unchanged.
constexpr DWORD kMiniDumpWithFullMemory = 2;

} // namespace

VXCrashDumpSettings ReadCrashDumpSettings()
{
    VXCrashDumpSettings settings = {false, false, false, 0};
    gbx::UniqueKey key;
    if (VXLogOpenConfigKey(KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
        return settings;
    settings.keyOpened = true;
    // Presence alone decides, whatever data the value holds.
    if (gbx::ValueExists(key.get(), "DisableCrashDump")) {
        settings.disabled = true;
        return settings;
    }
    if (gbx::ValueExists(key.get(), "EnableMemoryDump")) {
        settings.dumpTypeFound = true;
        settings.dumpType = kMiniDumpWithFullMemory;
    }
    DWORD value = 0;
    // Read last so that an explicit type, even 0, replaces the full-memory choice.
    if (gbx::ReadDword(key.get(), "CrashDumpType", &value)) {
        settings.dumpTypeFound = true;
        settings.dumpType = value;
    }
    return settings;
}
