// The log file: which path is used, rotation into numbered backups, the time-stamped
// fallback, reopening after another process changed the file, and planted hard links.
#include "storageFixture.h"
#include "access/libs/vxlog/vxLogService/vxLogOwnPaths.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageCalls.h"
#include <cstring>
#include <regex>

namespace {

using LogFileTest = StorageTest;
constexpr LONG kMB = 1048576;

// The file holds exactly the text; a mismatch shows the sizes and the ends only, as the
// files here are a megabyte long.
::testing::AssertionResult FileHolds(const std::string& path, const std::string& expected)
{
    const std::string content = ReadWholeFile(path);
    if (content == expected)
        return ::testing::AssertionSuccess();
    auto end = [](const std::string& t) { return t.substr(t.size() > 60 ? t.size() - 60 : 0); };
    return ::testing::AssertionFailure() << path << " holds " << content.size() << " bytes ending in \""
                                         << end(content) << "\", not " << expected.size()
                                         << " bytes ending in \"" << end(expected) << "\"";
}


TEST_F(LogFileTest, EmptyPathWritesTheDefaultPathAndReportsTheBadPath)
{
    // SetLogPath also registers the text as an own path, so what makes this path bad is that it is
    // empty, not that the process did not derive it.
    SetLogPath("");
    std::string expected = "C:\\users\\Public\\Vorla Zidade\\Logging\\VorlaClient.log";
    EXPECT_STREQ(GetDefaultLogPath(), expected.c_str());
    bool bad = false;
    ASSERT_TRUE(Append("00001,03 ", "to the default\r\n", &bad));
    EXPECT_TRUE(bad);
    EXPECT_EQ(ReadWholeFile(expected), "00001,03 to the default\r\n");
    // A new file is recorded by a settings writer.
    EXPECT_STREQ(settings_.logFilePath, expected.c_str());
    EXPECT_EQ(settings_.fileGeneration, 1);
    // The process that starts a file also takes over the generation it has just raised; otherwise
    // its next record would treat its own new file as a change made by another process.
    EXPECT_EQ(g_logStore.knownGeneration, 1);
    // From now on the recorded default path is a good path.
    ASSERT_TRUE(Append("00002,03 ", "again\r\n", &bad));
    // The flag is still true from the first record, so this also shows that a good path clears it.
    EXPECT_FALSE(bad);
    EXPECT_EQ(ReadWholeFile(expected), "00001,03 to the default\r\n00002,03 again\r\n");
}

TEST_F(LogFileTest, PathOutsideTheProductFoldersIsNeitherCreatedNorWritten)
{
    MakeFolders("C:\\lstest\\elsewhere");
    WriteWholeFile("C:\\lstest\\elsewhere\\client.log", "keep");
    // An existing folder, a missing folder, and a path that names a product folder but leaves it
    // again: the two ".." steps lead to C:\lstest\elsewhere\client.log. SetLogPath lists each one
    // as an own path, so the refusal can only come from the folder rule.
    for (const char* path : {"C:\\lstest\\elsewhere\\client.log", "C:\\lstest\\made\\up\\client.log",
                             "C:\\lstest\\x\\Vorla Zidade\\..\\..\\elsewhere\\client.log"}) {
        SetLogPath(path);
        bool bad = false;
        EXPECT_EQ(GetLogFileHandle(&bad), INVALID_HANDLE_VALUE) << path;
        EXPECT_TRUE(bad) << path;
        EXPECT_FALSE(Append("00001,03 ", "x\r\n", &bad)) << path;
    }
    EXPECT_EQ(ReadWholeFile("C:\\lstest\\elsewhere\\client.log"), "keep");
    // The missing folders must stay missing, so the path has to be refused before any folder is
    // created for it.
    EXPECT_FALSE(DirectoryExists("C:\\lstest\\made"));
    EXPECT_FALSE(DirectoryExists("C:\\lstest\\x"));
}

TEST_F(LogFileTest, PathAcceptance)
{
    MakeFolders("C:\\lstest\\elsewhere");
    const std::string ours = LogPath();
    struct { std::string path; bool inProduct; bool acceptable; } cases[] = {
        {"", false, false},
        {ours, true, true},
        {"C:\\lstest\\PathAcceptance\\VORLA ZIDADE\\Logging\\a.log", true, true},
        {"C:/lstest/PathAcceptance/vorla zidade/Logging/a.log", true, true},
        {"C:\\lstest\\new\\Vorla Zarevu\\Logs\\a.log", true, true},   // folder still missing
        {"c:/lstest/new/vorla zarevu/a.log", true, true},
        {"C:\\lstest\\elsewhere\\a.log", false, false},
        {"C:\\lstest\\missing\\a.log", false, false},
        {"C:\\lstest\\Vorla ZidadeX\\a.log", false, false},
        {"C:\\lstest\\PathAcceptance\\Vorla Zidade\\..\\..\\elsewhere\\a.log", false, false},
        {"Vorla Zidade\\a.log", false, false},
        // Judged whole: the ".." after the 259th character leads out of the folder.
        {"C:\\lstest\\PathAcceptance\\Vorla Zidade\\" + std::string(240, 'a') + "\\..\\..\\..\\elsewhere\\a.log",
         false, false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(PathInProductFolder(c.path.c_str()), c.inProduct) << c.path;
        // Only a path that the process derives itself may be kept, in a product folder
        // or not; the same text that another process wrote into the block is refused.
        g_logOwnPaths.ownLogPathCount = 0;
        EXPECT_FALSE(IsLogPathAcceptable(c.path.c_str())) << c.path;
        AddOwnLogPath(c.path.c_str());
        EXPECT_EQ(IsLogPathAcceptable(c.path.c_str()), c.acceptable) << c.path;
    }
    SetLogPath(ours);
    bool bad = true;
    EXPECT_TRUE(IsLogPathInProductFolder(ours.c_str(), &bad));
    EXPECT_FALSE(bad);
    EXPECT_FALSE(IsLogPathInProductFolder("C:\\lstest\\elsewhere\\a.log", &bad));
    EXPECT_TRUE(bad);
    EXPECT_FALSE(IsLogPathInProductFolder("C:\\lstest\\missing\\a.log", &bad));
    EXPECT_FALSE(bad);
}

class RotationTest : public StorageTest {
protected:
    // Number 1 is the newest backup and 5 the oldest, as in "VorlaClient.log.1.old".
    std::string Backup(int n) const { return LogPath() + "." + std::to_string(n) + ".old"; }
};

TEST_F(RotationTest, SizeLimitShiftsFiveNumberedBackups)
{
    settings_.sizeLimit = kMB;
    settings_.lineCounter = 7;
    WriteWholeFile(LogPath(), std::string(kMB - 1, 'p'));
    for (int n = 1; n <= 5; ++n)
        WriteWholeFile(Backup(n), std::to_string(n));
    ASSERT_NE(GetLogFileHandle(nullptr), INVALID_HANDLE_VALUE);

    // One byte below the limit: no rotation.
    ASSERT_TRUE(CheckLogFileSize());
    EXPECT_EQ(ReadWholeFile(Backup(1)), "1");
    ASSERT_TRUE(Append("00001,03 ", "x\r\n"));   // now 11 bytes past the limit
    EXPECT_EQ(ReadWholeFile(Backup(1)), "1");

    ASSERT_TRUE(Append("00002,03 ", "after\r\n"));
    EXPECT_TRUE(FileHolds(Backup(1), std::string(kMB - 1, 'p') + "00001,03 x\r\n"));
    for (int n = 2; n <= 5; ++n)
        EXPECT_EQ(ReadWholeFile(Backup(n)), std::to_string(n - 1)) << n;
    EXPECT_FALSE(FileExists(LogPath() + ".6.old"));
    EXPECT_EQ(ReadWholeFile(LogPath()), "00002,03 after\r\n");
    EXPECT_EQ(settings_.fileState, VXLOG_FILE_READY);
    EXPECT_GE(settings_.fileGeneration, 1);
    EXPECT_EQ(settings_.lineCounterAtChange, 8);
    // The dropped oldest backup left its name at once, under a temporary one until the
    // settings mutex is released: its space is not freed while every process waits.
    EXPECT_EQ(FolderEntries(folder_, "log*.tmp").size(), 1u);
    UnlockSettings();
    // No temporary files stay behind.
    EXPECT_TRUE(FolderEntries(folder_, "*.tmp").empty());
}

TEST_F(RotationTest, ExactlyTheLimitRotates)
{
    settings_.sizeLimit = kMB;
    WriteWholeFile(LogPath(), std::string(kMB, 'p'));
    ASSERT_NE(GetLogFileHandle(nullptr), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CheckLogFileSize());
    EXPECT_TRUE(FileHolds(Backup(1), std::string(kMB, 'p')));
    EXPECT_FALSE(FileExists(LogPath()));
}

// No process of the product stores a limit below 1 MB: a smaller one in the shared block
// was written by another user's process, and counts as 1 MB. A larger one is kept.
TEST_F(RotationTest, LimitBelowOneMegabyteInTheBlockCountsAsOneMegabyte)
{
    struct { LONG limit; LONG fileSize; bool rotates; } cases[] = {
        {1, kMB - 1, false}, {1, kMB, true}, {100, kMB - 1, false}, {kMB - 1, kMB - 1, false},
        {kMB - 1, kMB, true}, {kMB + 1, kMB, false}, {kMB + 1, kMB + 1, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + ", file " + std::to_string(c.fileSize));
        CloseLogFile();
        DeleteFileA(Backup(1).c_str());
        settings_.sizeLimit = c.limit;
        WriteWholeFile(LogPath(), std::string(c.fileSize, 'p'));
        ASSERT_NE(GetLogFileHandle(nullptr), INVALID_HANDLE_VALUE);
        ASSERT_TRUE(CheckLogFileSize());
        EXPECT_EQ(FileExists(Backup(1)), c.rotates);
    }
}

// The unnumbered ".old" file is brought into the numbered series. It ends up as number 2 behind
// the live file, in the place that the former number 1 would have taken.
TEST_F(RotationTest, SingleBackupBecomesTheSecond)
{
    WriteWholeFile(LogPath(), "live");
    WriteWholeFile(LogPath() + ".old", "single");
    WriteWholeFile(Backup(1), "newest");
    ASSERT_NE(GetLogFileHandle(nullptr), INVALID_HANDLE_VALUE);   // the file this process rotates
    CloseLogFile();
    // Called directly, so the size limit plays no part and the four bytes of "live" are enough to
    // rotate.
    ASSERT_TRUE(RotateLogFiles());
    EXPECT_EQ(ReadWholeFile(Backup(1)), "live");
    EXPECT_EQ(ReadWholeFile(Backup(2)), "single");
    EXPECT_FALSE(FileExists(LogPath() + ".old"));
}

TEST_F(RotationTest, ZeroSizeLimitFromADamagedBlockDoesNotRotateEveryRecord)
{
    // Taken literally, a limit of 0 is reached by a file of any size, and the second record would
    // push the first into a backup.
    settings_.sizeLimit = 0;
    ASSERT_TRUE(Append("00001,03 ", "one\r\n"));
    ASSERT_TRUE(Append("00002,03 ", "two\r\n"));
    EXPECT_FALSE(FileExists(Backup(1)));
    EXPECT_EQ(ReadWholeFile(LogPath()), "00001,03 one\r\n00002,03 two\r\n");
}

TEST_F(RotationTest, ReadOnlySettingsNeverRotate)
{
    g_log.writable = false;
    settings_.sizeLimit = kMB;
    WriteWholeFile(LogPath(), std::string(kMB + 50, 'p'));
    ASSERT_TRUE(Append("00001,03 ", "x\r\n"));
    EXPECT_FALSE(FileExists(Backup(1)));
    EXPECT_EQ(settings_.fileGeneration, 0);
}

TEST_F(LogFileTest, AnotherProcessRotatedSoTheNextRecordGoesToTheNewFile)
{
    ASSERT_TRUE(Append("00001,03 ", "before\r\n"));
    // What another settings writer does: move the file away, start a new one, and
    // raise the generation.
    ASSERT_TRUE(MoveFileExA(LogPath().c_str(), (LogPath() + ".1.old").c_str(), MOVEFILE_REPLACE_EXISTING));
    WriteWholeFile(LogPath(), "00009,03 other\r\n");
    // The handle from the first record stays with the renamed file. Only the changed generation
    // makes this process open the path again; without it "after" would end up in the backup.
    InterlockedIncrement(&settings_.fileGeneration);

    ASSERT_TRUE(Append("00002,03 ", "after\r\n"));
    EXPECT_EQ(ReadWholeFile(LogPath() + ".1.old"), "00001,03 before\r\n");
    EXPECT_EQ(ReadWholeFile(LogPath()), "00009,03 other\r\n00002,03 after\r\n");
}

TEST(TimeStampedLogName, IsFormedFromThePathWithoutItsExtension)
{
    SYSTEMTIME t{};
    t.wYear = 2026; t.wMonth = 12; t.wDay = 17; t.wHour = 14; t.wMinute = 3; t.wSecond = 7;
    t.wMilliseconds = 45;
    char name[MAX_PATH];
    struct { const char* path; const char* expected; } cases[] = {
        {"C:\\X\\Vorla Zidade\\Logging\\VorlaClient.log",
         "C:\\X\\Vorla Zidade\\Logging\\VorlaClient.20261217140307045.log"},
        {"C:\\X\\v1.2\\Vorla Zidade\\client", "C:\\X\\v1.2\\Vorla Zidade\\client.20261217140307045.log"},
        {"C:\\X\\a.b.log", "C:\\X\\a.b.20261217140307045.log"},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(FormatTimeStampedLogName(c.path, t, name)) << c.path;
        EXPECT_STREQ(name, c.expected);
    }
    std::string longPath = "C:\\" + std::string(240, 'a') + ".log";
    EXPECT_FALSE(FormatTimeStampedLogName(longPath.c_str(), t, name));
    // Its extension lies beyond 259 characters: a name built from the first 259 would be
    // the fallback name of another file.
    std::string beyond = "C:\\X\\a." + std::string(260, 'b') + ".log";
    EXPECT_FALSE(FormatTimeStampedLogName(beyond.c_str(), t, name)) << name;
}

TEST_F(LogFileTest, FileThatCannotBeOpenedGetsTheTimeStampedName)
{
    WriteWholeFile(LogPath(), "held");
    // A reader that shares neither write nor delete keeps the guarded open out.
    HANDLE holder = CreateFileA(LogPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The record is not lost: the append moves on to a time-stamped file in the same folder and
    // still succeeds.
    ASSERT_TRUE(Append("00001,03 ", "fallback\r\n"));
    CloseHandle(holder);

    std::string recorded = settings_.logFilePath;
    // The inner replacement doubles each backslash of the folder so that the pattern matches it
    // literally. The time is the real one here, so only the 17 digits can be checked.
    std::regex pattern(std::regex_replace(folder_, std::regex("\\\\"), "\\\\") +
                       "\\\\VorlaClient\\.\\d{17}\\.log");
    EXPECT_TRUE(std::regex_match(recorded, pattern)) << recorded;
    EXPECT_EQ(ReadWholeFile(recorded), "00001,03 fallback\r\n");
    EXPECT_EQ(ReadWholeFile(LogPath()), "held");
    EXPECT_EQ(settings_.fileGeneration, 1);
}

// Gives the fallback file a name that is known in advance, so that a test can put something there
// first.
void WINAPI FixedLocalTime(LPSYSTEMTIME t)
{
    *t = SYSTEMTIME{};
    t->wYear = 2026; t->wMonth = 12; t->wDay = 17; t->wHour = 14; t->wMinute = 3; t->wSecond = 7;
    t->wMilliseconds = 45;
}

TEST_F(LogFileTest, HardLinkPlantedAtTheTimeStampedNameIsNotWrittenThrough)
{
    gbx::SeamOverride clock(g_logStorageCalls.getLocalTime, &FixedLocalTime);
    const std::string victim = "C:\\lstest\\victim.txt";
    const std::string fallback = folder_ + "\\VorlaClient.20261217140307045.log";
    WriteWholeFile(victim, "keep");
    // The fallback name becomes a second name of the victim file, so writing to it would change
    // the victim.
    ASSERT_TRUE(CreateHardLinkA(fallback.c_str(), victim.c_str(), nullptr));
    WriteWholeFile(LogPath(), "held");
    HANDLE holder = CreateFileA(LogPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The log is held and the fallback name is linked, so this record has nowhere to go and the
    // append reports failure.
    EXPECT_FALSE(Append("00001,03 ", "not through the link\r\n"));
    EXPECT_EQ(ReadWholeFile(victim), "keep");
    EXPECT_FALSE(FileExists(fallback));   // the planted link is removed
    // With the link gone the fallback file is a file of its own.
    EXPECT_TRUE(Append("00002,03 ", "fallback\r\n"));
    CloseHandle(holder);
    EXPECT_EQ(ReadWholeFile(fallback), "00002,03 fallback\r\n");
    EXPECT_EQ(ReadWholeFile(victim), "keep");
}

TEST_F(LogFileTest, CreateLogFoldersCreatesTheFoldersButNotTheFile)
{
    // The last component is taken as the file name, so folders are made only down to "B".
    ASSERT_TRUE(CreateLogFolders("C:\\lstest\\cf\\A\\B\\file.log"));
    EXPECT_TRUE(DirectoryExists("C:\\lstest\\cf\\A"));
    EXPECT_TRUE(DirectoryExists("C:\\lstest\\cf\\A\\B"));
    EXPECT_FALSE(DirectoryExists("C:\\lstest\\cf\\A\\B\\file.log"));
    EXPECT_FALSE(FileExists("C:\\lstest\\cf\\A\\B\\file.log"));
    // A file where a folder should be.
    WriteWholeFile("C:\\lstest\\cf\\plain", "");
    EXPECT_FALSE(CreateLogFolders("C:\\lstest\\cf\\plain\\sub\\file.log"));
    // Without a drive that exists nothing can be created; the root is never tried.
    EXPECT_FALSE(CreateLogFolders("Q:\\x\\file.log"));
}

TEST_F(LogFileTest, FileWithASecondHardLinkIsReplacedWhenOpened)
{
    WriteWholeFile(LogPath(), "planted");
    std::string link = "C:\\lstest\\elsewhere-link.txt";
    // The file now has two names. Opening it must give the log path a new file and leave the old
    // content to the other name.
    ASSERT_TRUE(CreateHardLinkA(link.c_str(), LogPath().c_str(), nullptr));
    ASSERT_TRUE(Append("00001,03 ", "fresh\r\n"));
    EXPECT_EQ(ReadWholeFile(LogPath()), "00001,03 fresh\r\n");
    EXPECT_EQ(ReadWholeFile(link), "planted");
    EXPECT_EQ(settings_.fileGeneration, 1);   // a new file was started
}

TEST_F(LogFileTest, HardLinkAddedWhileOpenIsNotWrittenThrough)
{
    ASSERT_TRUE(Append("00001,03 ", "one\r\n"));
    std::string link = "C:\\lstest\\later-link.txt";
    ASSERT_TRUE(CreateHardLinkA(link.c_str(), LogPath().c_str(), nullptr));
    // The link was added after the file had been opened, so a check at opening time alone would
    // miss it and "two" would show up under the link too.
    ASSERT_TRUE(Append("00002,03 ", "two\r\n"));
    EXPECT_EQ(ReadWholeFile(link), "00001,03 one\r\n");
    EXPECT_EQ(ReadWholeFile(LogPath()), "00002,03 two\r\n");
}

TEST_F(LogFileTest, DeleteOnCloseWorksOnAWriteOnlyHandleAndReadersNeedNoDeleteSharing)
{
    WriteWholeFile(LogPath(), "data");
    HANDLE h = CreateFileA(LogPath().c_str(), kLogFileAccess, kLogFileSharing, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A reader that does not share delete (an editor) can still open the log.
    HANDLE reader = CreateFileA(LogPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    // The reader has to be closed before the deletion, since without delete sharing it would block
    // the reopening with DELETE access.
    if (reader != INVALID_HANDLE_VALUE)
        CloseHandle(reader);
    // By handle only (an empty name): the reopened handle carries the DELETE access.
    ASSERT_TRUE(DeleteOrMarkForDelete("", &h));
    // The call also closes the handle and resets the caller's variable, so it must not be closed
    // again here.
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(FileExists(LogPath()));
}

TEST_F(LogFileTest, FileOperationsTable)
{
    EXPECT_FALSE(LogFileExists((folder_ + "\\none.log").c_str()));
    // Only a missing file in an existing folder counts as absent.
    EXPECT_TRUE(LogFileExists("C:\\lstest\\no-such-folder\\none.log"));   // counts as present
    WriteWholeFile(folder_ + "\\victim.log", "x");
    EXPECT_TRUE(LogFileExists((folder_ + "\\victim.log").c_str()));
    EXPECT_TRUE(DeleteViaTempName((folder_ + "\\victim.log").c_str()));
    EXPECT_FALSE(FileExists(folder_ + "\\victim.log"));
    EXPECT_TRUE(DeleteViaTempName((folder_ + "\\victim.log").c_str()));   // already gone
    HANDLE none = INVALID_HANDLE_VALUE;
    // Unlike DeleteViaTempName, which treats a missing file as done, this call fails when it has
    // neither a file nor a handle to work on.
    EXPECT_FALSE(DeleteOrMarkForDelete((folder_ + "\\victim.log").c_str(), &none));
}

TEST_F(LogFileTest, BlockWithWrongMagicOrSizeIsNotUsed)
{
    for (int which = 0; which < 2; ++which) {
        // Both rounds run inside one test, so the block and the storage state are reset by hand to
        // keep the first damage out of the second round.
        SetUp();
        std::string path = LogPath();
        if (which == 0)
            settings_.magic = 0x12345678;
        else
            settings_.size = 1000;
        bool bad = false;
        ASSERT_TRUE(Append("00001,03 ", "x\r\n", &bad));
        EXPECT_TRUE(bad);
        // The default path is written instead and the block is left alone.
        EXPECT_STREQ(settings_.logFilePath, path.c_str());
        EXPECT_EQ(settings_.fileGeneration, 0);
        EXPECT_EQ(settings_.lineCounter, 0);
        EXPECT_FALSE(FileExists(path));
        CloseLogFile();
    }
}

TEST_F(LogFileTest, PathWithoutTerminatorIsReadAsAtMost259Bytes)
{
    std::string prefix = folder_ + "\\";
    // The folder and its backslash take 75 characters here, so 185 letters fill all 260 bytes of
    // the field and leave no room for a terminator.
    std::string full = prefix + std::string(MAX_PATH - prefix.size(), 'n');
    ASSERT_EQ(full.size(), 260u);
    memcpy(settings_.logFilePath, full.data(), 260);
    // None of these bytes is zero, so an unbounded read would run on past the field.
    settings_.fileGeneration = 0x41414141;   // the bytes right after the field
    std::string used = full.substr(0, 259);
    // The own path has to be the shortened text, because that is what storage reads from the block
    // and compares.
    AddOwnLogPath(used.c_str());
    ASSERT_TRUE(Append("00001,03 ", "bounded\r\n"));
    EXPECT_EQ(ReadWholeFile(used), "00001,03 bounded\r\n");
    // Starting the file wrote the path back with a terminator; without one this comparison would
    // run into the generation.
    EXPECT_STREQ(settings_.logFilePath, used.c_str());
}

TEST_F(LogFileTest, SignalEventTakesTheNamespaceOfTheSettings)
{
    // The event is created once and then kept, so one left by an earlier test has to go before the
    // namespace setting can take effect.
    g_logStore.logSignalEvent.reset();
    g_log.globalNames = false;
    ASSERT_NE(GetLogFileHandle(nullptr), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(g_logStore.logSignalEvent);
    HANDLE local = OpenEventA(SYNCHRONIZE, FALSE, VXLOG_SIGNAL_EVENT_LOCAL_NAME);
    EXPECT_NE(local, nullptr);
    if (local)
        CloseHandle(local);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, VXLOG_SIGNAL_EVENT_GLOBAL_NAME), nullptr);
    // Created once: later calls keep the same handle.
    HANDLE first = g_logStore.logSignalEvent.get();
    GetLogFileHandle(nullptr);
    EXPECT_EQ(g_logStore.logSignalEvent.get(), first);
}

} // namespace

namespace {

std::string PeerPath()
{
    return FromBuildPath(VX_LOGSTORE_PEER);
}

// Returns the peer's exit code: 0 for success, 2 to 6 for the step that failed. A result from 1000
// up means that the process did not start, with the Windows error added, and 999 that no exit code
// could be read. After 30 seconds the wait ends even if the peer is still running.
DWORD RunPeer(const char* mappingName, const std::string& logPath)
{
    // The log path contains a space and needs the quotes; the mapping name is passed bare and must
    // not contain one.
    std::string command = "\"" + PeerPath() + "\" " + mappingName + " \"" + logPath + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 1000 + GetLastError();
    WaitForSingleObject(pi.hProcess, 30000);
    DWORD code = 999;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// The settings block shared with the peer process, in place of the fixture's own.
class SharedBlock {
public:
    SharedBlock(const char* name, const VXLogSettings& content)
    {
        mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kVXLogSettingsSize, name);
        if (mapping_)
            block_ = static_cast<VXLogSettings*>(
                MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kVXLogSettingsSize));
        if (block_)
            memcpy(block_, &content, sizeof content);
        previous_ = g_log.block;
        g_log.block = block_;
    }
    ~SharedBlock()
    {
        CloseLogFile();
        g_log.block = previous_;
        if (block_)
            UnmapViewOfFile(block_);
        if (mapping_)
            CloseHandle(mapping_);
    }
    VXLogSettings* get() const { return block_; }

private:
    HANDLE mapping_ = nullptr;
    VXLogSettings* block_ = nullptr;
    VXLogSettings* previous_ = nullptr;
};

// Lines of other processes that bring the file to the 1 MB limit: the peer's second
// record then rotates it.
void FillToTheLimit(const std::string& path, std::string* content)
{
    const size_t filler = kMB - content->size();
    const std::string record = "00000,03 " + std::string(filler - 11, 'f') + "\r\n";
    gbx::UniqueFile f(CreateFileA(path.c_str(), FILE_APPEND_DATA, kLogFileSharing, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(f && WriteFile(f.get(), record.data(), static_cast<DWORD>(record.size()), &written, nullptr));
    *content += record;
}

// A process that saw another one start a new file opens it before it waits for the
// mutex, and takes that handle under the mutex only while no process changed the file
// since. Here a real process rotates once more in between: the handle opened before is
// the file that went to the first backup, so it is let go, and the record goes whole
// into the newest file; nothing is written into a file rotated away.
TEST_F(LogFileTest, FileOpenedBeforeTheMutexIsLetGoWhenAnotherRotationCameInBetween)
{
    for (bool rotationInBetween : {false, true}) {
        SCOPED_TRACE(rotationInBetween ? "another rotation in between" : "no change in between");
        SetUp();
        for (const char* suffix : {"", ".1.old", ".2.old"})
            DeleteFileA((LogPath() + suffix).c_str());
        SharedBlock shared("lstest.preopen", settings_);
        ASSERT_NE(shared.get(), nullptr);
        shared.get()->sizeLimit = kMB;
        ASSERT_TRUE(Append("00001,03 ", "before\r\n"));
        std::string first = "00001,03 before\r\n";
        FillToTheLimit(LogPath(), &first);
        ASSERT_EQ(RunPeer("lstest.preopen", LogPath()), 0u);   // rotates: a new file
        std::string second = "00101,03 peer two\r\n";
        first += "00100,03 peer one\r\n";
        ASSERT_EQ(ReadWholeFile(LogPath()), second);

        // This process sees the new file before its next record and opens it.
        LogRecordPreparation preparation;
        PrepareLogRecord(17, &preparation);
        ASSERT_TRUE(g_logStore.preopenedFile);
        std::string third;
        if (rotationInBetween) {
            FillToTheLimit(LogPath(), &second);
            ASSERT_EQ(RunPeer("lstest.preopen", LogPath()), 0u);
            second += "00100,03 peer one\r\n";
            third = "00101,03 peer two\r\n";
        }

        bool bad = false;
        ASSERT_TRUE(AppendLogRecord("00002,03 ", "after\r\n", 7, &bad, &preparation));
        EXPECT_EQ(preparation.adopted, !rotationInBetween);
        EXPECT_EQ(preparation.preopenedDiscarded, rotationInBetween);
        if (rotationInBetween) {
            EXPECT_TRUE(FileHolds(LogPath(), third + "00002,03 after\r\n"));
            EXPECT_TRUE(FileHolds(LogPath() + ".1.old", second));
            EXPECT_TRUE(FileHolds(LogPath() + ".2.old", first));
        } else {
            EXPECT_TRUE(FileHolds(LogPath(), second + "00002,03 after\r\n"));
            EXPECT_TRUE(FileHolds(LogPath() + ".1.old", first));
        }
        EXPECT_EQ(g_logStore.knownGeneration, shared.get()->fileGeneration);
    }
}

TEST_F(LogFileTest, AfterARealProcessRotatedTheNextRecordGoesToTheNewFile)
{
    const char* name = "lstest.settings";
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        kVXLogSettingsSize, name);
    ASSERT_NE(mapping, nullptr);
    auto* shared = static_cast<VXLogSettings*>(
        MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kVXLogSettingsSize));
    ASSERT_NE(shared, nullptr);
    memcpy(shared, &settings_, sizeof settings_);
    g_log.block = shared;

    ASSERT_TRUE(Append("00001,03 ", "before\r\n"));
    std::string rotated = "00001,03 before\r\n";
    shared->sizeLimit = kMB;
    FillToTheLimit(LogPath(), &rotated);   // the peer's second record rotates
    EXPECT_EQ(shared->fileGeneration, 1);   // this process started the file
    ASSERT_EQ(RunPeer(name, LogPath()), 0u);
    EXPECT_EQ(shared->fileGeneration, 3);   // the peer's rotation, then its new file

    ASSERT_TRUE(Append("00002,03 ", "after\r\n"));
    EXPECT_TRUE(FileHolds(LogPath() + ".1.old", rotated + "00100,03 peer one\r\n"));
    EXPECT_EQ(ReadWholeFile(LogPath()), "00101,03 peer two\r\n00002,03 after\r\n");

    CloseLogFile();
    g_log.block = &settings_;
    UnmapViewOfFile(shared);
    CloseHandle(mapping);
}

} // namespace
