// The holds of the settings mutex, timed and sorted by what they had to do: one record
// stored as the log call stores it (prepared before the wait, appended under the mutex),
// timed from the moment the mutex is taken to its release. The benchmark and each worker
// of its hold run use it.
#pragma once
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxLogLineFormat.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

inline double Seconds()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// line: the record went into the buffer. flush: the buffer went to the file (or the
// record itself, without a buffer). reopen: the file was opened under the mutex because
// another process had changed it, a change this process had seen before it waited.
// reopen_fallback: the same, where the file changed (again) while it waited, or the file
// it had opened beforehand was changed again. rotation: this process changed the file.
enum HoldKind { kHoldLine, kHoldFlush, kHoldReopen, kHoldReopenFallback, kHoldRotation, kHoldKinds };
constexpr const char* kHoldKindNames[kHoldKinds] = {"line", "flush", "reopen", "reopen_fallback", "rotation"};

struct HoldSample {
    int kind;
    double us;
};

inline DWORD BufferUsed()
{
    return g_logStore.bufferView ? *static_cast<volatile DWORD*>(g_logStore.bufferView.get()) : 0;
}

// Stores one record; false when the mutex could not be taken.
inline bool TimedAppend(const char* header, const VXLogLine& line, std::vector<HoldSample>& samples)
{
    VXLogSettings* block = g_log.block;
    const size_t record = strlen(header) + line.length;
    const LONG seenGeneration = block->fileGeneration;
    const bool seenMoved = g_logStore.knownGeneration != seenGeneration;
    LogRecordPreparation preparation;
    PrepareLogRecord(record, &preparation);
    if (!LockSettings())
        return false;
    const double t0 = Seconds();
    const LONG generation = block->fileGeneration;
    const bool moved = g_logStore.knownGeneration != generation;
    const DWORD used = BufferUsed();
    bool badPath = false;
    AppendLogRecord(header, line.text, line.length, &badPath, &preparation);
    const double held = Seconds() - t0;
    const bool rotated = block->fileGeneration != generation;
    const bool reopened = moved && g_logStore.knownGeneration == generation && !preparation.adopted;
    const bool buffered = BufferUsed() == used + record;
    UnlockSettings();
    int kind = kHoldLine;
    if (rotated)
        kind = kHoldRotation;
    else if (reopened)
        kind = !seenMoved || generation != seenGeneration || preparation.preopenedDiscarded ? kHoldReopenFallback
                                                                                             : kHoldReopen;
    else if (!buffered)
        kind = kHoldFlush;
    samples.push_back(HoldSample{kind, held * 1e6});
    return true;
}

// The samples of a worker, one "kind microseconds" a line.
inline bool WriteHoldSamples(const char* path, const std::vector<HoldSample>& samples)
{
    FILE* f = fopen(path, "w");
    if (!f)
        return false;
    for (const HoldSample& s : samples)
        fprintf(f, "%d %.3f\n", s.kind, s.us);
    return fclose(f) == 0;
}

inline bool ReadHoldSamples(const char* path, std::vector<HoldSample>& samples)
{
    FILE* f = fopen(path, "r");
    if (!f)
        return false;
    HoldSample s;
    while (fscanf(f, "%d %lf", &s.kind, &s.us) == 2)
        if (s.kind >= 0 && s.kind < kHoldKinds)
            samples.push_back(s);
    fclose(f);
    return true;
}

inline std::string HoldSamplesPath(int worker)
{
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + "logbench.holds." + std::to_string(worker) + ".txt";
}
