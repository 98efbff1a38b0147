// The log service side of the shared client log in a few lines: a process in service
// mode creates the shared log buffer when it starts the log, and every other process of
// the product then hands its lines to that buffer. It runs until it is asked to stop.
//
//   logService          starts the log in service mode and runs until "logService stop"
//   logService wait     waits (at most 30 s) until a running logService has started its log
//   logService stop     asks the running logService to stop and waits (at most 30 s) for it
#include <vxlog/vxLog.h>
#include <gbx/gbxScopedHandle.h>
#include <cstdio>
#include <cstring>

namespace {

// The example's own objects: set when the log is up, set to stop, held while running.
const char kReady[] = "Local\\VorlaZarevu.Example.LogService.Ready";
const char kStop[] = "Local\\VorlaZarevu.Example.LogService.Stop";
const char kRunning[] = "Local\\VorlaZarevu.Example.LogService.Running";
const DWORD kWaitMs = 30000;

int Run()
{
    gbx::UniqueHandle running(::CreateMutexA(nullptr, TRUE, kRunning));
    gbx::UniqueHandle ready(::CreateEventA(nullptr, TRUE, FALSE, kReady));
    gbx::UniqueHandle stop(::CreateEventA(nullptr, TRUE, FALSE, kStop));
    if (!running || !ready || !stop || ::GetLastError() == ERROR_ALREADY_EXISTS) {
        std::fprintf(stderr, "logService: another one is running, or its objects failed\n");
        return 2;
    }
    VXLogEnableServiceMode();
    if (!VXLogInit()) {
        std::fprintf(stderr, "logService: the log did not start\n");
        return 3;
    }
    VXLogSetModuleName("logService");
    VXLOG(VXLOG_INFO, "Example", "log service started");
    ::SetEvent(ready.get());
    ::WaitForSingleObject(stop.get(), INFINITE);
    VXLOG(VXLOG_INFO, "Example", "log service stopping");
    VXLogUninit();
    ::ReleaseMutex(running.get());
    return 0;
}

int WaitReady()
{
    for (DWORD waited = 0; waited < kWaitMs; waited += 100) {
        gbx::UniqueHandle ready(::OpenEventA(SYNCHRONIZE, FALSE, kReady));
        if (ready && ::WaitForSingleObject(ready.get(), kWaitMs - waited) == WAIT_OBJECT_0)
            return 0;
        ::Sleep(100);
    }
    std::fprintf(stderr, "logService: not ready after %lu ms\n", kWaitMs);
    return 1;
}

int Stop()
{
    gbx::UniqueHandle running(::OpenMutexA(SYNCHRONIZE, FALSE, kRunning));
    gbx::UniqueHandle stop(::OpenEventA(EVENT_MODIFY_STATE, FALSE, kStop));
    if (!running || !stop) {
        std::fprintf(stderr, "logService: none is running\n");
        return 1;
    }
    ::SetEvent(stop.get());
    DWORD waited = ::WaitForSingleObject(running.get(), kWaitMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        std::fprintf(stderr, "logService: still running after %lu ms\n", kWaitMs);
        return 1;
    }
    ::ReleaseMutex(running.get());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "wait") == 0)
        return WaitReady();
    if (argc > 1 && std::strcmp(argv[1], "stop") == 0)
        return Stop();
    return Run();
}
