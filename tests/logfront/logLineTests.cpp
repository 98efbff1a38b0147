// The exact line format, as the output hook and the log file see it.
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogEntryPoints.h"
#include "access/libs/vxlog/vxLogService/vxConnectionTagLookup.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include <cstring>
#include "logfrontSupport.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <regex>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Compares the lines of the log at two places: as the output hook gets them, collected in
// HookedLines(), and as they stand in the log file. The fixture starts the log, sets the threshold
// to 3 and installs the hook last, so lines from the start are not collected. HeaderTail rebuilds
// the header from g_log and the calling thread, so it fits only lines written on that same thread.
// A test that stops the log to read its file starts it again, because TearDown stops it once more.
class LogLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(VXLogInit());
        // The name belongs to the process and some tests change it. It appears in each header and
        // decides whether a component is printed, so each test starts from the same one.
        VXLogSetModuleName("Unknown Module");
        ASSERT_TRUE(VXLogSetLevel(false, true, 3));
        HookedLines().clear();
        VXLogSetOutputCallback(&CollectingHook);
    }
    void TearDown() override
    {
        VXLogSetOutputCallback(nullptr);
        VXLogUninit();
    }

    // The header after the 23-character time stamp, as every line of this thread has it.
    static std::string HeaderTail(unsigned level, const char* position)
    {
        char text[1024];
        // The thread id is padded with blanks to three characters and the process id with zeros to
        // four; longer ones are printed in full.
        snprintf(text, sizeof text, " %1d %s %s %s p%04d t%-3X %s - ", level, g_log.userName, g_log.imageName,
                 g_log.moduleName, static_cast<int>(GetCurrentProcessId()),
                 static_cast<unsigned>(GetCurrentThreadId()), position);
        return text;
    }
};

TEST_F(LogLine, HeaderFieldsComponentAndLineEnding)
{
    VXLogSetModuleName("my module");
    int n = VXLogWrite(VXLOG_INFO, "C:\\src\\dir\\file.cpp", 42, "Comp", 0, "hello %d", 5);
    ASSERT_EQ(HookedLines().size(), 1u);
    const std::string& line = HookedLines()[0];
    // The return value is the length of the whole line with header and line ending, not of the
    // message alone.
    EXPECT_EQ(n, static_cast<int>(line.size()));
    EXPECT_TRUE(std::regex_match(line.substr(0, 23),
                                 std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3})")))
        << line;
    // Blanks separate the header fields, so a blank inside the module name becomes an underscore.
    // The user name must not contain one either.
    EXPECT_STREQ(g_log.moduleName, "my_module");
    EXPECT_EQ(line.substr(23), HeaderTail(3, "file.cpp:42") + "'Comp' hello 5\r\n");
    EXPECT_EQ(std::string(g_log.imageName), "logfront_tests.exe");
    EXPECT_EQ(std::string(g_log.userName).find(' '), std::string::npos);
}

TEST_F(LogLine, OptionalFields)
{
    struct Case {
        const char* sourceFile;
        const char* component;
        unsigned connectionId;
        const char* expectedTail;   // after the header, before the message
        const char* position;
    } cases[] = {
        {"plain.cpp", nullptr, 0, "", "plain.cpp:7"},
        {"a\\b.cpp", "Unknown_Module", 0, "", "b.cpp:7"},        // equal to the module name
        {"a\\b.cpp", "unknown_module", 0, "'unknown_module' ", "b.cpp:7"},
        {"a\\b.cpp", "X", 12345, "'X' ", "b.cpp:7"},              // an id without a tag
        // A program built on a Linux host: its compiler writes slashes into __FILE__.
        {"/home/dev/src/mytool.cpp", nullptr, 0, "", "mytool.cpp:7"},
        {"C:\\src/sub\\back.cpp", nullptr, 0, "", "back.cpp:7"},      // the last separator counts
        {"C:\\src\\sub/slash.cpp", nullptr, 0, "", "slash.cpp:7"},
    };
    for (const Case& c : cases) {
        HookedLines().clear();
        int n = VXLogWrite(VXLOG_ERROR, c.sourceFile, 7, c.component, c.connectionId, "m");
        ASSERT_EQ(HookedLines().size(), 1u) << c.sourceFile;
        EXPECT_EQ(HookedLines()[0].substr(23), HeaderTail(1, c.position) + c.expectedTail + "m\r\n");
        EXPECT_EQ(n, static_cast<int>(HookedLines()[0].size()));
    }
}

TEST_F(LogLine, RefusalsStoreNothingAndCallNoHook)
{
    EXPECT_EQ(VXLogWrite(VXLOG_INFO, nullptr, 1, nullptr, 0, "no source"), 0);
    EXPECT_EQ(VXLogWrite(VXLOG_VERBOSE, "f.cpp", 1, nullptr, 0, "above the threshold"), 0);
    EXPECT_FALSE(VXLogIsLevelEnabled(VXLOG_VERBOSE));
    EXPECT_TRUE(VXLogIsLevelEnabled(VXLOG_INFO));
    std::string component(4000, 'c');
    // The component is not cut to fit as a message would be; the whole line is refused.
    EXPECT_EQ(VXLogWrite(VXLOG_INFO, "f.cpp", 1, component.c_str(), 0, "x"), 0);
    EXPECT_TRUE(HookedLines().empty());
    // Level 0 passes whatever the threshold.
    ASSERT_TRUE(VXLogSetLevel(false, true, 0));
    EXPECT_GT(VXLogWrite(VXLOG_PANIC, "f.cpp", 1, nullptr, 0, "panic"), 0);
    // The threshold is now 0 and an error has level 1, so it is dropped.
    EXPECT_EQ(VXLogWrite(VXLOG_ERROR, "f.cpp", 1, nullptr, 0, "error"), 0);
    EXPECT_EQ(HookedLines().size(), 1u);
}

TEST_F(LogLine, LongMessageIsCutTo4038)
{
    std::string message(6000, 'm');
    int n = VXLogWrite(VXLOG_INFO, "f.cpp", 1, "Comp", 0, "%s", message.c_str());
    // The limit covers the header as well, so the number of message characters that remain depends
    // on the names in it. The total does not: 4036 characters and the two of the line ending.
    EXPECT_EQ(n, 4038);
    ASSERT_EQ(HookedLines().size(), 1u);
    EXPECT_EQ(HookedLines()[0].size(), 4038u);
    // The last eight characters: six of the message and the line ending, which survives the cut.
    EXPECT_EQ(HookedLines()[0].substr(4030), "mmmmmm\r\n");
}

TEST_F(LogLine, RecordHeaderCarriesLengthAndFieldCount)
{
    char path[260] = {};
    ASSERT_TRUE(VXLogGetLogPath(path, sizeof path));
    int plain = VXLogWrite(VXLOG_INFO, "f.cpp", 1, nullptr, 0, "record-plain");
    int withComponent = VXLogWrite(VXLOG_INFO, "f.cpp", 1, "Comp", 0, "record-comp");
    ASSERT_GT(plain, 0);
    ASSERT_GT(withComponent, 0);
    // The log is stopped before its file is read, so that both lines are in it.
    ASSERT_TRUE(VXLogUninit());
    std::string file = ReadWholeFile(path);
    char expected[64];
    snprintf(expected, sizeof expected, "%05d,08 ", plain);
    // The hooked line carries its time, process and thread, so the search does not stop at a line
    // from an earlier run.
    size_t at = file.find(HookedLines()[0]);
    ASSERT_NE(at, std::string::npos);
    // The record header stands directly before the line in the file and is not part of what the
    // hook sees. Five digits, a comma, two digits and a blank make 9 characters.
    EXPECT_EQ(file.substr(at - 9, 9), expected);
    snprintf(expected, sizeof expected, "%05d,09 ", withComponent);
    at = file.find(HookedLines()[1]);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(file.substr(at - 9, 9), expected);
    ASSERT_TRUE(VXLogInit());
}

// Knows one tag only: id 5 gives "office vpn", and other ids leave an empty text and return false.
bool TagForFive(unsigned connectionId, char* destination, size_t capacity)
{
    destination[0] = '\0';
    if (connectionId != 5)
        return false;
    snprintf(destination, capacity, "office vpn");
    return true;
}

TEST_F(LogLine, ConnectionTagField)
{
    gbx::SeamOverride tags(g_logTagCalls.copyConnectionTag, &TagForFive);
    char path[260] = {};
    ASSERT_TRUE(VXLogGetLogPath(path, sizeof path));
    int withTag = VXLogWrite(VXLOG_INFO, "f.cpp", 3, "Comp", 5, "tagged");
    // An id the lookup does not know adds no field, so this line looks like one without an id and
    // counts 8.
    int unknownId = VXLogWrite(VXLOG_INFO, "f.cpp", 3, nullptr, 6, "untagged");
    ASSERT_EQ(HookedLines().size(), 2u);
    EXPECT_EQ(HookedLines()[0].substr(23), HeaderTail(3, "f.cpp:3") + "'office vpn' 'Comp' tagged\r\n");
    EXPECT_EQ(HookedLines()[1].substr(23), HeaderTail(3, "f.cpp:3") + "untagged\r\n");
    ASSERT_TRUE(VXLogUninit());
    std::string file = ReadWholeFile(path);
    char expected[64];
    // The tag comes before the component and each is a field of its own: 8 + 2 = 10. The header
    // and the whole line are searched for together, which also proves that they are adjacent.
    snprintf(expected, sizeof expected, "%05d,10 %s", withTag, HookedLines()[0].c_str());
    EXPECT_NE(file.find(expected), std::string::npos);
    snprintf(expected, sizeof expected, "%05d,08 ", unknownId);
    EXPECT_NE(file.find(expected + HookedLines()[1]), std::string::npos);
    ASSERT_TRUE(VXLogInit());
}

TEST_F(LogLine, HexDumpOfTwentyBytes)
{
    // The percent sign at offset 10 shows that the data is not taken for a format: it comes out as
    // 25 among the bytes and as a dot in the text column.
    const char data[] = "0123456789%bcdefABCD";
    VXLogHexDump(VXLOG_INFO, "Dump", data, 20);
    // A row holds 16 bytes, so 20 bytes give two rows; the second starts at offset 0010, which is
    // 16 in hexadecimal.
    ASSERT_EQ(HookedLines().size(), 2u);
    std::string prefix = HeaderTail(3, "<>:0") + "'Dump' ";
    EXPECT_EQ(HookedLines()[0].substr(23),
              prefix + "0000  30 31 32 33 34 35 36 37:38 39 25 62 63 64 65 66  0123456789.bcdef\r\n");
    // The short row is filled up so that its text stays in the same column: 12 absent bytes at
    // three characters each are 36, and the two blanks before the text make 38.
    EXPECT_EQ(HookedLines()[1].substr(23),
              prefix + "0010  41 42 43 44" + std::string(1 + 12 * 3 + 1, ' ') + "ABCD\r\n");
    HookedLines().clear();
    // Zero bytes give no row at all, not an empty one.
    VXLogHexDump(VXLOG_INFO, "Dump", data, 0);
    VXLogHexDump(VXLOG_VERBOSE, "Dump", data, 20);
    EXPECT_TRUE(HookedLines().empty());
}

TEST_F(LogLine, LevelNameCall)
{
    // Unknown names are logged at level 5, so the fixture's threshold of 3 would drop those lines.
    ASSERT_TRUE(VXLogSetLevel(false, true, 9));
    struct Case {
        // Case does not matter, "error" and "ERROR" are the same, but the rest must match exactly.
        // Null and unknown names give level 5. One literal below is split after \xad because the F
        // that follows would be read as part of the hexadecimal number.
        const char* name;
        char level;
    } cases[] = {{"PANIC", '0'}, {"error", '1'}, {"warning", '2'}, {"Info", '3'}, {"VERBOSE", '4'}, {"other", '5'},
                 {nullptr, '5'},
                 // Near misses: a soft hyphen or a trailing blank makes another name.
                 {"IN\xad" "FO", '5'}, {"VERBOSE\xad", '5'}, {"ERROR ", '5'}, {"PANI", '5'}};
    for (const Case& c : cases) {
        HookedLines().clear();
        EXPECT_GT(VXLogWriteByLevelName("Comp", c.name, 77, "by %s", "name"), 0);
        ASSERT_EQ(HookedLines().size(), 1u);
        const std::string& line = HookedLines()[0];
        // The time stamp takes 23 characters and a blank follows, so the level digit is at index
        // 24.
        EXPECT_EQ(line[24], c.level) << (c.name ? c.name : "(null)");
        char tail[64];
        // This call has no source position; the id is printed in its place.
        snprintf(tail, sizeof tail, " t%-3X id:77 - 'Comp' by name\r\n", static_cast<unsigned>(GetCurrentThreadId()));
        EXPECT_NE(line.find(tail), std::string::npos) << line;
    }
    // No comparison with the module name: an equal component is printed.
    HookedLines().clear();
    VXLogWriteByLevelName("Unknown_Module", "INFO", 0, "x");
    ASSERT_EQ(HookedLines().size(), 1u);
    EXPECT_NE(HookedLines()[0].find("id:0 - 'Unknown_Module' x\r\n"), std::string::npos);
}

// The helpers and their entry points behave alike.
TEST_F(LogLine, FormattingHelpers)
{
    typedef int (*Formatter)(char*, size_t, const char*, ...);
    struct Pair {
        Formatter legacy;
        Formatter checked;
    } pairs[] = {{&VXLogFormat, &VXLogFormatChecked}, {&VXLog_Format, &VXLog_FormatChecked}};
    for (const Pair& p : pairs) {
        char buffer[8];
        // The filler makes a write past the given capacity visible: with a capacity of 4 the fifth
        // character must still be 'z'.
        memset(buffer, 'z', sizeof buffer);
        EXPECT_EQ(p.legacy(buffer, 4, "%s", "abcdef"), -1);
        EXPECT_EQ(std::string(buffer, 5), "abcdz");   // filled to the capacity, not terminated
        EXPECT_EQ(p.legacy(buffer, sizeof buffer, "%d", 42), 2);
        EXPECT_STREQ(buffer, "42");
        EXPECT_EQ(p.checked(buffer, 4, "%s", "abcdef"), -1);
        // Three characters and the terminating zero fill the four exactly; the longer text in the
        // check before gives -1.
        EXPECT_EQ(p.checked(buffer, 4, "%s", "abc"), 3);
        EXPECT_STREQ(buffer, "abc");
    }
}

TEST_F(LogLine, EntryPointsForwardTheLogCalls)
{
    EXPECT_TRUE(VXLog_IsLevelEnabled(VXLOG_INFO));
    EXPECT_FALSE(VXLog_IsLevelEnabled(VXLOG_VERBOSE));
    int n = VXLog_Write(VXLOG_INFO, "e.cpp", 9, "Comp", 0, "via %s", "entry");
    ASSERT_EQ(HookedLines().size(), 1u);
    EXPECT_EQ(n, static_cast<int>(HookedLines()[0].size()));
    EXPECT_EQ(HookedLines()[0].substr(23), HeaderTail(3, "e.cpp:9") + "'Comp' via entry\r\n");
    EXPECT_GT(VXLog_WriteByLevelName("Comp", "error", 0, "by %s", "name"), 0);
    ASSERT_EQ(HookedLines().size(), 2u);
    EXPECT_EQ(HookedLines()[1][24], '1');
}

// Storing a line makes system calls that change the thread's last error; the hook here
// stands in for them. The failure helpers leave the error of the failed call in place.
int ErrorChangingHook(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char line[4096];
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished line goes in as an argument, because a percent sign in it would be interpreted
    // if it were the format.
    CollectingHook("%s", line);
    // Set as the last step, so that no later call in the hook can replace the value.
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
}

// The VXLOG_FAIL call must stay four lines below this one, or the 4 has to change with it; a line
// inserted in between breaks the position check. The macro also ends the function, which returns
// its first argument, 7.
const int kFailLine = __LINE__ + 4;
int FailAfterDeniedCall()
{
    SetLastError(ERROR_ACCESS_DENIED);
    VXLOG_FAIL(7, VXLOG_ERROR, "Comp", "denied %d", 5);
}

TEST_F(LogLine, FailureLinesKeepTheThreadsLastError)
{
    VXLogSetOutputCallback(&ErrorChangingHook);
    SetLastError(ERROR_ACCESS_DENIED);
    VXLogWrite(VXLOG_INFO, "f.cpp", 1, "Comp", 0, "plain");
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "a plain line changes the last error";

    SetLastError(ERROR_ACCESS_DENIED);
    int n = VXLogWriteKeepingError(VXLOG_INFO, "f.cpp", 2, "Comp", "kept %d", 5);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_EQ(HookedLines().size(), 2u);
    EXPECT_EQ(HookedLines()[1].substr(23), HeaderTail(3, "f.cpp:2") + "'Comp' kept 5\r\n");
    EXPECT_EQ(n, static_cast<int>(HookedLines()[1].size()));

    EXPECT_EQ(FailAfterDeniedCall(), 7);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_EQ(HookedLines().size(), 3u);
    // The line names the caller's position: the file as the compiler names it, after
    // its last backslash or slash.
    std::string file = __FILE__;
    std::string position = file.substr(file.find_last_of("\\/") + 1) + ":" + std::to_string(kFailLine);
    EXPECT_EQ(HookedLines()[2].substr(23), HeaderTail(1, position.c_str()) + "'Comp' denied 5\r\n");
}

// The hook sees the finished line before the settings mutex is asked for; a line whose
// mutex cannot be taken is not stored and the call returns 0.
TEST_F(LogLine, HookSeesTheLineWhenTheMutexCannotBeTaken)
{
    HANDLE broken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(broken);                       // a closed handle: the wait fails at once
    HANDLE mutex = g_log.settingsMutex.exchange(broken);
    int n = VXLogWrite(VXLOG_INFO, "f.cpp", 1, nullptr, 0, "unlocked");
    // The real mutex goes back before the first check, since a failed ASSERT leaves the test at
    // once and TearDown still needs it.
    g_log.settingsMutex.exchange(mutex);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(HookedLines().size(), 1u);
    EXPECT_EQ(HookedLines()[0].substr(23), HeaderTail(3, "f.cpp:1") + "unlocked\r\n");
}

// Several threads of one process find the log path unusable at about the same time:
// one of them clears the block and starts the log again, the others go on logging.
TEST_F(LogLine, ConcurrentUnusablePathsRestartTheLogOnce)
{
    // The hook is taken out before the writers start, so that six threads do not append to one
    // list.
    VXLogSetOutputCallback(nullptr);
    // A second view of the block, independent of the one in g_log. The restart may release and
    // replace g_log.block while the writers run, but this pointer stays valid until it is unmapped
    // below.
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, VXLOG_SETTINGS_BLOCK_GLOBAL);
    ASSERT_NE(mapping, nullptr);
    auto* foreign = static_cast<VXLogSettings*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kVXLogSettingsSize));
    ASSERT_NE(foreign, nullptr);
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 6; ++t)
        writers.emplace_back([&] {
            while (!done.load())
                VXLogWrite(VXLOG_ERROR, "f.cpp", 1, nullptr, 0, "racing the restart");
        });
    for (int round = 0; round < 40; ++round) {
        // The path is overwritten behind the log's back, without its mutex. A restart sets a
        // usable path again, so each round has to spoil it anew, and the pause gives the writers
        // time to notice.
        strcpy(foreign->logFilePath, "C:\\windows\\VorlaClient.log");
        Sleep(10);
    }
    done = true;
    // The threads must have ended before g_log is read, or a restart could still be under way.
    for (std::thread& t : writers)
        t.join();
    // The log ends up started on the global block, with the level it had.
    EXPECT_EQ(g_log.started, 1);
    EXPECT_TRUE(g_log.globalNames);
    ASSERT_NE(g_log.block, nullptr);
    EXPECT_EQ(static_cast<DWORD>(g_log.block->magic), kVXLogSettingsMagic);
    // Read through the second view: the threshold set by the fixture has survived the restarts.
    EXPECT_EQ(foreign->level, 3);
    EXPECT_TRUE(VXLogIsLevelEnabled(VXLOG_INFO));
    // Once the path is usable again, lines are stored.
    strcpy(foreign->logFilePath, "C:\\users\\Public\\Vorla Zidade\\Logging\\VorlaClient.log");
    // A line that is not stored returns 0, so a positive result shows that the log accepts lines
    // again.
    EXPECT_GT(VXLogWrite(VXLOG_ERROR, "f.cpp", 1, nullptr, 0, "after the race"), 0);
    EXPECT_TRUE(VXLogFlush());
    UnmapViewOfFile(foreign);
    CloseHandle(mapping);
}

// A thread may have read the block's address for its level test just before another
// thread restarts the log: the block it reads through stays mapped.
TEST_F(LogLine, ABlockReadBeforeARestartStaysMapped)
{
    VXLogSetOutputCallback(nullptr);
    VXLogSettings* before = g_log.block;
    ASSERT_NE(before, nullptr);
    strcpy(before->logFilePath, "C:\\windows\\VorlaClient.log");
    EXPECT_EQ(VXLogWrite(VXLOG_ERROR, "f.cpp", 1, nullptr, 0, "restarts the log"), 0);
    ASSERT_NE(g_log.block, nullptr);
    // Had the old view been unmapped, the new one would have been free to take its place.
    EXPECT_NE(g_log.block, before);
    MEMORY_BASIC_INFORMATION region = {};
    ASSERT_NE(VirtualQuery(before, &region, sizeof region), 0u);
    EXPECT_EQ(region.State, static_cast<DWORD>(MEM_COMMIT));
    EXPECT_STREQ(g_log.block->logFilePath, "C:\\users\\Public\\Vorla Zidade\\Logging\\VorlaClient.log");
}

} // namespace
