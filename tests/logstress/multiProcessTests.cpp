// Many processes on one shared client log: with the shared buffer, in direct mode, while
// the file rotates, and with a process that dies holding the settings mutex; in the
// 64-bit build also 32-bit and 64-bit processes together. Afterwards every line of every
// writer is in the log (file and backups) exactly once and intact.
#include "stressSupport.h"
#include "stressLine.h"
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr DWORD kRunTimeoutMs = 120000;   // far beyond a normal run: only a hang reaches it
constexpr size_t kMB = 1048576;

struct Scenario {
    const char* name;
    bool logService;          // a service-mode process creates the shared buffer and keeps it
    // "LogBufferSizeInKB" as each writer reads it when it attaches (writer w gets entry
    // w modulo the count); empty leaves the value absent (16 KB).
    std::vector<int> bufferSizeInKB;
    const char* logSizeInMB;  // "LogSizeInMB"; null leaves it absent (50 MB)
    int writers;
    int threads;
    int linesPerThread;
    int maxPadding;
    bool rotates;
    int restartEvery;         // 0: the log is started once per writer
    // Processes of both bitnesses: the odd writers (and, with otherService, the log
    // service or the dying holder) run the writer of the build of the other bitness.
    bool mixedBitness = false;
    bool otherService = false;
};

std::string ServiceProgram(const Scenario& s)
{
    return s.otherService ? OtherBitnessWriter() : OwnWriter();
}

std::string LogPathFor(const char* name)
{
    return std::string("C:\\users\\Public\\Vorla Zidade\\Logging\\") + name + "\\VorlaClient.log";
}

// The log service of a run: started first, stopped (which flushes the buffer) last.
class LogService {
public:
    explicit LogService(const std::string& program = OwnWriter())
        : ready_(NamedEvent("logstress.serviceReady")), stop_(NamedEvent("logstress.serviceStop"))
    {
        ResetEvent(stop_.get());
        ResetEvent(ready_.get());
        process_ = std::make_unique<HelperProcess>(program, "service");
    }
    HANDLE handle() const { return process_->handle(); }
    bool WaitReady()
    {
        HANDLE objects[] = {ready_.get(), process_->handle()};
        return process_->started() && WaitForMultipleObjects(2, objects, FALSE, 30000) == WAIT_OBJECT_0;
    }
    int Stop()
    {
        SetEvent(stop_.get());
        return process_->Wait(30000);
    }

private:
    gbx::UniqueHandle ready_;
    gbx::UniqueHandle stop_;
    std::unique_ptr<HelperProcess> process_;
};

class StressRun : public ::testing::Test {
protected:
    void Configure(const Scenario& s)
    {
        SetLoggingText("LogFileName", LogPathFor(s.name));
        SetBufferSize(s, 0);
        if (s.logSizeInMB)
            SetLoggingText("LogSizeInMB", s.logSizeInMB);
        else
            DeleteLoggingValue("LogSizeInMB");
        go_ = NamedEvent("logstress.go");
        ResetEvent(go_.get());
    }

    static void SetBufferSize(const Scenario& s, int writer)
    {
        if (s.bufferSizeInKB.empty())
            DeleteLoggingValue("LogBufferSizeInKB");
        else
            SetLoggingDword("LogBufferSizeInKB", static_cast<DWORD>(s.bufferSizeInKB[writer % s.bufferSizeInKB.size()]));
    }

    // Starts the writers one after the other; each has started its log (and read its
    // buffer size) before the next one is started. They write when "go" is set.
    void StartWriters(const Scenario& s)
    {
        for (int w = 0; w < s.writers; ++w) {
            SetBufferSize(s, w);
            gbx::UniqueHandle ready = NamedEvent(("logstress.ready." + std::to_string(w)).c_str());
            char arguments[128];
            snprintf(arguments, sizeof arguments, "write %d %d %d %d %d", w, s.threads, s.linesPerThread,
                     s.maxPadding, s.restartEvery);
            bool other = s.mixedBitness && w % 2 == 1;
            writers_.push_back(std::make_unique<HelperProcess>(other ? OtherBitnessWriter() : OwnWriter(), arguments));
            ASSERT_TRUE(writers_.back()->started());
            // The mix is real: a 32-bit writer runs under the emulation layer, a 64-bit one not.
            if (s.mixedBitness) {
                EXPECT_EQ(IsWow64(writers_.back()->handle()), other != (sizeof(void*) == 4)) << "writer " << w;
            }
            plans_[w] = WriterPlan{writers_.back()->pid(), s.threads, s.linesPerThread, s.maxPadding};
            HANDLE readyOrEnded[] = {ready.get(), writers_.back()->handle()};
            ASSERT_EQ(WaitForMultipleObjects(2, readyOrEnded, FALSE, 30000), WAIT_OBJECT_0) << "writer " << w;
        }
    }

    // Every writer ends with exit code 0: each of its log calls reported its line stored.
    void WaitForWriters()
    {
        DWORD deadline = GetTickCount() + kRunTimeoutMs;
        for (size_t i = 0; i < writers_.size(); ++i) {
            DWORD now = GetTickCount();
            int code = writers_[i]->Wait(now < deadline ? deadline - now : 0);
            EXPECT_EQ(code, 0) << "writer " << i << (code == -1 ? " hung and was killed" : " reported failed writes");
        }
    }

    void ExpectCompleteLog(const LogReadback& log)
    {
        std::vector<std::string> faults = CheckWriterLines(log, plans_);
        size_t expected = 0;
        for (const auto& p : plans_)
            expected += static_cast<size_t>(p.second.threads) * p.second.linesPerThread;
        EXPECT_EQ(log.records.size(), expected);
        for (const std::string& f : faults)
            ADD_FAILURE() << f;
    }

    gbx::UniqueHandle go_;
    std::vector<std::unique_ptr<HelperProcess>> writers_;
    std::map<int, WriterPlan> plans_;
};

class MultiProcess : public StressRun, public ::testing::WithParamInterface<Scenario> {};

TEST_P(MultiProcess, EveryLineOnceAndIntact)
{
    const Scenario& s = GetParam();
    Configure(s);
    std::unique_ptr<LogService> service;
    if (s.logService) {
        service = std::make_unique<LogService>(ServiceProgram(s));
        ASSERT_TRUE(service->WaitReady());
    }
    StartWriters(s);
    SetEvent(go_.get());
    WaitForWriters();
    if (service) {
        EXPECT_EQ(service->Stop(), 0);
    }

    std::string logPath = LogPathFor(s.name);
    LogReadback log = ReadLogWithBackups(logPath);
    if (s.rotates) {
        // Each rotated file reached the limit, so below five limits no backup was dropped.
        EXPECT_LT(log.bytes, 5 * kMB) << "the run writes more than the backups keep";
        EXPECT_GE(log.files.size(), 3u) << "expected the file to rotate at least twice";
    } else {
        EXPECT_EQ(log.files.size(), 1u);
    }
    ExpectCompleteLog(log);
}

// 8 processes each; 2000 lines per process where the buffer takes them, 1000 where every
// line goes to the file by itself (about 1 ms a line under Wine), and fewer but long lines
// with the smallest buffer. With a 1 MB limit ("LogSizeInMB" 1, the smallest a fresh
// block accepts) the rotating runs write 3 to 4 MB: two to four rotations, within what
// five backups keep.
const Scenario kScenarios[] = {
    {"SharedBuffer", true, {}, nullptr, 8, 2, 1000, 60, false, 0},
    {"DirectWithMappedBuffer", true, {0}, nullptr, 8, 2, 500, 60, false, 0},
    {"SmallestBufferLongLines", true, {4}, nullptr, 8, 1, 300, 3900, false, 0},
    {"MixedCapacities", true, {16, 4, 0, 10}, nullptr, 8, 2, 1000, 200, false, 0},
    {"RotatingWithBuffer", true, {}, "1", 8, 2, 1000, 230, true, 0},
    {"RotatingRestartingWriters", true, {}, "1", 8, 1, 2000, 230, true, 50},
    {"RotatingWithoutService", false, {}, "1", 8, 1, 1000, 500, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, MultiProcess, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// A process killed while it holds the settings mutex: the waiting writers take the
// abandoned mutex and go on, none of their lines is lost, and the lines the dead process
// wrote before (left in the shared buffer, or in the file) are kept.
class KilledHolder : public StressRun, public ::testing::WithParamInterface<Scenario> {};

TEST_P(KilledHolder, LosesNoLineOfTheOthers)
{
    const Scenario& s = GetParam();
    Configure(s);
    gbx::UniqueHandle wrote = NamedEvent("logstress.holderWrote");
    gbx::UniqueHandle grab = NamedEvent("logstress.grab");
    gbx::UniqueHandle locked = NamedEvent("logstress.locked");
    LogService service(ServiceProgram(s));
    ASSERT_TRUE(service.WaitReady());

    const int holderLines = 50;
    HelperProcess holder(ServiceProgram(s), "holdanddie " + std::to_string(holderLines) + " 60");
    ASSERT_TRUE(holder.started());
    HANDLE wroteOrEnded[] = {wrote.get(), holder.handle()};
    ASSERT_EQ(WaitForMultipleObjects(2, wroteOrEnded, FALSE, 30000), WAIT_OBJECT_0);
    plans_[99] = WriterPlan{holder.pid(), 1, holderLines, 60};

    StartWriters(s);
    SetEvent(go_.get());
    Sleep(100);   // the writers are under way
    SetEvent(grab.get());
    HANDLE lockedOrEnded[] = {locked.get(), holder.handle()};
    ASSERT_EQ(WaitForMultipleObjects(2, lockedOrEnded, FALSE, 30000), WAIT_OBJECT_0);
    Sleep(300);   // the writers are now waiting for the mutex
    for (size_t i = 0; i < writers_.size(); ++i)
        EXPECT_TRUE(writers_[i]->running()) << "writer " << i << " ended before the holder was killed";
    holder.Kill();

    WaitForWriters();
    EXPECT_EQ(service.Stop(), 0);
    LogReadback log = ReadLogWithBackups(LogPathFor(s.name));
    if (s.rotates) {
        EXPECT_GE(log.files.size(), 2u);
    }
    ExpectCompleteLog(log);
}

const Scenario kHolderScenarios[] = {
    {"KilledHolderBuffered", true, {}, nullptr, 8, 2, 500, 60, false, 0},
    {"KilledHolderDirectRotating", true, {0}, "1", 8, 2, 250, 600, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, KilledHolder, ::testing::ValuesIn(kHolderScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

#ifdef VX_OTHER_BITNESS_WRITER
// 32-bit and 64-bit processes on one log: they share the settings block, the mutex, the
// buffer and the file through the same fixed layouts. The log service is of either
// bitness; the rotating runs change the file under both.
const Scenario kMixedScenarios[] = {
    {"MixedBitnessSharedBuffer", true, {}, nullptr, 8, 2, 1000, 60, false, 0, true, true},
    {"MixedBitnessLongLines", true, {4}, nullptr, 8, 1, 300, 3900, false, 0, true, false},
    {"MixedBitnessRotatingWithBuffer", true, {}, "1", 8, 2, 1000, 230, true, 0, true, false},
    {"MixedBitnessRotatingRestarting", true, {}, "1", 8, 1, 2000, 230, true, 50, true, true},
    {"MixedBitnessRotatingDirect", true, {0, 16}, "1", 8, 1, 800, 600, true, 0, true, true},
};
INSTANTIATE_TEST_SUITE_P(MixedBitness, MultiProcess, ::testing::ValuesIn(kMixedScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

const Scenario kMixedHolderScenarios[] = {
    {"MixedBitnessKilledHolder", true, {}, nullptr, 8, 2, 500, 60, false, 0, true, true},
};
INSTANTIATE_TEST_SUITE_P(MixedBitness, KilledHolder, ::testing::ValuesIn(kMixedHolderScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });
#endif

} // namespace

namespace {

// The reader must see the faults the stress runs look for, or a broken log would pass.
TEST(LogReadback, ReportsTornDuplicateReorderedAndMissingLines)
{
    std::string folder = "C:\\users\\Public\\Vorla Zidade\\Logging\\readerCheck";
    CreateDirectoryA("C:\\users\\Public\\Vorla Zidade", nullptr);
    CreateDirectoryA("C:\\users\\Public\\Vorla Zidade\\Logging", nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    auto record = [](int sequence) {
        char line[512];
        snprintf(line, sizeof line,
                 "2026/12/18 15:38:20.779 3 %s logstress_writer.exe logstress p1234 tABC stressWriter.cpp:%d - "
                 "'Stress' %s\r\n",
                 LogUserName().c_str(), sequence, StressMessage(0, 0, sequence, 10).c_str());
        char header[16];
        snprintf(header, sizeof header, "%05d,09 ", static_cast<int>(strlen(line)));
        return std::string(header) + line;
    };
    std::string torn = record(3);
    torn.replace(0, 5, "00999");
    std::string content = record(0) + record(2) + record(1) + record(1) + torn;
    std::string path = folder + "\\VorlaClient.log";
    {
        gbx::UniqueFile f(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(f.valid());
        DWORD written = 0;
        WriteFile(f.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    }
    std::map<int, WriterPlan> plans = {{0, WriterPlan{1234, 1, 5, 10}}};
    std::vector<std::string> faults = CheckWriterLines(ReadLogWithBackups(path), plans);
    std::string all;
    for (const std::string& f : faults)
        all += f + "\n";
    for (const char* kind : {"torn or malformed record", "duplicate", "out of order", "missing: writer 0 thread 0: 2 of 5"})
        EXPECT_NE(all.find(kind), std::string::npos) << kind << " not reported in:\n" << all;
}

} // namespace
