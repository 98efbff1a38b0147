// The per-user access configuration "access.ini" and the programs its "Plugins"
// section names.
#include "access/libs/vxaccess/win/oshelper.h"
#include "access/libs/vxaccess/win/oshelperPluginEntry.h"
#include "access/libs/vxaccess/win/oshelperText.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"

namespace {

constexpr char kAccessIni[] = "\\Vorla Zidade\\ZEFA\\access.ini";
constexpr DWORD kValueBytes = 8192;
constexpr char kComponent[] = "AccessClient";

} // namespace

int os_getAccessIniPath(char* buffer, DWORD size)
{
    return AppDataPath(kAccessIni, buffer, size) ? OS_OK : OS_NOT_STARTED;
}

int os_startPlugin(const char* name)
{
    char path[kValueBytes];
    if (!AppDataPath(kAccessIni, path, sizeof path))
        VXLOG_FAIL(OS_NOT_STARTED, VXLOG_ERROR, kComponent, "unable to locate user access configuration file, error %d",
                   OS_NOT_STARTED);
    // Without a key name the call would list every key instead of reading one value.
    if (!name || !*name)
        return OS_NO_PLUGIN_ENTRY;
    gbx::UniqueHeapBlock value(::HeapAlloc(::GetProcessHeap(), 0, kValueBytes));
    if (!value)
        return OS_NOT_STARTED;
    char* program = static_cast<char*>(value.get());
    DWORD count = ::GetPrivateProfileStringA("Plugins", name, "", program, kValueBytes, path);
    if (!PluginEntryNamesProgram(program, count, kValueBytes))
        return OS_NO_PLUGIN_ENTRY;

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessA(program, program, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return OS_NOT_STARTED;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return OS_OK;
}
