// One of the processes of the throughput figures: attaches to the shared log that the
// benchmark's service-mode process set up, waits for the start signal, stores its lines
// and reports when it is done. Arguments: index, number of lines.
#include "benchLine.h"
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
    for (long i = 0; i < lines; ++i)
        if (VXLogWrite(VXLOG_INFO, kBenchSourceFile, kBenchSourceLine, kBenchComponent, 0, kBenchFormat,
                       static_cast<int>(10000 + i % 90000), padding) == static_cast<int>(kBenchLineLength))
            ++stored;
    SetEvent(done);
    VXLogUninit();
    return stored == lines ? 0 : 105;
}
