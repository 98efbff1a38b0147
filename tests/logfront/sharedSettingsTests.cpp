// The settings block and mutex shared between processes, and the log service's monitor.
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "logfrontSupport.h"
#include <gtest/gtest.h>
#include <sddl.h>
#include <cstring>

namespace {

// Each test starts with the log running and the shared level at 3. The first flag of VXLogSetLevel
// stores the level in the registry and the second applies it to the shared block; with both false
// only this process's cached threshold changes.
class SharedSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(VXLogInit());
        ASSERT_TRUE(VXLogSetLevel(false, true, 3));
    }
    void TearDown() override { VXLogUninit(); }
};

// The block as another process sees it: opened by name, outside the log library.
struct ForeignView {
    // Must stay declared before block, whose initializer uses it. When the global block does not
    // exist both members are null, so tests check block first.
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, VXLOG_SETTINGS_BLOCK_GLOBAL);
    VXLogSettings* block = mapping ? static_cast<VXLogSettings*>(
                                         MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kVXLogSettingsSize))
                                   : nullptr;
    ~ForeignView()
    {
        if (block)
            UnmapViewOfFile(block);
        if (mapping)
            CloseHandle(mapping);
    }
};

// Polls because the change comes from another process. The timeout adds up the sleeps, and one
// last check follows the final sleep. The condition is a plain function pointer, so lambdas passed
// here cannot capture and have to read globals.
bool WaitFor(bool (*condition)(), DWORD timeoutMs = 10000)
{
    for (DWORD waited = 0; waited < timeoutMs; waited += 20) {
        if (condition())
            return true;
        Sleep(20);
    }
    return condition();
}

TEST_F(SharedSettings, TwoProcessesShareOneLevel)
{
    // The helper's exit code is the level it found in the block.
    EXPECT_EQ(RunHelper("level"), 3);
    EXPECT_FALSE(VXLogIsLevelEnabled(5));
    EXPECT_EQ(RunHelper("setlevel 5"), 0);
    EXPECT_TRUE(VXLogIsLevelEnabled(5));        // no call in this process changed it
    DWORD level = 0;
    EXPECT_TRUE(VXLogGetLevel(&level));
    EXPECT_EQ(level, 5u);
    ASSERT_TRUE(VXLogSetLevel(false, true, 7));
    EXPECT_EQ(RunHelper("enabled 7"), 1);
    EXPECT_EQ(RunHelper("enabled 8"), 0);
    // The helper opened the block this process created, under the global names.
    EXPECT_EQ(RunHelper("names"), 1 | 2 | 4);
}

// The cached threshold of 9 lets the query for level 9 past the quick check, but the shared level
// of 3 then refuses it and is copied back into the cache.
TEST_F(SharedSettings, CachedThresholdNeverOutvotesTheSharedLevel)
{
    ASSERT_TRUE(VXLogSetLevel(false, false, 9));
    EXPECT_EQ(g_log.cachedThreshold, 9);
    EXPECT_FALSE(VXLogIsLevelEnabled(9));
    EXPECT_EQ(g_log.cachedThreshold, 3);
}

TEST_F(SharedSettings, AbandonedMutexCountsAsTaken)
{
    // Created before the helper starts, so both sides hold the same named event and the signal
    // cannot be missed.
    HANDLE locked = CreateEventA(nullptr, TRUE, FALSE, "logfront.locked");
    HANDLE helper = StartHelper("holdanddie");
    ASSERT_NE(helper, nullptr);
    ASSERT_EQ(WaitForSingleObject(locked, 20000), WAIT_OBJECT_0);
    // The helper signals once it owns the settings mutex and then sleeps forever, so killing it
    // here leaves the mutex abandoned.
    TerminateProcess(helper, 9);
    // Termination is asynchronous; without this wait the write below could run while the helper
    // still owned the mutex.
    WaitForSingleObject(helper, 20000);
    CloseHandle(helper);
    CloseHandle(locked);
    EXPECT_GT(VXLogWrite(VXLOG_INFO, "f.cpp", 1, nullptr, 0, "after the owner died"), 0);
    DWORD level = 0;
    EXPECT_TRUE(VXLogGetLevel(&level));
    EXPECT_EQ(RunHelper("level"), 3);
}

TEST_F(SharedSettings, PathFieldWithoutTerminatorIsReadWithinTheField)
{
    ForeignView foreign;
    ASSERT_NE(foreign.block, nullptr);
    char saved[260];
    memcpy(saved, foreign.block->logFilePath, sizeof saved);
    // Fills the whole field, leaving no terminator. Readers must stop after 259 characters and add
    // their own.
    memset(foreign.block->logFilePath, 'A', sizeof foreign.block->logFilePath);
    foreign.block->fileGeneration = 0x42424242;

    char path[600];
    // With this filler, a result lacking its terminator would run on into the 'z' characters and
    // fail the comparison.
    memset(path, 'z', sizeof path);
    ASSERT_TRUE(VXLogGetLogPath(path, sizeof path));
    EXPECT_EQ(std::string(path), std::string(259, 'A'));
    size_t total = 0;
    EXPECT_TRUE(VXLogGetLogPaths(path, sizeof path, &total));
    EXPECT_EQ(total, 259u);
    // 259 characters and a terminator need 260 bytes, so a buffer of 259 is refused.
    EXPECT_FALSE(VXLogGetLogPath(path, 259));
    memcpy(foreign.block->logFilePath, saved, sizeof saved);
    foreign.block->fileGeneration = 0;
}

TEST_F(SharedSettings, CorruptedBlockSendsTheNextProcessToSessionNames)
{
    ForeignView foreign;
    ASSERT_NE(foreign.block, nullptr);
    LONG magic = foreign.block->magic;
    // A wrong magic, and below a wrong size, must make the helper leave the global block alone:
    // the bit for global names (1) is missing from its answer. Each field is restored before the
    // next is damaged, so each run tests one fault.
    foreign.block->magic = 0x12345678;
    EXPECT_EQ(RunHelper("names"), 2 | 4);     // session-local block, and it logs
    foreign.block->magic = magic;
    foreign.block->size = 4;
    EXPECT_EQ(RunHelper("names"), 2 | 4);
    foreign.block->size = kVXLogSettingsSize;
    // A mode the block never holds does not stop the next process's log.
    foreign.block->mode = VXLOG_PROCESS_STOPPED_FOR_GOOD;
    EXPECT_EQ(RunHelper("names"), 1 | 2 | 4);
    foreign.block->mode = VXLOG_MODE_CONFIGURED_FILE;
}

TEST_F(SharedSettings, SessionProcessReportsBothPaths)
{
    ForeignView foreign;
    ASSERT_NE(foreign.block, nullptr);
    LONG magic = foreign.block->magic;
    // Sends the helper to a session-local block while the global one stays readable, so it has two
    // paths to report.
    foreign.block->magic = 0;
    char local[260] = {};
    ASSERT_TRUE(VXLogBuildDefaultSharedLogPath(local, sizeof local, false));
    size_t global = strlen(g_log.block->logFilePath);
    // The helper returns the joined length times 100, plus 10 when both paths fit. Paths of 60 and
    // 50 characters would give (60 + 1 + 50) * 100 + 10 = 11110, the 1 being the comma. A last
    // digit of 1 would mean that a buffer with room for just the first path was accepted.
    EXPECT_EQ(RunHelper("paths"), static_cast<int>((strlen(local) + 1 + global) * 100 + 10));
    foreign.block->magic = magic;
}

TEST_F(SharedSettings, UnacceptablePathIsRebuiltByTheNextWriter)
{
    ForeignView foreign;
    ASSERT_NE(foreign.block, nullptr);
    // A path in the Windows folder is not accepted for the log. The helper starts with it in the
    // block, puts the default path back and still stores its line.
    strcpy(foreign.block->logFilePath, "C:\\windows\\VorlaClient.log");
    EXPECT_EQ(RunHelper("names"), 1 | 2 | 4);
    EXPECT_STREQ(foreign.block->logFilePath, "C:\\users\\Public\\Vorla Zidade\\Logging\\VorlaClient.log");
}

TEST_F(SharedSettings, UnusablePathMakesAWriterRebuildTheBlock)
{
    ForeignView foreign;
    ASSERT_NE(foreign.block, nullptr);
    strcpy(foreign.block->logFilePath, "C:\\windows\\VorlaClient.log");
    // A marker: it can only return to 0 if the whole block is cleared, not just the path replaced.
    foreign.block->levelChangeCount = 77;
    // Here the running process meets the bad path itself. This line is lost while the block is
    // rebuilt, and the next write succeeds.
    EXPECT_EQ(VXLogWrite(VXLOG_ERROR, "f.cpp", 1, nullptr, 0, "not stored"), 0);
    // Cleared and rebuilt from the registry and the defaults; the log is started again.
    EXPECT_STREQ(foreign.block->logFilePath, "C:\\users\\Public\\Vorla Zidade\\Logging\\VorlaClient.log");
    EXPECT_EQ(foreign.block->levelChangeCount, 0);
    EXPECT_EQ(static_cast<DWORD>(foreign.block->magic), kVXLogSettingsMagic);
    EXPECT_GT(VXLogWrite(VXLOG_ERROR, "f.cpp", 1, nullptr, 0, "stored again"), 0);
}

TEST_F(SharedSettings, LogPathsAndDefaultPath)
{
    char path[260];
    ASSERT_TRUE(VXLogGetLogPath(path, sizeof path));
    size_t length = strlen(path);
    // A buffer of exactly the path's length has no room for the terminator.
    EXPECT_FALSE(VXLogGetLogPath(path, length));
    size_t total = 0;
    char small[8] = {};
    // The needed length is reported even though the buffer is too small, and the total pointer may
    // be null.
    EXPECT_FALSE(VXLogGetLogPaths(small, sizeof small, &total));
    EXPECT_EQ(total, length);    // global names: no second path
    EXPECT_FALSE(VXLogGetLogPaths(small, sizeof small, nullptr));

    std::string ok(259, 'p');
    std::string tooLong(260, 'p');
    EXPECT_TRUE(VXLogSetDefaultLogPath(ok.c_str()));
    // The field holds 259 characters and a terminator. A longer path is refused and the earlier
    // one stays in place.
    EXPECT_FALSE(VXLogSetDefaultLogPath(tooLong.c_str()));
    EXPECT_EQ(std::string(g_log.defaultPrivilegedLogPath), ok);
    // The setting belongs to the process, so the test value is replaced before other tests run.
    EXPECT_TRUE(VXLogSetDefaultLogPath("C:\\DefaultPrivShareLog.log"));
}

TEST_F(SharedSettings, LevelSizeAndFlushNeedAStartedLog)
{
    EXPECT_TRUE(VXLogSetLogSize(false, true, 30));
    EXPECT_EQ(g_log.block->sizeLimit, 30 * 1048576);
    EXPECT_TRUE(VXLogSetLogSize(false, true, 5000));
    // 5000 MB is cut to 4095 MB, or 4293918720 bytes, the largest whole number of megabytes that
    // fits in 32 bits; 4096 MB would wrap to 0. The field is signed, hence the cast.
    EXPECT_EQ(static_cast<DWORD>(g_log.block->sizeLimit), 4095u * 1048576u);
    EXPECT_TRUE(VXLogSetLogSize(false, true, 50));
    EXPECT_TRUE(VXLogFlush());
    ASSERT_TRUE(VXLogUninit());
    DWORD level = 0;
    EXPECT_FALSE(VXLogGetLevel(&level));
    EXPECT_FALSE(VXLogSetLevel(false, true, 4));
    EXPECT_FALSE(VXLogSetLogSize(false, true, 30));
    EXPECT_FALSE(VXLogFlush());
    // Started again so that the fixture's teardown has a running log to stop.
    ASSERT_TRUE(VXLogInit());
}

// The log service makes an existing block read-only for ordinary users before it maps it
// for writing; when the access list cannot be replaced it does not use the global block.
TEST_F(SharedSettings, ServiceNarrowsTheAccessListOfAnExistingBlock)
{
    // 1 and 2 say the access list was set on the right object with the expected entries, 4 that
    // global names are in use, 8 that the block is writable.
    EXPECT_EQ(RunHelper("serviceacl 0"), 1 | 2 | 4 | 8);
    // The call is made in the same way but refused. The 4 disappears, and the writable block is
    // then a session-local one.
    EXPECT_EQ(RunHelper("serviceacl 1"), 1 | 2 | 8);
}

// Level changes against the kept view of the global block, which the path query reads
// without the mutex.
TEST_F(SharedSettings, SessionProcessQueriesPathsWhileLevelsAreApplied)
{
    ForeignView foreign;
    ASSERT_NE(foreign.block, nullptr);
    LONG magic = foreign.block->magic;
    // The helper's race check needs session-local names and gives up with 114 under global ones.
    foreign.block->magic = 0;
    // The helper applies at least 3000 levels and goes on until its reader thread has also made
    // 3000 queries, hence the longer timeout. A crash in either thread would show as a nonzero
    // exit code.
    EXPECT_EQ(RunHelper("pathsrace 3000", 60000), 0);
    foreign.block->magic = magic;
}

// A block that only the log service may write, as ordinary users find it: mapped for
// reading, never written, and requests are left for the service in the request key.
TEST(SharedSettingsReadOnly, ReaderLeavesTheBlockAndAsksTheService)
{
    CreateDirectoryA("C:\\users\\Public\\Vorla Zidade", nullptr);
    CreateDirectoryA("C:\\users\\Public\\Vorla Zidade\\Logging", nullptr);
    // Writing a dummy value creates the key, so the helper finds both keys in place.
    SetRegistryText(VXLOG_CONFIG_KEY, "Probe", "x");
    SetRegistryText(VXLOG_REQUEST_KEY, "Probe", "x");
    DeleteRegistryValue(VXLOG_REQUEST_KEY, "Level");
    DeleteRegistryValue(VXLOG_REQUEST_KEY, "LogSizeInMB");

    PSECURITY_DESCRIPTOR sd = nullptr;
    // Everyone gets read access and nobody write access. This applies to processes opening the
    // block by name; the handle returned to its creator below still has full access, so the test
    // can fill the block.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;GR;;;WD)", SDDL_REVISION_1, &sd,
                                                                     nullptr));
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, sd, FALSE};
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, kVXLogSettingsSize,
                                        VXLOG_SETTINGS_BLOCK_GLOBAL);
    // Taken before LocalFree can change it. If the block already existed, the access list above
    // would have been ignored and the test would prove nothing.
    DWORD error = GetLastError();
    LocalFree(sd);
    ASSERT_NE(mapping, nullptr);
    ASSERT_NE(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    auto* block = static_cast<VXLogSettings*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kVXLogSettingsSize));
    ASSERT_NE(block, nullptr);
    // A new mapping is filled with zeros, so the fields not set here, such as the line and level
    // change counters, start at 0.
    block->size = kVXLogSettingsSize;
    block->magic = static_cast<LONG>(kVXLogSettingsMagic);
    block->mode = VXLOG_MODE_CONFIGURED_FILE;
    block->fileState = VXLOG_FILE_READY;
    block->level = 3;
    block->sizeLimit = 50 * 1048576;
    strcpy(block->logFilePath, "C:\\users\\Public\\Vorla Zidade\\Logging\\VorlaClient.log");

    // All six expectations hold, 63 in total. The 64 must be absent: it would mean that applying a
    // size to the read-only block had succeeded.
    EXPECT_EQ(RunHelper("readonly"), 1 | 2 | 4 | 8 | 16 | 32);
    EXPECT_EQ(block->level, 3);
    EXPECT_EQ(block->levelChangeCount, 0);
    EXPECT_EQ(block->sizeLimit, 50 * 1048576);
    // The helper did store a line, but it could not count it in a block it may only read.
    EXPECT_EQ(block->lineCounter, 0);
    // The helper's registry text is padded with zeros to 10 bytes. The explicit length keeps the
    // zeros, which a plain literal would lose at the first one.
    EXPECT_EQ(ReadRegistryRaw(VXLOG_REQUEST_KEY, "Level"), std::string("6\0\0\0\0\0\0\0\0\0", 10));
    EXPECT_EQ(ReadRegistryRaw(VXLOG_REQUEST_KEY, "LogSizeInMB"), std::string("40\0\0\0\0\0\0\0\0", 10));
    EXPECT_EQ(ReadRegistryRaw(VXLOG_CONFIG_KEY, "Level"), std::string("6\0\0\0\0\0\0\0\0\0", 10));

    UnmapViewOfFile(block);
    CloseHandle(mapping);
    // Leftover settings would otherwise be picked up by later starts of the log.
    DeleteRegistryValue(VXLOG_CONFIG_KEY, "Level");
    DeleteRegistryValue(VXLOG_CONFIG_KEY, "LogSizeInMB");
    DeleteRegistryKey(VXLOG_REQUEST_KEY);
}

// The log service applies what unprivileged processes leave in the request key.
TEST(SettingsMonitor, AppliesRequests)
{
    SetRegistryText(VXLOG_CONFIG_KEY, "Probe", "x");
    DeleteRegistryKey(VXLOG_REQUEST_KEY);   // the service creates it
    // Both events exist before the service starts, so its signal is kept until the wait below, and
    // the service opens these same events by name.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "logfront.ready");
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, "logfront.stop");
    HANDLE service = StartHelper("service");
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);

    // The service created the request key with "Level" 3 (one character, no terminator).
    DWORD type = 0;
    EXPECT_STREQ(ReadRegistryRaw(VXLOG_REQUEST_KEY, "Level", &type).c_str(), "3");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

    // Joins the block the service has already created, so the changes made by its monitor can be
    // watched through g_log.
    ASSERT_TRUE(VXLogInit());
    ASSERT_NE(g_log.block, nullptr);

    SetRegistryText(VXLOG_REQUEST_KEY, "LogSizeInMB", "30");
    SetRegistryText(VXLOG_REQUEST_KEY, "Level", "5");
    // The monitor works in the other process, so the two values may arrive at different moments;
    // the wait ends when both are there.
    EXPECT_TRUE(WaitFor([] { return g_log.block->level == 5 && g_log.block->sizeLimit == 30 * 1048576; }));
    EXPECT_TRUE(VXLogIsLevelEnabled(5));
    // The level is also copied to the configuration key. c_str() cuts off any stored terminator
    // before the comparison.
    EXPECT_EQ(ReadRegistryRaw(VXLOG_CONFIG_KEY, "Level").c_str(), std::string("5"));

    DeleteRegistryValue(VXLOG_REQUEST_KEY, "Level");
    DeleteRegistryValue(VXLOG_REQUEST_KEY, "LogSizeInMB");
    // With the requests gone the monitor falls back to level 0 and 25 MB instead of keeping the
    // last values.
    EXPECT_TRUE(WaitFor([] { return g_log.block->level == 0 && g_log.block->sizeLimit == 25 * 1048576; }));

    SetEvent(stop);
    EXPECT_EQ(WaitForSingleObject(service, 20000), WAIT_OBJECT_0);
    // Starts at 1 so that a failed query cannot pass for success. The service returns 0 only if
    // its shutdown succeeded in under 700 ms, which shows that the monitor thread reacted to its
    // stop event.
    DWORD code = 1;
    GetExitCodeProcess(service, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(service);
    CloseHandle(ready);
    CloseHandle(stop);
    EXPECT_TRUE(VXLogUninit());
}

} // namespace
