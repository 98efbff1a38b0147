// The second process of the host-service tests.
//   signal-event NAME        opens or creates the event, signals it; exit 0 opened, 1 created
//   take-mutex NAME          opens or creates the mutex, acquires and releases it; exit 0
//                            opened, 1 created, 2 the wait failed
//   hold-instance FILE       holds the user's instance mutex while FILE exists (see HoldWhile)
//   deny-event NAME FILE     creates the event (or the mutex, with deny-mutex) with an access
//                            list that grants nothing and holds it while FILE exists; exit 0,
//                            or 1 when the name existed
//   module-folder            exit 1 when os_getModuleFolder gives a folder, else 0
//   loader-lines FILE        loads a missing library twice through os_loadLibrary and
//                            writes what the log received, the expected lines first (see
//                            WriteLoaderLines)
//   user-switch ...          exit 1 when the command line has no user switch, else 0
//   (no arguments)           writes hostservices_helper.started beside itself, with its
//                            arguments (argv[0] first) one per line in UTF-8: a program
//                            that a "Plugins" entry starts
#include "access/libs/vxaccess/win/oshelper.h"
#include "gbx1/Win32/include/gbx/os_implementation.h"
#include "hostservicesSupport.h"
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

void WriteArguments()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring marker(path);
    marker = marker.substr(0, marker.rfind(L'\\') + 1) + L"hostservices_helper.started";
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string text;
    for (int i = 0; arguments && i < count; ++i)
        text += ToUtf8(arguments[i]) + "\n";
    LocalFree(arguments);
    FILE* f = _wfopen(marker.c_str(), L"wb");
    if (f) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
}

// Writes the file once the caller holds its object, and returns when the test has taken
// the file away again: the test decides how long, however slowly either process runs. A
// minute at most, should the test end first.
void HoldWhile(const char* file)
{
    WriteWholeFile(file, "");
    for (int waited = 0; waited < 60000 && PathExists(file); waited += 20)
        Sleep(20);
}

// Every user is denied every right on the object.
int HoldDenied(bool mutex, const char* name, const char* file)
{
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:", SDDL_REVISION_1, &attributes.lpSecurityDescriptor,
                                                              nullptr))
        return 3;
    HANDLE held = mutex ? CreateMutexA(&attributes, FALSE, name) : CreateEventA(&attributes, FALSE, FALSE, name);
    bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    LocalFree(attributes.lpSecurityDescriptor);
    if (!held)
        return 4;
    HoldWhile(file);
    CloseHandle(held);
    return existed ? 1 : 0;
}

// The expected "SystemDir:" and "CurrentProcessDir:" lines of this process, then every
// line the two loads logged.
int WriteLoaderLines(const char* file)
{
    const char* source = "access/libs/vxaccess/win/oshelperLibraryLoading.cpp";
    std::string lines;
    {
        WholeLines log;
        os_loadLibrary("C:\\nowhere\\none.dll");
        os_loadLibrary("C:\\nowhere\\none.dll");
        // Shown as the log shows paths, in the ANSI code page.
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        wchar_t folder[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, folder, MAX_PATH);
        *wcsrchr(folder, L'\\') = 0;
        const std::string systemLine = "SystemDir:  " + WideToAnsi(system);
        const std::string folderLine = "CurrentProcessDir:  " + WideToAnsi(folder);
        lines += WholeLines::Expected(3, source, "\"SystemDir:", "AccessService", systemLine) + "\n";
        lines += WholeLines::Expected(3, source, "\"CurrentProcessDir:", "AccessService", folderLine) + "\n";
        for (const std::string& line : log.lines())
            lines += line + "\n";
    }
    return WriteWholeFile(file, lines) ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 1) {
            WriteArguments();
            return 0;
        }
        std::string command = argv[1];
        if (command == "signal-event" && argc == 3) {
            os_named_event event(argv[2]);
            SetEvent(event.handle());
            return event.created() ? 1 : 0;
        }
        if (command == "take-mutex" && argc == 3) {
            os_named_mutex mutex(argv[2]);
            if (WaitForSingleObject(mutex.handle(), 10000) != WAIT_OBJECT_0)
                return 2;
            ReleaseMutex(mutex.handle());
            return mutex.created() ? 1 : 0;
        }
        if (command == "hold-instance" && argc == 3) {
            char name[1024] = {};
            if (os_getServiceInstanceName(name, sizeof name) != 0)
                return 3;
            os_named_mutex mutex(name);
            HoldWhile(argv[2]);
            return 0;
        }
        if ((command == "deny-event" || command == "deny-mutex") && argc == 4)
            return HoldDenied(command == "deny-mutex", argv[2], argv[3]);
        if (command == "module-folder") {
            char folder[MAX_PATH] = {};
            return os_getModuleFolder(folder, MAX_PATH) ? 1 : 0;
        }
        if (command == "loader-lines" && argc == 3)
            return WriteLoaderLines(argv[2]);
        if (command == "user-switch")
            return os_hasNoUserSwitch() ? 1 : 0;
    } catch (const gbxException&) {
        return 5;
    }
    return 9;
}
