// The second process of the host-service tests.
//   signal-event NAME        opens or creates the event, signals it; exit 0 opened, 1 created
//   take-mutex NAME          opens or creates the mutex, acquires and releases it; exit 0
//                            opened, 1 created, 2 the wait failed
//   hold-instance MS FILE    holds the user's instance mutex for MS ms, FILE written once held
//   user-switch ...          exit 1 when the command line has no user switch, else 0
//   (no arguments)           writes hostservices_helper.started beside itself (a program
//                            that a "Plugins" entry starts)
#include "access/libs/vxaccess/win/oshelper.h"
#include "gbx1/Win32/include/gbx/os_implementation.h"
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    try {
        if (argc == 1) {
            char path[MAX_PATH] = {};
            GetModuleFileNameA(nullptr, path, MAX_PATH);
            std::string marker(path);
            marker = marker.substr(0, marker.rfind('\\') + 1) + "hostservices_helper.started";
            FILE* f = fopen(marker.c_str(), "w");
            if (f)
                fclose(f);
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
        if (command == "hold-instance" && argc == 4) {
            char name[1024] = {};
            if (os_getServiceInstanceName(name, sizeof name) != 0)
                return 3;
            os_named_mutex mutex(name);
            FILE* f = fopen(argv[3], "w");
            if (f)
                fclose(f);
            Sleep(static_cast<DWORD>(atoi(argv[2])));
            return 0;
        }
        if (command == "user-switch")
            return os_hasNoUserSwitch() ? 1 : 0;
    } catch (const gbxException&) {
        return 5;
    }
    return 9;
}
