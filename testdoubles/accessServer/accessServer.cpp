// The access service double as a process of its own: it registers its factory in the
// running object table under the item name the product looks for, serves calls from
// other processes through the proxies of vxServiceProxy.dll (registered in the prefix),
// records every call it receives, and stops when asked or at the end of its lifetime.
//
//   accessServer serve --ready <file> [--record <file>] [--timeout <ms>] [--options <file>]
//                [--getservice S] [--createinstance S] [--install S] [--advertise S]
//                [--unadvertise S] [--uninstall S] [--exec S] [--plugin-lacks-interface]
//                [--not-a-factory] [--end-after N]
//   accessServer stop --ready <file> [--timeout <ms>]
//   accessServer wait --ready <file> [--timeout <ms>]
//
// serve writes "pid=<n>" into the ready file once the factory is registered and exits 0
// when stopped, 4 when its lifetime ran out. stop asks the server named by the ready file
// to stop and exits 0 once it has ended, 1 if it did not end within the time-out. wait
// exits 0 once the ready file exists, 1 if it did not appear within the time-out.
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "testdoubles/accessServer/serverObjects.h"
#include "testdoubles/accessServer/serverRecord.h"
// Only the item name is taken from here: the identifiers come from the IDL's code.
#define VX_DEFINE_GUID(...)
#include "access/libs/vxaccess/win/vxIdentifiers.h"
#include <wrl/client.h>
#include <cstdio>

using Microsoft::WRL::ComPtr;

namespace {

std::string StopEventName(DWORD pid)
{
    return "Local\\VorlaZarevu.AccessServiceDouble." + std::to_string(pid) + ".Stop";
}

// A crashed service: no revocation, no reply to the call in progress.
void EndAbruptly()
{
    Record("end");
    ::TerminateProcess(::GetCurrentProcess(), 3);
}

bool WriteReadyFile(const std::string& path)
{
    const std::string temporary = path + ".tmp";
    FILE* f = fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    fprintf(f, "pid=%lu\n", static_cast<unsigned long>(::GetCurrentProcessId()));
    fclose(f);
    // Renamed into place, so that a reader never sees half a file.
    return ::MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

int Serve(const ServerOptions& options)
{
    SetRecordFile(options.recordFile);
    gbx::UniqueHandle stop(::CreateEventA(nullptr, TRUE, FALSE, StopEventName(::GetCurrentProcessId()).c_str()));
    if (!stop)
        return 2;
    HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr))
        return 2;

    int rc = 0;
    {
        ComPtr<IRunningObjectTable> table;
        ComPtr<IMoniker> moniker;
        ComPtr<IUnknown> factory;
        factory.Attach(NewServerFactory(options, EndAbruptly));
        DWORD cookie = 0;
        hr = ::GetRunningObjectTable(0, table.GetAddressOf());
        if (SUCCEEDED(hr))
            hr = ::CreateItemMoniker(VX_ITEM_MONIKER_DELIMITER, VX_ACCESS_SERVICE_FACTORY_ITEM, moniker.GetAddressOf());
        if (SUCCEEDED(hr))
            hr = table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, factory.Get(), moniker.Get(), &cookie);
        if (FAILED(hr)) {
            fprintf(stderr, "registering the factory failed: %#lx\n", static_cast<unsigned long>(hr));
            rc = 2;
        } else if (!WriteReadyFile(options.readyFile)) {
            fprintf(stderr, "cannot write %s\n", options.readyFile.c_str());
            rc = 2;
        } else {
            Record("serve\t" + std::to_string(::GetCurrentProcessId()));
            const DWORD waited = ::WaitForSingleObject(stop.get(), options.timeoutMs);
            rc = waited == WAIT_OBJECT_0 ? 0 : 4;
            Record(rc == 0 ? "stop" : "lifetime over");
        }
        if (cookie)
            table->Revoke(cookie);
    }
    ::CoUninitialize();
    return rc;
}

int Stop(const ServerOptions& options)
{
    unsigned long pid = 0;
    if (FILE* f = fopen(options.readyFile.c_str(), "rb")) {
        if (fscanf(f, "pid=%lu", &pid) != 1)
            pid = 0;
        fclose(f);
    }
    if (!pid) {
        fprintf(stderr, "no server named in %s\n", options.readyFile.c_str());
        return 1;
    }
    gbx::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!process)
        return 0;  // already ended
    gbx::UniqueHandle stop(::OpenEventA(EVENT_MODIFY_STATE, FALSE, StopEventName(pid).c_str()));
    if (stop)
        ::SetEvent(stop.get());
    return ::WaitForSingleObject(process.get(), options.timeoutMs) == WAIT_OBJECT_0 ? 0 : 1;
}

int WaitUntilReady(const ServerOptions& options)
{
    const ULONGLONG start = ::GetTickCount64();
    while (::GetFileAttributesA(options.readyFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (::GetTickCount64() - start >= options.timeoutMs)
            return 1;
        ::Sleep(50);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ServerOptions options;
    std::string error;
    if (!ParseServerOptions(argc, argv, options, error)) {
        fprintf(stderr, "accessServer: %s\n", error.c_str());
        return 2;
    }
    if (options.mode == "serve")
        return Serve(options);
    return options.mode == "stop" ? Stop(options) : WaitUntilReady(options);
}
