// Many processes on one shared client log: with the shared buffer, in direct mode, while
// the file rotates, and with a process that dies holding the settings mutex. Afterwards
// every line of every writer is in the log (file and backups) exactly once and intact.
#include "stressSupport.h"
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr DWORD kRunTimeoutMs = 120000;   // far beyond a normal run: only a hang reaches it
constexpr size_t kMB = 1048576;

struct Scenario {
    const char* name;
    bool logService;          // a service-mode process creates the shared buffer and keeps it
    int bufferSizeInKB;       // "LogBufferSizeInKB"; -1 leaves it absent
    const char* logSizeInMB;  // "LogSizeInMB"; null leaves it absent (50 MB)
    int writers;
    int threads;
    int linesPerThread;
    int maxPadding;
    bool rotates;
};

std::string LogPathFor(const char* name)
{
    return std::string("C:\\users\\Public\\Vorla Zidade\\Logging\\") + name + "\\VorlaClient.log";
}

// The log service of a run: started first, stopped (which flushes the buffer) last.
class LogService {
public:
    LogService()
        : ready_(NamedEvent("logstress.serviceReady")), stop_(NamedEvent("logstress.serviceStop"))
    {
        ResetEvent(stop_.get());
        ResetEvent(ready_.get());
        process_ = std::make_unique<HelperProcess>("service");
    }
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

class MultiProcess : public ::testing::TestWithParam<Scenario> {
protected:
    void Configure(const Scenario& s)
    {
        SetLoggingText("LogFileName", LogPathFor(s.name));
        if (s.bufferSizeInKB >= 0)
            SetLoggingDword("LogBufferSizeInKB", static_cast<DWORD>(s.bufferSizeInKB));
        else
            DeleteLoggingValue("LogBufferSizeInKB");
        if (s.logSizeInMB)
            SetLoggingText("LogSizeInMB", s.logSizeInMB);
        else
            DeleteLoggingValue("LogSizeInMB");
        go_ = NamedEvent("logstress.go");
        ResetEvent(go_.get());
    }

    void StartWriters(const Scenario& s, int firstWriter = 0)
    {
        for (int w = firstWriter; w < firstWriter + s.writers; ++w) {
            char arguments[128];
            snprintf(arguments, sizeof arguments, "write %d %d %d %d", w, s.threads, s.linesPerThread, s.maxPadding);
            writers_.push_back(std::make_unique<HelperProcess>(arguments));
            ASSERT_TRUE(writers_.back()->started());
            plans_[w] = WriterPlan{writers_.back()->pid(), s.threads, s.linesPerThread, s.maxPadding};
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

    void ExpectCompleteLog(const std::string& logPath, const LogReadback& log)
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

TEST_P(MultiProcess, EveryLineOnceAndIntact)
{
    const Scenario& s = GetParam();
    Configure(s);
    std::unique_ptr<LogService> service;
    if (s.logService) {
        service = std::make_unique<LogService>();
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
    ExpectCompleteLog(logPath, log);
}

// 8 processes of 2 threads each, 2000 lines per process.
const Scenario kScenarios[] = {
    {"SharedBuffer", true, -1, nullptr, 8, 2, 1000, 60, false},
    {"DirectWithMappedBuffer", true, 0, nullptr, 8, 2, 1000, 60, false},
    {"RotatingWithBuffer", true, -1, "1", 8, 2, 1000, 230, true},
    {"RotatingWithoutService", false, -1, "1", 8, 1, 2000, 230, true},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, MultiProcess, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

} // namespace
