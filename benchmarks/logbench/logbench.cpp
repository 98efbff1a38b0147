// Benchmark of the shared client log. Prints one figure a line, "name: value unit", all
// measured in this run: the floors (settings mutex, one snprintf of the line), the log
// call's formatting step, filtered and stored lines (buffered and direct), lines per
// second of 1 to 16 processes, heap allocations per stored line, and the holds of the
// settings mutex by kind.
//
// The process runs in service mode, so it creates the shared log buffer and keeps it
// alive while the worker processes (logbench_worker.exe beside it) store their lines.
// Direct mode is measured after "LogBufferSizeInKB" = 0 and a restart of the log.
#include "benchLine.h"
#include "heapCounter.h"
#include "holdTimer.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageCalls.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 5;
double g_secondsPerFigure = 1.0;

// Iterations of f that take about g_secondsPerFigure / kRounds, from a short calibration.
template <class F>
long RoundIterations(F&& f)
{
    long n = 0;
    double start = Seconds();
    while (Seconds() - start < 0.02 || n < 10) {
        f(n);
        ++n;
    }
    double perCall = (Seconds() - start) / n;
    return std::max(10L, static_cast<long>(g_secondsPerFigure / kRounds / perCall));
}

template <class F>
double RoundNs(F&& f, long iterations)
{
    double t0 = Seconds();
    for (long i = 0; i < iterations; ++i)
        f(i);
    return (Seconds() - t0) * 1e9 / iterations;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Nanoseconds per call of f: the median of kRounds rounds.
template <class F>
double NsPerCall(F&& f)
{
    long iterations = RoundIterations(f);
    std::vector<double> rounds;
    for (int r = 0; r < kRounds; ++r)
        rounds.push_back(RoundNs(f, iterations));
    return Median(rounds);
}

// Two figures whose ratio matters, measured in alternating rounds so that both see the
// same load of the machine and of the wineserver.
template <class F, class G>
void NsPerCallInterleaved(F&& f, G&& g, double* fNs, double* gNs)
{
    long fIterations = RoundIterations(f), gIterations = RoundIterations(g);
    std::vector<double> fRounds, gRounds;
    for (int r = 0; r < kRounds; ++r) {
        fRounds.push_back(RoundNs(f, fIterations));
        gRounds.push_back(RoundNs(g, gIterations));
    }
    *fNs = Median(fRounds);
    *gNs = Median(gRounds);
}

void Figure(const char* name, double value, const char* unit)
{
    if (value >= 100)
        printf("%s: %.0f %s\n", name, value, unit);
    else
        printf("%s: %.2f %s\n", name, value, unit);
    fflush(stdout);
}

int Number(long i) { return static_cast<int>(10000 + i % 90000); }

char g_padding[kBenchLineLength];

int StoreLine(long i)
{
    return VXLogWrite(VXLOG_INFO, kBenchSourceFile, kBenchSourceLine, kBenchComponent, 0, kBenchFormat,
                      Number(i), g_padding);
}

bool SetBufferSizeValue(const DWORD* kilobytes)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vorla Zidade\\Logging", 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG rc = kilobytes ? RegSetValueExA(key, "LogBufferSizeInKB", 0, REG_DWORD,
                                         reinterpret_cast<const BYTE*>(kilobytes), sizeof *kilobytes)
                        : RegDeleteValueA(key, "LogBufferSizeInKB");
    RegCloseKey(key);
    return rc == ERROR_SUCCESS || (!kilobytes && rc == ERROR_FILE_NOT_FOUND);
}

bool Buffered() { return g_logStore.bufferView && g_logStore.bufferCapacity > 0; }

// Restarts the log so that the buffer capacity is read again.
bool RestartLog(const DWORD* kilobytes, bool expectBuffered)
{
    if (!SetBufferSizeValue(kilobytes))
        return false;
    VXLogUninit();
    if (!VXLogInit())
        return false;
    VXLogSetModuleName("logbench");
    return Buffered() == expectBuffered;
}

struct Allocations {
    double perLine = -1;          // over a batch that includes several flushes
    double perUnflushedLine = -1; // lines that only copied into the buffer
    long flushes = 0;
};

Allocations CountAllocations()
{
    const long lines = 2000;
    for (long i = 0; i < 200; ++i)
        StoreLine(i);
    Allocations a;
    LONG total = 0, unflushed = 0;
    long unflushedLines = 0;
    for (long i = 0; i < lines; ++i) {
        DWORD usedBefore = BufferUsed();
        LONG before = HeapAllocationCount();
        StoreLine(i);
        LONG n = HeapAllocationCount() - before;
        total += n;
        // The used count only drops when the line's append wrote the buffer to the file.
        if (BufferUsed() > usedBefore) {
            unflushed += n;
            ++unflushedLines;
        } else {
            ++a.flushes;
        }
    }
    a.perLine = static_cast<double>(total) / lines;
    a.perUnflushedLine = unflushedLines ? static_cast<double>(unflushed) / unflushedLines : -1;
    return a;
}

std::string WorkerPath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path);
    return p.substr(0, p.find_last_of('\\') + 1) + "logbench_worker.exe";
}

// Lines per second stored by `count` worker processes together, `total` lines in all,
// from the common start signal until the last one is done. Negative on failure. With
// timedHolds the workers time their holds of the settings mutex into their sample files.
double WorkerThroughput(int count, long total, bool timedHolds = false)
{
    long perWorker = total / count;
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, "logbench.go");
    ResetEvent(go);
    std::vector<HANDLE> ready, done, processes;
    std::string exe = WorkerPath();
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        char name[64];
        snprintf(name, sizeof name, "logbench.ready.%d", i);
        ready.push_back(CreateEventA(nullptr, TRUE, FALSE, name));
        ResetEvent(ready.back());
        snprintf(name, sizeof name, "logbench.done.%d", i);
        done.push_back(CreateEventA(nullptr, TRUE, FALSE, name));
        ResetEvent(done.back());
        std::string command = "\"" + exe + "\" " + std::to_string(i) + " " + std::to_string(perWorker);
        if (timedHolds) {
            DeleteFileA(HoldSamplesPath(i).c_str());
            command += " \"" + HoldSamplesPath(i) + "\"";
        }
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            fprintf(stderr, "cannot start %s: %lu\n", exe.c_str(), GetLastError());
            ok = false;
            break;
        }
        CloseHandle(pi.hThread);
        processes.push_back(pi.hProcess);
    }
    double elapsed = -1;
    if (ok && WaitForMultipleObjects(count, ready.data(), TRUE, 60000) == WAIT_OBJECT_0) {
        double t0 = Seconds();
        SetEvent(go);
        if (WaitForMultipleObjects(count, done.data(), TRUE, 300000) == WAIT_OBJECT_0)
            elapsed = Seconds() - t0;
    }
    for (HANDLE p : processes) {
        DWORD code = 1;
        if (WaitForSingleObject(p, 60000) != WAIT_OBJECT_0 || !GetExitCodeProcess(p, &code) || code != 0) {
            fprintf(stderr, "worker failed (exit code %lu)\n", code);
            elapsed = -1;
        }
        CloseHandle(p);
    }
    for (HANDLE h : ready)
        CloseHandle(h);
    for (HANDLE h : done)
        CloseHandle(h);
    CloseHandle(go);
    return elapsed > 0 ? static_cast<double>(perWorker * count) / elapsed : -1;
}

// The holds of the settings mutex while nine processes store lines: this one and eight
// workers, all storing as the log call does, with rotations of the file at a 1 MB limit.
// Every hold of every process is timed. Empty on failure.
struct HoldRun {
    long total;
    double throughput = -1;
};

DWORD WINAPI RunEightWorkers(void* p)
{
    auto* run = static_cast<HoldRun*>(p);
    run->throughput = WorkerThroughput(8, run->total, true);
    return 0;
}

constexpr int kHoldRounds = 5;

std::vector<HoldSample> TimedHolds(long total)
{
    static VXLogLine line;
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::vector<HoldSample> samples;
    if (!FormatBenchLine(&line, now, GetCurrentThreadId(), 0, g_padding, 10000, g_padding))
        return samples;
    char header[16];
    snprintf(header, sizeof header, "%05u,08 ", static_cast<unsigned>(line.length));
    LONG limit = InterlockedExchange(&g_log.block->sizeLimit, 1048576);   // rotations under load
    bool ok = true;
    for (int round = 0; round < kHoldRounds && ok; ++round) {
        HoldRun run{total};
        HANDLE workers = CreateThread(nullptr, 0, RunEightWorkers, &run, 0, nullptr);
        while (workers && WaitForSingleObject(workers, 0) == WAIT_TIMEOUT)
            TimedAppend(header, line, samples);
        if (workers)
            CloseHandle(workers);
        ok = workers && run.throughput > 0;
        for (int i = 0; i < 8 && ok; ++i)
            ok = ReadHoldSamples(HoldSamplesPath(i).c_str(), samples);
    }
    InterlockedExchange(&g_log.block->sizeLimit, limit);
    if (!ok)
        samples.clear();
    return samples;
}

struct HoldFigures {
    long count = 0;
    double p50 = 0, p99 = 0, max = 0;
};

HoldFigures Summarise(std::vector<double> us)
{
    HoldFigures f;
    f.count = static_cast<long>(us.size());
    if (us.empty())
        return f;
    std::sort(us.begin(), us.end());
    f.p50 = us[us.size() / 2];
    f.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    f.max = us.back();
    return f;
}

BOOL WINAPI SizeAtTheLimit(HANDLE, PLARGE_INTEGER size)
{
    size->QuadPart = 0x7FFFFFFF;
    return TRUE;
}

// One rotation of this process's file with no other process logging, as a line that
// finds the file at its limit makes it under the mutex: the rotation, then the new file.
double RotationAloneUs()
{
    std::vector<double> rotations;
    for (int r = 0; r < kRounds; ++r) {
        StoreLine(r);
        VXLogFlush();   // the file is open
        if (!LockSettings())
            return -1;
        bool badPath = false;
        const double t0 = Seconds();
        {
            gbx::SeamOverride atTheLimit(g_logStorageCalls.getFileSize, &SizeAtTheLimit);
            CheckLogFileSize();
        }
        GetLogFileHandle(&badPath);
        rotations.push_back((Seconds() - t0) * 1e6);
        UnlockSettings();
    }
    return Median(rotations);
}

// The floor of a suppressed line: a call with the log call's arguments that does one
// atomic exchange and a comparison.
volatile LONG g_exchangeTarget;
__attribute__((noinline)) int ExchangeCall(unsigned level, const char* sourceFile, int sourceLine,
                                           const char* component, unsigned connectionId,
                                           const char* format, ...)
{
    if (!sourceFile || !format)
        return 0;
    return level <= static_cast<unsigned>(InterlockedExchange(&g_exchangeTarget, 3)) ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        g_secondsPerFigure = atof(argv[1]) > 0 ? atof(argv[1]) : 1.0;
    bool counting = InstallHeapCounter();
    if (counting) {
        // The counter must see the allocators the product can reach.
        // Volatile, or the compiler drops the pairs.
        LONG before = HeapAllocationCount();
        void* volatile block = malloc(24);
        free(block);
        char* volatile text = new char[24];
        delete[] text;
        HeapFree(GetProcessHeap(), 0, HeapAlloc(GetProcessHeap(), 0, 24));
        LocalFree(LocalAlloc(LMEM_FIXED, 24));
        counting = HeapAllocationCount() - before >= 4;
    }

    // The log service's part: create the shared objects and keep them alive.
    VXLogEnableServiceMode();
    if (!RestartLog(nullptr, true) || !g_log.block) {
        fprintf(stderr, "the log did not start in buffered service mode\n");
        return 1;
    }
    if (!MakeBenchPadding(g_padding)) {
        fprintf(stderr, "the line header is longer than %u characters\n", static_cast<unsigned>(kBenchLineLength));
        return 1;
    }
    if (StoreLine(0) != static_cast<int>(kBenchLineLength)) {
        fprintf(stderr, "a line was not stored with %u characters\n", static_cast<unsigned>(kBenchLineLength));
        return 1;
    }

    SYSTEMTIME now;
    GetLocalTime(&now);
    DWORD threadId = GetCurrentThreadId();
    const char* fileName = strrchr(kBenchSourceFile, '\\') + 1;
    static char snprintfBuffer[kVXLogLineBufferSize];
    auto snprintfLine = [&](long i) {
        return snprintf(snprintfBuffer, sizeof snprintfBuffer,
                        "%04d/%02d/%02d %02d:%02d:%02d.%03d %1d %s %s %s p%04d t%-3X %s:%d - '%s' "
                        "line %d %s\r\n",
                        now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                        now.wMilliseconds, static_cast<int>(VXLOG_INFO), g_log.userName, g_log.imageName,
                        g_log.moduleName, static_cast<int>(g_log.processId), static_cast<unsigned>(threadId),
                        fileName, kBenchSourceLine, kBenchComponent, Number(i), g_padding);
    };
    static VXLogLine line;
    auto formatLine = [&](long i) { FormatBenchLine(&line, now, threadId, 0, g_padding, Number(i), g_padding); };

    // The floor and the real step must build the same text.
    formatLine(0);
    int floorLength = snprintfLine(0);
    if (floorLength != static_cast<int>(line.length) || strcmp(snprintfBuffer, line.text) != 0) {
        fprintf(stderr, "snprintf and the log call build different lines:\n%s%s", snprintfBuffer, line.text);
        return 1;
    }

    volatile LONG atomicTarget = 0;
    double atomicNs = NsPerCall([&](long i) { InterlockedExchange(&atomicTarget, i); });
    double mutexNs = 0, bufferedNs = 0;
    NsPerCallInterleaved(
        [](long) {
            if (LockSettings())
                UnlockSettings();
        },
        StoreLine, &mutexNs, &bufferedNs);
    double snprintfNs = 0, formatNs = 0;
    NsPerCallInterleaved(snprintfLine, formatLine, &snprintfNs, &formatNs);
    double exchangeCallNs = NsPerCall([](long) {
        ExchangeCall(VXLOG_VERBOSE, kBenchSourceFile, kBenchSourceLine, kBenchComponent, 0, kBenchFormat,
                     12345, g_padding);
    });
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    double serverCallNs = NsPerCall([event](long) { ResetEvent(event); });
    CloseHandle(event);
    double clockNs = NsPerCall([](long) {
        SYSTEMTIME t;
        GetLocalTime(&t);
        GetCurrentThreadId();
    });
    double filteredNs = NsPerCall([](long i) {
        VXLogWrite(VXLOG_VERBOSE, kBenchSourceFile, kBenchSourceLine, kBenchComponent, 0, kBenchFormat,
                   12345, g_padding);
    });
    // One flush of a full buffer (mutex included), as every 127th buffered line pays it.
    double recordBytes = static_cast<double>(kBenchLineLength + 9);
    double linesPerFlush = std::floor((g_logStore.bufferCapacity - 1) / recordBytes);
    std::vector<double> flushes;
    for (int r = 0; r < 2 * kRounds; ++r) {
        VXLogFlush();
        for (long i = 0; i < static_cast<long>(linesPerFlush); ++i)
            StoreLine(i);
        double t0 = Seconds();
        VXLogFlush();
        flushes.push_back((Seconds() - t0) * 1e9);
    }
    double flushNs = Median(flushes);
    // Of which: settling the file handle (path, folder, link and link-count checks, seek).
    std::vector<double> settles;
    if (LockSettings()) {
        for (int r = 0; r < 4 * kRounds; ++r) {
            bool badPath = false;
            double t0 = Seconds();
            GetLogFileHandle(&badPath);
            settles.push_back((Seconds() - t0) * 1e9);
        }
        UnlockSettings();
    }
    double settleNs = settles.empty() ? -1 : Median(settles);

    double rotationAloneUs = RotationAloneUs();

    Allocations allocations;
    if (counting)
        allocations = CountAllocations();

    const DWORD zero = 0;
    double directNs = -1;
    Allocations directAllocations;
    if (RestartLog(&zero, false)) {
        directNs = NsPerCall(StoreLine);
        if (counting)
            directAllocations = CountAllocations();
    } else {
        fprintf(stderr, "direct mode could not be set up\n");
    }
    if (!RestartLog(nullptr, true)) {
        fprintf(stderr, "buffered mode could not be set up again\n");
        return 1;
    }

    // Throughput: the same number of lines, stored by 1, 2, 4, 8 and 16 workers, in
    // alternating runs; the median of each.
    long total = std::max(8000L, static_cast<long>(1.5 * g_secondsPerFigure / (bufferedNs * 1e-9)));
    total -= total % 16;
    const int kScaling[] = {1, 2, 4, 8, 16};
    constexpr int kScales = sizeof kScaling / sizeof kScaling[0];
    std::vector<double> throughputs[kScales];
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < kScales; ++i)
            throughputs[i].push_back(WorkerThroughput(kScaling[i], total));
    double linesPerSecond[kScales];
    for (int i = 0; i < kScales; ++i)
        linesPerSecond[i] = Median(throughputs[i]);
    double oneProcess = linesPerSecond[0];
    double eightProcesses = linesPerSecond[3];

    std::vector<HoldSample> holds = TimedHolds(total);
    std::vector<double> holdsByKind[kHoldKinds];
    double holdMaxUs = holds.empty() ? -1 : 0;
    for (const HoldSample& h : holds) {
        holdsByKind[h.kind].push_back(h.us);
        holdMaxUs = std::max(holdMaxUs, h.us);
    }

    Figure("mutex_roundtrip_ns", mutexNs, "ns");
    Figure("snprintf_line_ns", snprintfNs, "ns");
    Figure("format_line_ns", formatNs, "ns");
    Figure("filtered_line_ns", filteredNs, "ns");
    Figure("stored_line_buffered_ns", bufferedNs, "ns");
    Figure("stored_line_direct_ns", directNs, "ns");
    for (int i = 0; i < kScales; ++i) {
        char name[32];
        snprintf(name, sizeof name, "lines_per_s_%dproc", kScaling[i]);
        Figure(name, linesPerSecond[i], "lines/s");
    }
    Figure("heap_allocs_per_line", allocations.perLine, "allocs");
    Figure("mutex_hold_max_us", holdMaxUs, "us");
    for (int k = 0; k < kHoldKinds; ++k) {
        HoldFigures f = Summarise(holdsByKind[k]);
        const std::string kind = std::string("hold_") + kHoldKindNames[k];
        printf("%s_count: %ld holds\n", kind.c_str(), f.count);
        if (k == kHoldReopenFallback) {
            Figure((kind + "_max_us").c_str(), f.max, "us");
            continue;
        }
        Figure((kind + "_p50_us").c_str(), f.p50, "us");
        Figure((kind + "_p99_us").c_str(), f.p99, "us");
        Figure((kind + "_max_us").c_str(), f.max, "us");
    }
    // Context for the aims.
    Figure("atomic_exchange_ns", atomicNs, "ns");
    Figure("exchange_call_ns", exchangeCallNs, "ns");
    Figure("flush_full_buffer_ns", flushNs, "ns");
    Figure("flush_per_buffered_line_ns", flushNs / linesPerFlush, "ns");
    Figure("file_handle_checks_ns", settleNs, "ns");
    Figure("rotation_alone_us", rotationAloneUs, "us");
    Figure("server_call_ns", serverCallNs, "ns");
    Figure("clock_and_thread_id_ns", clockNs, "ns");
    Figure("heap_allocs_per_unflushed_line", allocations.perUnflushedLine, "allocs");
    Figure("heap_allocs_per_flush", allocations.flushes ? (allocations.perLine * 2000 - allocations.perUnflushedLine * (2000 - allocations.flushes)) / allocations.flushes : -1, "allocs");
    Figure("heap_allocs_per_line_direct", directAllocations.perLine, "allocs");
    Figure("filtered_vs_exchange_call", filteredNs / exchangeCallNs, "x");
    Figure("format_vs_snprintf", formatNs / snprintfNs, "x");
    Figure("buffered_vs_mutex_plus_format", bufferedNs / (mutexNs + formatNs + clockNs), "x");
    Figure("direct_vs_buffered", directNs / bufferedNs, "x");
    Figure("8proc_vs_1proc", eightProcesses / oneProcess, "x");
    Figure("buffered_vs_mutex", bufferedNs / mutexNs, "x");
    if (!counting)
        fprintf(stderr, "note: the heap allocator could not be redirected; allocation figures are -1\n");
    VXLogUninit();
    return 0;
}
