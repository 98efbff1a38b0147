// A stand-in for the user-mode access service: it holds the user's instance mutex and
// both stop events, tells the tests that it runs, and ends when a stop event is
// signalled. Started without arguments, as the product starts it; files beside the
// executable steer it:
//   VorlaZarevuService.ignore-stop  present: stop requests are ignored (the process
//                                   still ends after two minutes)
//   VorlaZarevuService.started      written once it listens: its process id, then its
//                                   arguments (argv[0] first) one per line in UTF-8
#include "access/libs/vxaccess/win/oshelper.h"
#include "gbx1/Win32/include/gbx/os_implementation.h"
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <string>

namespace {

constexpr DWORD kLifetimeMs = 120000;

// The executable's folder followed by `name`; UTF-16, since the folder may have no
// name in the ANSI code page.
std::wstring Beside(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return {};
    std::wstring beside(path);
    return beside.substr(0, beside.rfind(L'\\') + 1) + name;
}

std::string Utf8(const wchar_t* text)
{
    char buffer[4 * MAX_PATH];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
    return n > 0 ? buffer : "";
}

// The process id and the arguments.
std::string StartedRecord()
{
    std::string record = std::to_string(GetCurrentProcessId()) + "\n";
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; arguments && i < count; ++i)
        record += Utf8(arguments[i]) + "\n";
    LocalFree(arguments);
    return record;
}

} // namespace

int main()
{
    char instance[1024] = {};
    if (os_getServiceInstanceName(instance, sizeof instance) != 0)
        return 2;
    char userStop[1100];
    snprintf(userStop, sizeof userStop, "VorlaZarevu.%s.Stop.Event", instance);
    try {
        os_named_mutex running(instance);
        os_named_event globalStop("Global\\VorlaZarevu.AccessService.Stop.Event");
        os_named_event ownStop(userStop);

        const bool ignoreStop = GetFileAttributesW(Beside(L"VorlaZarevuService.ignore-stop").c_str()) !=
                                INVALID_FILE_ATTRIBUTES;
        // Written under another name and renamed, so that a test that sees the file
        // also reads the whole record.
        const std::wstring started = Beside(L"VorlaZarevuService.started");
        const std::wstring writing = Beside(L"VorlaZarevuService.started.part");
        FILE* f = started.empty() ? nullptr : _wfopen(writing.c_str(), L"wb");
        if (!f)
            return 3;
        const std::string record = StartedRecord();
        fwrite(record.data(), 1, record.size(), f);
        fclose(f);
        if (!MoveFileExW(writing.c_str(), started.c_str(), MOVEFILE_REPLACE_EXISTING))
            return 3;

        HANDLE stops[2] = {globalStop.handle(), ownStop.handle()};
        if (ignoreStop) {
            Sleep(kLifetimeMs);
            return 1;
        }
        DWORD waited = WaitForMultipleObjects(2, stops, FALSE, kLifetimeMs);
        return waited == WAIT_OBJECT_0 ? 10 : waited == WAIT_OBJECT_0 + 1 ? 11 : 1;
    } catch (const gbxException&) {
        return 4;
    }
}
