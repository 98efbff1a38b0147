// Start and stop: repeated starts, the final stop, the older start into a named file.
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "logfrontSupport.h"
#include <gtest/gtest.h>

namespace {

TEST(StartStop, RepeatedStartsMapOnce)
{
    EXPECT_TRUE(VXLogUninit());   // never started
    ASSERT_TRUE(VXLogInit());
    VXLogSettings* block = g_log.block;
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(VXLogInit());
    EXPECT_EQ(g_log.block, block);
    EXPECT_TRUE(g_log.globalNames);
    EXPECT_EQ(static_cast<DWORD>(block->magic), kVXLogSettingsMagic);
    EXPECT_EQ(block->fileState, static_cast<LONG>(VXLOG_FILE_READY));
    EXPECT_EQ(block->mode, static_cast<LONG>(VXLOG_MODE_CONFIGURED_FILE));
    EXPECT_STREQ(block->logFilePath, "C:\\users\\Public\\Vorla Zidade\\Logging\\VorlaClient.log");
    EXPECT_TRUE(g_logCrash.mutex.valid());
    EXPECT_TRUE(g_logCrash.event.valid());
    EXPECT_TRUE(VXLogUninit());
    EXPECT_EQ(g_log.block, nullptr);
    EXPECT_FALSE(g_log.settingsMutex.valid());
    EXPECT_EQ(VXLogWrite(VXLOG_PANIC, "f.cpp", 1, nullptr, 0, "stopped"), 0);
    EXPECT_TRUE(VXLogUninit());
}

TEST(StartStop, StopClosesTheLogFile)
{
    ASSERT_TRUE(VXLogInit());
    ASSERT_GT(VXLogWrite(VXLOG_PANIC, "f.cpp", 1, nullptr, 0, "written"), 0);
    ASSERT_TRUE(VXLogFlush());
    EXPECT_TRUE(g_logStore.logFile.valid());
    EXPECT_TRUE(VXLogUninit());
    EXPECT_FALSE(g_logStore.logFile.valid());
}

TEST(StartStop, InitModuleReturnsTheSharedLevel)
{
    EXPECT_EQ(VXLogInitModule(nullptr, "mod name"), 3);
    EXPECT_STREQ(g_log.moduleName, "mod_name");
    EXPECT_TRUE(VXLogUninit());
    VXLogSetModuleName("Unknown_Module");
}

TEST(StartStop, LeftoverTemporaryFilesAreDeletedByAFreshBlock)
{
    CreateDirectoryA("C:\\users\\Public\\Vorla Zidade", nullptr);
    CreateDirectoryA("C:\\users\\Public\\Vorla Zidade\\Logging", nullptr);
    const char* leftover = "C:\\users\\Public\\Vorla Zidade\\Logging\\olg1234.tmp";
    const char* other = "C:\\users\\Public\\Vorla Zidade\\Logging\\keep.tmp";
    for (const char* p : {leftover, other})
        CloseHandle(CreateFileA(p, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(VXLogInit());
    EXPECT_EQ(GetFileAttributesA(leftover), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA(other), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(VXLogUninit());
}

TEST(StartStop, StoppedForGoodRefusesToStartAgain)
{
    EXPECT_EQ(RunHelper("releaseprivate"), 0);
    EXPECT_EQ(RunHelper("releasefile"), 0);
    EXPECT_FALSE(VXLogReleasePrivate());   // not started here
}

TEST(StartStop, InitWithFile)
{
    std::string tooLong = "C:\\" + std::string(258, 'a');   // 261 characters
    EXPECT_FALSE(VXLogInitWithFile(tooLong.c_str()));
    EXPECT_FALSE(VXLogInitWithFile(""));
    EXPECT_FALSE(VXLogInitWithFile(nullptr));
    EXPECT_FALSE(VXLogInitWithFile("C:\\no such folder\\x\\private.log"));
    EXPECT_EQ(g_log.block, nullptr);
    EXPECT_FALSE(VXLogIsLevelEnabled(VXLOG_PANIC));

    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string path = std::string(temp) + "private.log";
    ASSERT_TRUE(VXLogInitWithFile(path.c_str()));
    ASSERT_NE(g_log.block, nullptr);
    EXPECT_EQ(g_log.block->mode, static_cast<LONG>(VXLOG_MODE_PRIVATE));
    EXPECT_EQ(g_log.block->sizeLimit, 50 * 1048576);
    EXPECT_STREQ(g_log.block->logFilePath, path.c_str());
    EXPECT_TRUE(VXLogIsLevelEnabled(VXLOG_INFO));
    EXPECT_FALSE(VXLogIsLevelEnabled(VXLOG_VERBOSE));
    EXPECT_TRUE(VXLogSetLevel(false, true, 4));
    EXPECT_TRUE(VXLogIsLevelEnabled(VXLOG_VERBOSE));
    EXPECT_TRUE(VXLogUninit());
    EXPECT_EQ(g_log.block, nullptr);
    // A normal start works again afterwards.
    ASSERT_TRUE(VXLogInit());
    EXPECT_TRUE(g_log.globalNames);
    EXPECT_TRUE(VXLogUninit());
}

} // namespace

namespace {

TEST(StartStop, InitWithFileAfterASharedStartLeavesTheSharedBlock)
{
    ASSERT_TRUE(VXLogInit());
    ASSERT_FALSE(g_log.blockIsPrivate);
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string path = std::string(temp) + "private2.log";
    ASSERT_TRUE(VXLogInitWithFile(path.c_str()));
    EXPECT_TRUE(g_log.blockIsPrivate);
    EXPECT_FALSE(g_log.blockMapping.valid());
    EXPECT_FALSE(g_logStore.bufferMapping.valid());
    EXPECT_FALSE(g_log.privateMode);        // switched on only by a start from stopped
    EXPECT_TRUE(VXLogIsLevelEnabled(VXLOG_INFO));
    EXPECT_TRUE(VXLogUninit());
    EXPECT_EQ(g_log.block, nullptr);
}

} // namespace
