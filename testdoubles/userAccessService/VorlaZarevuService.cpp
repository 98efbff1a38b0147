// A stand-in for the user-mode access service: it holds the user's instance mutex and
// both stop events, tells the tests that it runs, and ends when a stop event is
// signalled. Started without arguments, as the product starts it; files beside the
// executable steer it:
//   VorlaZarevuService.ignore-stop  present: stop requests are ignored (the process
//                                   still ends after two minutes)
//   VorlaZarevuService.started      written once it listens: its process id
#include "access/libs/vxaccess/win/oshelper.h"
#include "gbx1/Win32/include/gbx/os_implementation.h"
#include <windows.h>
#include <stdio.h>
#include <string.h>

namespace {

constexpr DWORD kLifetimeMs = 120000;

// The executable's folder followed by `name`.
bool Beside(const char* name, char* path, DWORD size)
{
    DWORD n = GetModuleFileNameA(nullptr, path, size);
    char* slash = n && n < size ? strrchr(path, '\\') : nullptr;
    if (!slash || static_cast<size_t>(slash + 1 - path) + strlen(name) >= size)
        return false;
    strcpy(slash + 1, name);
    return true;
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

        char path[MAX_PATH];
        bool ignoreStop = Beside("VorlaZarevuService.ignore-stop", path, MAX_PATH) &&
                          GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
        // Written under another name and renamed, so that a test that sees the file
        // also reads the whole id.
        char writing[MAX_PATH];
        if (!Beside("VorlaZarevuService.started", path, MAX_PATH) ||
            !Beside("VorlaZarevuService.started.part", writing, MAX_PATH))
            return 3;
        FILE* started = fopen(writing, "w");
        if (!started)
            return 3;
        fprintf(started, "%lu", GetCurrentProcessId());
        fclose(started);
        if (!MoveFileExA(writing, path, MOVEFILE_REPLACE_EXISTING))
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
