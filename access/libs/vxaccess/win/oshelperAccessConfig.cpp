// The per-user access configuration "access.ini" and the programs its "Plugins"
// section names. Paths are UTF-16 throughout: the roaming folder of a user named in
// another script has no name in the ANSI code page.
#include "access/libs/vxaccess/win/oshelper.h"
#include "access/libs/vxaccess/win/oshelperPluginEntry.h"
#include "access/libs/vxaccess/win/oshelperText.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxTextConversion.h"

namespace {

constexpr wchar_t kAccessIni[] = L"\\Vorla Zidade\\ZEFA\\access.ini";
constexpr DWORD kValueChars = 8192;
constexpr char kComponent[] = "AccessClient";

} // namespace

int os_getAccessIniPath(char* buffer, DWORD size)
{
    if (buffer && size > 0)
        buffer[0] = 0;
    wchar_t path[MAX_PATH];
    // A path that the ANSI code page cannot carry is refused like one that does not fit.
    if (!AppDataPath(kAccessIni, path, MAX_PATH) || !gbx::WideToAnsi(path, buffer, size))
        return OS_NOT_STARTED;
    return OS_OK;
}

int os_startPlugin(const char* name)
{
    wchar_t path[MAX_PATH];
    if (!AppDataPath(kAccessIni, path, MAX_PATH))
        VXLOG_FAIL(OS_NOT_STARTED, VXLOG_ERROR, kComponent, "unable to locate user access configuration file, error %d",
                   OS_NOT_STARTED);
    // Without a key name the call would list every key instead of reading one value.
    if (!name || !*name)
        return OS_NO_PLUGIN_ENTRY;
    gbx::WideText key = gbx::AnsiToWide(name);
    if (key.empty())
        return OS_NO_PLUGIN_ENTRY;
    gbx::UniqueHeapBlock value(::HeapAlloc(::GetProcessHeap(), 0, kValueChars * sizeof(wchar_t)));
    if (!value)
        return OS_NOT_STARTED;
    wchar_t* program = static_cast<wchar_t*>(value.get());
    DWORD chars = ::GetPrivateProfileStringW(L"Plugins", key.c_str(), L"", program, kValueChars, path);
    const PluginEntry entry = ReadPluginEntry(program, chars, kValueChars);
    if (entry == PluginEntry::Missing)
        return OS_NO_PLUGIN_ENTRY;
    // A value cut at the buffer, or one that holds a terminator, would name another program.
    if (entry != PluginEntry::Program)
        return OS_NOT_STARTED;

    gbx::WideText commandLine = QuotedCommandLine(program);
    if (commandLine.empty())
        return OS_NOT_STARTED;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!::CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &started))
        return OS_NOT_STARTED;
    gbx::ProcessInformation process(started);
    return OS_OK;
}
