// One of the processes of the throughput figures: attaches to the shared log that the
// benchmark's service-mode process set up, waits for the start signal, stores its lines
// and reports when it is done. Arguments: index, number of lines, and for the hold run
// the file that receives its timed holds (the lines are then stored as the log call
// stores them, each hold of the settings mutex timed).
#include "benchLine.h"
#include "holdTimer.h"
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 100;
    int index = atoi(argv[1]);
    long lines = strtol(argv[2], nullptr, 10);
    if (!VXLogInit())
        return 101;
    VXLogSetModuleName("logbench");
    char padding[kBenchLineLength];
    if (!MakeBenchPadding(padding))
        return 102;

    char name[64];
    snprintf(name, sizeof name, "logbench.ready.%d", index);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, name);
    snprintf(name, sizeof name, "logbench.done.%d", index);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, name);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, "logbench.go");
    if (!ready || !done || !go)
        return 103;
    SetEvent(ready);
    if (WaitForSingleObject(go, 60000) != WAIT_OBJECT_0)
        return 104;

    long stored = 0;
    const char* holdsPath = argc > 3 ? argv[3] : nullptr;
    if (holdsPath) {
        static VXLogLine line;
        SYSTEMTIME now;
        GetLocalTime(&now);
        if (!FormatBenchLine(&line, now, GetCurrentThreadId(), 0, padding, 10000, padding))
            return 106;
        char header[16];
        snprintf(header, sizeof header, "%05u,08 ", static_cast<unsigned>(line.length));
        std::vector<HoldSample> samples;
        samples.reserve(static_cast<size_t>(lines));
        for (long i = 0; i < lines; ++i)
            if (TimedAppend(header, line, samples))
                ++stored;
        if (!WriteHoldSamples(holdsPath, samples))
            return 107;
    } else {
        for (long i = 0; i < lines; ++i)
            if (VXLogWrite(VXLOG_INFO, kBenchSourceFile, kBenchSourceLine, kBenchComponent, 0, kBenchFormat,
                           static_cast<int>(10000 + i % 90000), padding) == static_cast<int>(kBenchLineLength))
                ++stored;
    }
    SetEvent(done);
    VXLogUninit();
    return stored == lines ? 0 : 105;
}
