// A logging process of the stress tests. The answer is the exit code:
//   service                      the log service: creates the shared objects, runs until told to stop
//   write W T N P [R]            writer W: T threads write N lines each (padding up to P), after "go";
//                                with R, the single thread stops and starts the log every R lines
//   holdanddie N P               writes N lines as writer 99, then takes the settings mutex and
//                                keeps it until it is killed
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "stressLine.h"
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kEventWaitMs = 60000;

gbx::UniqueHandle NamedEvent(const char* name)
{
    return gbx::UniqueHandle(CreateEventA(nullptr, TRUE, FALSE, name));
}

bool WaitForNamedEvent(const char* name)
{
    gbx::UniqueHandle event = NamedEvent(name);
    return event && WaitForSingleObject(event.get(), kEventWaitMs) == WAIT_OBJECT_0;
}

void SignalNamedEvent(const char* name)
{
    gbx::UniqueHandle event = NamedEvent(name);
    SetEvent(event.get());
}

// The source line carries the sequence number, so that the header is checked as well.
int WriteLines(int writer, int thread, int count, int maxPadding)
{
    int failures = 0;
    for (int s = 0; s < count; ++s) {
        std::string message = StressMessage(writer, thread, s, maxPadding);
        if (VXLogWrite(VXLOG_INFO, "C:\\stress\\stressWriter.cpp", s, "Stress", 0, "%s", message.c_str()) <= 0)
            ++failures;
    }
    return failures;
}

int Service()
{
    VXLogEnableServiceMode();
    if (!VXLogInit())
        return 201;
    gbx::UniqueHandle stop = NamedEvent("logstress.serviceStop");
    SignalNamedEvent("logstress.serviceReady");
    if (WaitForSingleObject(stop.get(), 5 * kEventWaitMs) != WAIT_OBJECT_0)
        return 202;
    return VXLogUninit() ? 0 : 203;
}

// As the plug-in exports do: the log is started and stopped around each short run of lines.
int WriteRestarting(int writer, int count, int maxPadding, int restartEvery)
{
    int failures = 0;
    for (int s = 0; s < count; ++s) {
        if (s > 0 && s % restartEvery == 0 && (!VXLogUninit() || !VXLogInit()))
            return 214;
        std::string message = StressMessage(writer, 0, s, maxPadding);
        if (VXLogWrite(VXLOG_INFO, "C:\\stress\\stressWriter.cpp", s, "Stress", 0, "%s", message.c_str()) <= 0)
            ++failures;
    }
    return failures;
}

int Write(int writer, int threads, int count, int maxPadding, int restartEvery)
{
    if (!VXLogInit())
        return 211;
    VXLogSetModuleName("logstress");
    gbx::UniqueHandle go = NamedEvent("logstress.go");
    SignalNamedEvent(("logstress.ready." + std::to_string(writer)).c_str());
    if (WaitForSingleObject(go.get(), kEventWaitMs) != WAIT_OBJECT_0)
        return 212;
    std::atomic<int> failures{0};
    if (restartEvery > 0) {
        failures = WriteRestarting(writer, count, maxPadding, restartEvery);
    } else {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] { failures += WriteLines(writer, t, count, maxPadding); });
        for (std::thread& w : workers)
            w.join();
    }
    if (!VXLogUninit())
        return 213;
    return failures > 199 ? 199 : failures.load();
}

int HoldAndDie(int count, int maxPadding)
{
    if (!VXLogInit())
        return 221;
    VXLogSetModuleName("logstress");
    if (WriteLines(99, 0, count, maxPadding) != 0)
        return 222;
    SignalNamedEvent("logstress.holderWrote");
    if (!WaitForNamedEvent("logstress.grab"))
        return 223;
    if (!LockSettings())
        return 224;
    SignalNamedEvent("logstress.locked");
    Sleep(INFINITE);
    return 225;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 200;
    auto arg = [&](int i) { return argc > i ? atoi(argv[i]) : 0; };
    if (!strcmp(argv[1], "service"))
        return Service();
    if (!strcmp(argv[1], "write"))
        return Write(arg(2), arg(3), arg(4), arg(5), arg(6));
    if (!strcmp(argv[1], "holdanddie"))
        return HoldAndDie(arg(2), arg(3));
    return 200;
}
