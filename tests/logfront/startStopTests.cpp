// Start and stop: repeated starts, the final stop, the older start into a named file.
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageCalls.h"
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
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

// A rotation keeps the dropped backup's handle until the mutex is released; a stopped
// process keeps none, so that the log folder can be emptied while the DLL stays loaded.
TEST(StartStop, StopClosesAHandleKeptForAfterTheMutex)
{
    ASSERT_TRUE(VXLogInit());
    std::string dropped = g_log.block->logFilePath;
    dropped = dropped.substr(0, dropped.rfind('\\')) + "\\logdrop.tmp";
    HANDLE h = CreateFileA(dropped.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILE_DISPOSITION_INFO deleted{TRUE};
    ASSERT_TRUE(SetFileInformationByHandle(h, FileDispositionInfo, &deleted, sizeof deleted));
    CloseAfterUnlock(gbx::UniqueFile(h));
    ASSERT_NE(GetFileAttributesA(dropped.c_str()), INVALID_FILE_ATTRIBUTES) << "the kept handle holds it";
    EXPECT_TRUE(VXLogUninit());
    EXPECT_EQ(GetFileAttributesA(dropped.c_str()), INVALID_FILE_ATTRIBUTES);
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
    EXPECT_TRUE(g_log.privateMode);         // its private file is its own to rotate
    EXPECT_TRUE(VXLogIsLevelEnabled(VXLOG_INFO));
    EXPECT_TRUE(VXLogUninit());
    EXPECT_EQ(g_log.block, nullptr);
}

} // namespace

namespace {

// A private log, in a product folder as every log file must be.
std::string PrivateLogPath(const char* name)
{
    const std::string folder = "C:\\users\\Public\\Vorla Zarevu";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder + "\\" + name;
}

// The machine's shared buffer, as the log service creates it.
struct SharedBuffer {
    SharedBuffer()
        : mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kLogBufferMappingSize,
                                     VXLOG_BUFFER_NAME)),
          view(static_cast<volatile DWORD*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)))
    {
    }
    ~SharedBuffer()
    {
        UnmapViewOfFile(const_cast<DWORD*>(view));
        CloseHandle(mapping);
    }
    DWORD Used() const { return *view; }
    HANDLE mapping;
    volatile DWORD* view;
};

// A private start after a shared one writes its own file alone: nothing reaches the
// machine's buffer (which it could only join under its private mutex), and nothing of
// the buffer reaches its file. Shown with a shared line first, which does use the buffer.
TEST(StartStop, PrivateStartAfterASharedStartKeepsToItsOwnFile)
{
    SharedBuffer buffer;
    ASSERT_NE(buffer.view, nullptr);
    ASSERT_TRUE(VXLogInit());
    ASSERT_GT(VXLogWrite(VXLOG_PANIC, "f.cpp", 1, "Shared", 0, "shared line"), 0);
    EXPECT_GT(buffer.Used(), 0u);   // the ordinary start joined the buffer
    const DWORD sharedBytes = buffer.Used();

    const std::string path = PrivateLogPath("private-after-shared.log");
    DeleteFileA(path.c_str());
    ASSERT_TRUE(VXLogInitWithFile(path.c_str()));
    EXPECT_EQ(buffer.Used(), 0u);   // its buffered lines went to the shared file first
    for (int i = 0; i < 3; ++i)
        ASSERT_GT(VXLogWrite(VXLOG_PANIC, "f.cpp", 2, "Private", 0, "private line %d", i), 0);
    EXPECT_EQ(buffer.Used(), 0u);
    EXPECT_EQ(g_logStore.bufferMapping.get(), nullptr);
    ASSERT_TRUE(VXLogFlush());
    EXPECT_TRUE(VXLogUninit());

    const std::string own = ReadWholeFile(path);
    EXPECT_NE(own.find("'Private' private line 0\r\n"), std::string::npos);
    EXPECT_NE(own.find("'Private' private line 2\r\n"), std::string::npos);
    EXPECT_EQ(own.find("shared line"), std::string::npos);
    const std::string shared = ReadWholeFile("C:\\users\\Public\\Vorla Zidade\\Logging\\VorlaClient.log");
    EXPECT_NE(shared.find("'Shared' shared line\r\n"), std::string::npos) << sharedBytes;
    EXPECT_EQ(shared.find("private line"), std::string::npos);
    DeleteFileA(path.c_str());
}

// A private log rotates at its size limit, whether the private start came from stopped
// or after a shared start.
TEST(StartStop, PrivateLogRotatesAtItsSizeLimit)
{
    for (bool afterShared : {false, true}) {
        SCOPED_TRACE(afterShared ? "after a shared start" : "from stopped");
        const std::string path = PrivateLogPath("private-rotating.log");
        const std::string backup = path + ".1.old";
        DeleteFileA(path.c_str());
        DeleteFileA(backup.c_str());
        if (afterShared) {
            ASSERT_TRUE(VXLogInit());
        }
        ASSERT_TRUE(VXLogInitWithFile(path.c_str()));
        ASSERT_NE(g_log.block, nullptr);
        g_log.block->sizeLimit = 400;   // a few lines
        for (int i = 0; i < 8; ++i)
            ASSERT_GT(VXLogWrite(VXLOG_PANIC, "f.cpp", 3, "Private", 0, "line %d of the private log", i), 0);
        EXPECT_TRUE(VXLogUninit());
        EXPECT_NE(GetFileAttributesA(backup.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_LT(ReadWholeFile(path).size(), 400u + 200u);
        DeleteFileA(path.c_str());
        DeleteFileA(backup.c_str());
    }
}

SYSTEMTIME g_fixedTime = {2026, 12, 5, 18, 10, 11, 12, 13};
void WINAPI FixedLocalTime(LPSYSTEMTIME t) { *t = g_fixedTime; }

size_t CountFiles(const char* pattern)
{
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    size_t n = 0;
    do
        ++n;
    while (FindNextFileA(find, &found));
    FindClose(find);
    return n;
}

// When the configured log file (and its time-stamped name) cannot be opened, the
// fallback "NonPrivShareLog.log" in the current folder is no way out: storage writes only
// inside the product's folders. The process starts without shared settings and stays
// quiet: no line is taken, no start is repeated, no file is left behind.
TEST(StartStop, LogFileThatCannotBeOpenedLeavesTheProcessQuietAndCreatesNoFiles)
{
    const std::string folder = "C:\\users\\Public\\Vorla Zidade\\Logging";
    CreateDirectoryA("C:\\users\\Public\\Vorla Zidade", nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    // A folder where the log file and its time-stamped name would be: neither opens.
    const std::string logFile = folder + "\\unopenable.log";
    const std::string stamped = folder + "\\unopenable.20261218101112013.log";
    ASSERT_TRUE(CreateDirectoryA(logFile.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(stamped.c_str(), nullptr));
    // Under the global names and under the session-local ones that the start tries next.
    SetRegistryText(VXLOG_CONFIG_KEY, "LogFileName", logFile);
    SetRegistryText(VXLOG_CONFIG_KEY, "SessionLogFileName", logFile);
    gbx::SeamOverride clock(g_logStorageCalls.getLocalTime, &FixedLocalTime);

    const size_t filesBefore = CountFiles("NonPrivShareLog*");
    HookedLines().clear();
    VXLogSetOutputCallback(&CollectingHook);
    ASSERT_TRUE(VXLogInit());
    EXPECT_EQ(g_log.block, nullptr) << (g_log.block ? g_log.block->logFilePath : "");
    EXPECT_EQ(g_log.processState, static_cast<LONG>(VXLOG_PROCESS_NO_SHARED_SETTINGS));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(VXLogWrite(VXLOG_PANIC, "f.cpp", 4, nullptr, 0, "line %d", i), 0);
    VXLogSetOutputCallback(nullptr);
    EXPECT_TRUE(VXLogUninit());
    // It would have seen the lines: the hook takes every line that passes the level test.
    EXPECT_TRUE(HookedLines().empty());
    EXPECT_EQ(CountFiles("NonPrivShareLog*"), filesBefore);
    EXPECT_EQ(CountFiles((folder + "\\unopenable*").c_str()), 2u);   // the two folders alone

    DeleteRegistryValue(VXLOG_CONFIG_KEY, "LogFileName");
    DeleteRegistryValue(VXLOG_CONFIG_KEY, "SessionLogFileName");
    RemoveDirectoryA(stamped.c_str());
    RemoveDirectoryA(logFile.c_str());
}

} // namespace
