// Real crashes of a child program of the shared log: what the crash left in the log, in
// the dump file and in the marks of the crash callbacks.
#include "crashSupport.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>

namespace {

constexpr DWORD kAccessViolation = 0xC0000005;
constexpr DWORD kAbortCode = 0x40000015;
constexpr DWORD kBreakpoint = 0x80000003;
// What Wine's FatalAppExitA ends the process with when no window can be shown.
constexpr DWORD kFatalAppExitCode = 1;
// msvcrt's abort() after the SIGABRT handler has returned.
constexpr DWORD kAbortExitCode = 3;

// This process holds the shared log buffer (only a process in service mode creates it),
// so the children's lines wait in the buffer until something flushes it.
struct SharedLog : ::testing::Environment {
    // Service mode has to be enabled before VXLogInit, which is when the shared buffer is set up.
    // As a global environment this runs before the first test starts a child.
    void SetUp() override
    {
        VXLogEnableServiceMode();
        ASSERT_TRUE(VXLogInit());
    }
};
::testing::Environment* const g_sharedLog = ::testing::AddGlobalTestEnvironment(new SharedLog);

// Gives eight upper-case digits with leading zeros, so 80 becomes "0x00000050". The fixed width of
// ten characters is relied on where the post-mortem filter's address is checked.
std::string Hex(DWORD value)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// An address as the log writes it: all the digits of this build's pointers.
std::string AddressHex(ULONG64 address)
{
    char text[24];
    snprintf(text, sizeof text, "0x%0*llX", static_cast<int>(2 * sizeof(void*)),
             static_cast<unsigned long long>(address));
    return text;
}

// Text without leading digits gives 0, which is no valid thread id, so a missing number shows up
// as a mismatch.
DWORD ReadNumber(const std::string& path)
{
    return static_cast<DWORD>(strtoul(ReadWholeFile(path).c_str(), nullptr, 10));
}

// A child's log line after its time stamp.
std::string ChildLine(unsigned level, DWORD processId, DWORD threadId, const char* position, const std::string& rest)
{
    char head[512];
    // The text must match the log byte for byte. Process 52 and thread 0x1A give " p0052 t1A  ":
    // the process id is padded with zeros to four digits, the thread id with blanks to three.
    snprintf(head, sizeof head, " %1d %s crash_child.exe crash_child p%04d t%-3X %s - ", level, g_log.userName,
             static_cast<int>(processId), static_cast<unsigned>(threadId), position);
    return head + rest + "\r\n";
}

// Joins file and line as the log does; callers pass the VX_LINE constants, so the expected numbers
// are not repeated in the tests.
std::string Position(const char* file, int line)
{
    return std::string(file) + ":" + std::to_string(line);
}

// Picks the lines of one child from a log that many children share. The blanks around the id keep
// process 52 from matching process 520.
std::vector<std::string> ChildLines(DWORD processId, const std::string& text)
{
    char pid[16];
    snprintf(pid, sizeof pid, " p%04d ", static_cast<int>(processId));
    std::vector<std::string> found;
    for (const std::string& line : LinesContaining(text))
        if (line.find(pid) != std::string::npos)
            found.push_back(line.substr(23));
    return found;
}

class ChildCrash : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before the test as well as after it, so that values left by an interrupted run
        // cannot affect this one.
        DeleteCrashValues();
        work_ = FreshWorkFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { DeleteCrashValues(); }

    std::string DumpIn(const std::string& folder, const std::string& base) const
    {
        // The requested name gets the process id worked in: "crash.dmp" asked for by process 1234
        // ends up as "crash.exe.1234.dmp". The result is meaningful once Run has filled run_.
        return folder + "\\" + base + ".exe." + std::to_string(run_.processId) + ".dmp";
    }
    bool Marked(int callback) const { return FileExists(work_ + "\\callback" + std::to_string(callback) + ".mark"); }
    DWORD MainThread() const { return ReadNumber(work_ + "\\thread.txt"); }
    std::vector<std::string> DumpsInWork() const { return FolderEntries(work_, "*.dmp"); }
    std::string LogFolder() const
    {
        // The log path of this process serves for the child too, because both write to the same
        // log.
        char path[MAX_PATH] = {};
        VXLogGetLogPath(path, sizeof path);
        return FolderOf(path);
    }

    void Run(const char* mode, const std::string& dumpName, BeforeResume before = nullptr, void* context = nullptr)
    {
        run_ = RunChild(mode, work_, dumpName, before, context);
        ASSERT_NE(run_.processId, 0u) << "the child did not start, error " << run_.startError;
        ASSERT_TRUE(run_.ended) << "the child did not end";
    }

    void ExpectBufferedLinesFlushed()
    {
        // Matches the three lines the child writes before it crashes. Requiring exactly one of
        // each catches lines flushed twice as well as lines lost.
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(ChildLines(run_.processId, "buffered line " + std::to_string(i) + " before").size(), 1u)
                << "line " << i;
    }

    // One dump, named as asked, holding the crash; the unhandled-exception line names
    // the same code and address.
    DumpContent ExpectOneDump(const std::string& path, DWORD code, DWORD thread)
    {
        std::vector<std::string> dumps = FolderEntries(FolderOf(path), "*.dmp");
        // Compares the whole folder listing, so a second dump or one under a different name fails
        // as well.
        EXPECT_EQ(dumps, std::vector<std::string>{path.substr(path.find_last_of('\\') + 1)});
        DumpContent dump = ReadDump(path);
        EXPECT_TRUE(dump.readable);
        EXPECT_EQ(dump.exceptionCode, code);
        EXPECT_EQ(dump.threadId, thread);
        return dump;
    }

    std::string work_;
    // Result of the latest Run; a test that starts several children sees the last one here.
    ChildRun run_;
};

} // namespace

TEST_F(ChildCrash, AccessViolationLogsFlushesDumpsAndRunsTheCallbacks)
{
    SKIP_UNLESS_ACCESS_VIOLATIONS_ARE_REPORTED();
    Run("av", work_ + "\\crash.dmp");
    EXPECT_EQ(run_.exitCode, kFatalAppExitCode);
    std::string path = DumpIn(work_, "crash");
    DumpContent dump = ExpectOneDump(path, kAccessViolation, MainThread());
    EXPECT_TRUE(dump.hasMemoryList);
    EXPECT_FALSE(dump.hasMemory64List);   // MiniDumpNormal

    EXPECT_EQ(ChildLines(run_.processId, "Unhandled exception"),
              std::vector<std::string>{ChildLine(0, run_.processId, MainThread(),
                                                 Position("vxCrashFilter.cpp", VX_LINE_TOP_LEVEL).c_str(),
                                                 "'TopLevelFilter' Unhandled exception - " + Hex(kAccessViolation) +
                                                     " at " + AddressHex(dump.exceptionAddress))});
    ExpectBufferedLinesFlushed();
    EXPECT_TRUE(Marked(0));
    EXPECT_TRUE(Marked(1));
}

TEST_F(ChildCrash, AbortLogsTheSignalAndDumpsTheAbort)
{
    Run("abort", work_ + "\\crash.dmp");
    EXPECT_EQ(run_.exitCode, kFatalAppExitCode);
    ExpectOneDump(DumpIn(work_, "crash"), kAbortCode, MainThread());
    // 22 is SIGABRT in the Windows C runtime. The process nevertheless ends with the same code as
    // after an access violation, because the dump path is shared.
    EXPECT_EQ(ChildLines(run_.processId, "Signal - "),
              std::vector<std::string>{ChildLine(0, run_.processId, MainThread(),
                                                 Position("vxCrashFilter.cpp", VX_LINE_SIGNAL).c_str(),
                                                 "'VXSignalHandler' Signal - 22")});
    ExpectBufferedLinesFlushed();
    EXPECT_TRUE(Marked(0));
    EXPECT_TRUE(Marked(1));
}

TEST_F(ChildCrash, ASecondThreadCrashingMeanwhileDoesNotEndTheFirstsDump)
{
    SKIP_UNLESS_ACCESS_VIOLATIONS_ARE_REPORTED();
    Run("second-thread", work_ + "\\crash.dmp");
    // The first callback let the second thread crash and waited; the second callback
    // still ran and the dump was finished.
    ASSERT_TRUE(FileExists(work_ + "\\second-thread.txt"));
    EXPECT_EQ(run_.exitCode, kFatalAppExitCode);
    ExpectOneDump(DumpIn(work_, "crash"), kAccessViolation, MainThread());
    EXPECT_TRUE(Marked(0));
    EXPECT_TRUE(Marked(1));
    EXPECT_EQ(ChildLines(run_.processId, "Unhandled exception").size(), 1u);
}

TEST_F(ChildCrash, ACallbackThatRaisesEndsTheCallbacksOnly)
{
    SKIP_UNLESS_ACCESS_VIOLATIONS_ARE_REPORTED();
    Run("callback-raises", work_ + "\\crash.dmp");
    EXPECT_EQ(run_.exitCode, kFatalAppExitCode);
    ExpectOneDump(DumpIn(work_, "crash"), kAccessViolation, MainThread());
    EXPECT_TRUE(Marked(0));
    EXPECT_FALSE(Marked(1));
}

TEST_F(ChildCrash, DefaultNameIsBesideTheExecutable)
{
    SKIP_UNLESS_ACCESS_VIOLATIONS_ARE_REPORTED();
    Run("av", "");
    std::string path = DumpIn(ExecutableFolder(), "crash_child");
    DumpContent dump = ReadDump(path);
    DeleteFileA(path.c_str());
    EXPECT_TRUE(dump.readable);
    EXPECT_EQ(dump.exceptionCode, kAccessViolation);
    EXPECT_TRUE(DumpsInWork().empty());
}

TEST_F(ChildCrash, UnwritableDumpFolderFallsBackToTheLogFolder)
{
    SKIP_UNLESS_ACCESS_VIOLATIONS_ARE_REPORTED();
    Run("av", work_ + "\\missing\\fallback.dmp");
    EXPECT_EQ(run_.exitCode, kFatalAppExitCode);
    std::string path = DumpIn(LogFolder(), "fallback");
    DumpContent dump = ReadDump(path);
    DeleteFileA(path.c_str());
    EXPECT_TRUE(dump.readable);
    EXPECT_EQ(dump.exceptionCode, kAccessViolation);
    EXPECT_TRUE(Marked(1));
}

namespace {
void PlantLink(DWORD processId, void* context)
{
    const std::string& work = *static_cast<std::string*>(context);
    // Must build the same name as DumpIn does for "crash", otherwise the link would not be in the
    // dump's way.
    std::string dump = work + "\\crash.exe." + std::to_string(processId) + ".dmp";
    CreateHardLinkA(dump.c_str(), (work + "\\victim.txt").c_str(), nullptr);
}
} // namespace

TEST_F(ChildCrash, DumpIsNotWrittenThroughAPlantedHardLink)
{
    SKIP_UNLESS_ACCESS_VIOLATIONS_ARE_REPORTED();
    WriteWholeFile(work_ + "\\victim.txt", "victim");
    Run("av", work_ + "\\crash.dmp", PlantLink, &work_);
    std::string path = DumpIn(work_, "crash");
    EXPECT_EQ(ReadWholeFile(work_ + "\\victim.txt"), "victim");
    EXPECT_EQ(LinkCount(work_ + "\\victim.txt"), 1u);
    EXPECT_EQ(LinkCount(path), 1u);
    ExpectOneDump(path, kAccessViolation, MainThread());
}

namespace {
// A folder at the fallback name: the dump can be created neither where it is named nor
// in the log folder.
void BlockFallback(DWORD processId, void* context)
{
    const std::string& logFolder = *static_cast<std::string*>(context);
    // The base name has to be the "blocked" that the test asks for, since the fallback keeps it.
    CreateDirectoryA((logFolder + "\\blocked.exe." + std::to_string(processId) + ".dmp").c_str(), nullptr);
}
} // namespace

TEST_F(ChildCrash, AFailedDumpIsLoggedAndTheCrashLeftToTheSystem)
{
    SKIP_UNLESS_ACCESS_VIOLATIONS_ARE_REPORTED();
    std::string logFolder = LogFolder();
    Run("av", work_ + "\\missing\\blocked.dmp", BlockFallback, &logFolder);
    RemoveDirectoryA((logFolder + "\\blocked.exe." + std::to_string(run_.processId) + ".dmp").c_str());
    EXPECT_EQ(run_.exitCode, kAccessViolation);
    EXPECT_TRUE(FolderEntries(logFolder, "*.dmp").empty());
    EXPECT_EQ(ChildLines(run_.processId, "Debug information was not"),
              std::vector<std::string>{ChildLine(0, run_.processId, MainThread(),
                                                 Position("vxCrashFilter.cpp", VX_LINE_FAILED_DUMP).c_str(),
                                                 "'TopLevelFilter' crash_child.exe has exited unexpectedly. Debug "
                                                 "information was not able to be saved, error 0x00000050")});
    EXPECT_TRUE(Marked(0));
    EXPECT_TRUE(Marked(1));
}

TEST_F(ChildCrash, DumpTypeFollowsTheRegistry)
{
    struct Case {
        const char* label;
        bool memoryDump;
        int typeKind;   // 0 none, 1 REG_DWORD, 2 REG_SZ
        DWORD type;
        bool fullMemory;
    };
    // EnableMemoryDump alone gives full memory, but a CrashDumpType number overrides it, even when
    // it is 0. Stored as text the type is ignored: "2" would mean full memory if it counted, yet a
    // normal dump is expected.
    const Case cases[] = {
        {"EnableMemoryDump", true, 0, 0, true},
        {"CrashDumpType 0 over EnableMemoryDump", true, 1, 0, false},
        {"CrashDumpType as text", false, 2, 0, false},
    };
    ULONG64 normalSize = 0, fullSize = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each round starts from an empty set of values; otherwise EnableMemoryDump from an
        // earlier case would leak into the text case.
        DeleteCrashValues();
        if (c.memoryDump)
            SetCrashValueDword("EnableMemoryDump", 1);
        if (c.typeKind == 1)
            SetCrashValueDword("CrashDumpType", c.type);
        if (c.typeKind == 2)
            SetCrashValueText("CrashDumpType", "2");
        Run("av", work_ + "\\crash.dmp");
        std::string path = DumpIn(work_, "crash");
        DumpContent dump = ReadDump(path);
        DeleteFileA(path.c_str());
        EXPECT_TRUE(dump.readable);
        // A full-memory minidump keeps its memory in the 64-bit list, which a normal one does not
        // have.
        EXPECT_EQ(dump.hasMemory64List, c.fullMemory);
        (c.fullMemory ? fullSize : normalSize) = dump.size;
    }
    // Guards against a dump that has the stream but little in it. Should either kind of case be
    // missing its dump, the readable check above has already failed.
    EXPECT_GT(fullSize, 4 * normalSize);
}

TEST_F(ChildCrash, DisableCrashDumpInstallsNothingNotEvenThePostMortemFilter)
{
    // The value is 0 on purpose: its presence disables the dumps, whatever number it holds.
    SetCrashValueDword("DisableCrashDump", 0);
    Run("disabled", work_ + "\\crash.dmp");
    EXPECT_TRUE(DumpsInWork().empty());
    EXPECT_TRUE(ChildLines(run_.processId, "Unhandled exception").empty());
    EXPECT_FALSE(Marked(0));
    // Nothing flushed the buffer: the lines are still in it, and reach the file now.
    EXPECT_TRUE(ChildLines(run_.processId, "buffered line 1 before").empty());
    // Flushing from this process writes out the dead child's lines, because the buffer is shared
    // and outlives the child.
    ASSERT_TRUE(VXLogFlush());
    ExpectBufferedLinesFlushed();
}

TEST_F(ChildCrash, PostMortemFilterFlushesAndLeavesTheCrashToTheSystem)
{
    SKIP_UNLESS_ACCESS_VIOLATIONS_ARE_REPORTED();
    Run("vorla", work_ + "\\crash.dmp");
    EXPECT_TRUE(DumpsInWork().empty());
    ExpectBufferedLinesFlushed();
    std::vector<std::string> unhandled = ChildLines(run_.processId, "Unhandled exception");
    ASSERT_EQ(unhandled.size(), 1u);
    std::string expected = ChildLine(3, run_.processId, MainThread(),
                                     Position("vxWinPostMortem.cpp", VX_LINE_VORLA_UNHANDLED).c_str(),
                                     "'VorlaTopLevelFilter' Unhandled exception - " + Hex(kAccessViolation) +
                                         " at " + AddressHex(0));
    // The address is the child's own; everything else is compared whole.
    const size_t digits = 2 * sizeof(void*);
    ASSERT_EQ(unhandled[0].size(), expected.size());
    EXPECT_EQ(unhandled[0].substr(0, expected.size() - digits - 4), expected.substr(0, expected.size() - digits - 4));
    EXPECT_EQ(unhandled[0].find_first_not_of("0123456789ABCDEF", expected.size() - digits - 2), expected.size() - 2);

    // The second line came after the flush and waits in the buffer.
    ASSERT_TRUE(VXLogFlush());
    EXPECT_EQ(ChildLines(run_.processId, "Using WER"),
              std::vector<std::string>{ChildLine(3, run_.processId, MainThread(),
                                                 Position("vxWinPostMortem.cpp", VX_LINE_VORLA_WER).c_str(),
                                                 "'VorlaTopLevelFilter' Using WER to generate crash dump for newer "
                                                 "OS version")});
}

TEST_F(ChildCrash, SigabrtInServiceModeFlushesAndWritesNoDump)
{
    Run("service-abort", work_ + "\\crash.dmp");
    EXPECT_EQ(run_.exitCode, kAbortExitCode);
    EXPECT_TRUE(DumpsInWork().empty());
    // The log folder is the fallback place for dumps, so it is checked too.
    EXPECT_TRUE(FolderEntries(LogFolder(), "*.dmp").empty());
    EXPECT_EQ(ChildLines(run_.processId, "Signal - ").size(), 1u);
    ExpectBufferedLinesFlushed();
    // No dump, so no callbacks either: they run with the dump.
    EXPECT_FALSE(Marked(0));
}

// The crashes below are breakpoints, which every platform reports as themselves.

// Another user's process wrote the bare fallback name into the shared settings: the dump
// that cannot be created where it is named goes into the product's default log folder,
// which this process derives itself, not into its current folder.
TEST_F(ChildCrash, APlantedFallbackNameDoesNotSendTheDumpIntoTheCurrentFolder)
{
    const std::string defaultFolder = "C:\\users\\Public\\Vorla Zidade\\Logging";
    MakeFolders(defaultFolder);
    char ownPath[MAX_PATH] = {};
    ASSERT_TRUE(VXLogGetLogPath(ownPath, sizeof ownPath));
    Run("planted-fallback", work_ + "\\missing\\fallback.dmp");
    // The child's plant reached this process's view of the settings too.
    strcpy(g_log.block->logFilePath, ownPath);
    std::string path = DumpIn(defaultFolder, "fallback");
    DumpContent dump = ReadDump(path);
    DeleteFileA(path.c_str());
    EXPECT_TRUE(DumpsInWork().empty());   // the child's current folder
    EXPECT_TRUE(dump.readable);
    EXPECT_EQ(dump.exceptionCode, kBreakpoint);
    EXPECT_EQ(run_.exitCode, kFatalAppExitCode);
}

// The executable's folder has letters that the ANSI code page cannot carry: the dump is
// still created beside it.
TEST_F(ChildCrash, DefaultNameIsBesideAnExecutableInAFolderOutsideTheAnsiCodePage)
{
    const std::wstring folder = AnsiToWide(work_) + L"\\\u0422\u0435\u0441\u0442 \u00fc";
    BOOL lost = FALSE;
    char narrow[MAX_PATH];
    WideCharToMultiByte(CP_ACP, 0, folder.c_str(), -1, narrow, sizeof narrow, nullptr, &lost);
    ASSERT_TRUE(lost) << "the ANSI code page carries the folder's name: nothing to show";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    const std::wstring program = folder + L"\\crash_child.exe";
    ASSERT_TRUE(CopyFileW(AnsiToWide(BesideThisProgram("crash_child.exe")).c_str(), program.c_str(), FALSE));
    run_ = RunChild("breakpoint", work_, "", nullptr, nullptr, program);
    ASSERT_TRUE(run_.ended);
    const std::wstring path = folder + L"\\crash_child.exe." + std::to_wstring(run_.processId) + L".dmp";
    DumpContent dump = ReadDump(path);
    DeleteFileW(path.c_str());
    EXPECT_TRUE(dump.readable);
    EXPECT_EQ(dump.exceptionCode, kBreakpoint);
    EXPECT_EQ(dump.threadId, MainThread());
    EXPECT_EQ(run_.exitCode, kFatalAppExitCode);
    EXPECT_TRUE(FolderEntries(LogFolder(), "crash_child.exe.*.dmp").empty());   // not the fallback
    DeleteFileW(program.c_str());
}

// A second thread that crashes while the first one writes the dump waits as long as the
// dump grows (the child's bound for a dump that does not grow is 3 s; its dump takes
// 7.5 s), then the first thread finishes; a dump that stops growing is not waited for
// to its end ("dump-written.txt" would show it).
TEST_F(ChildCrash, ASecondThreadWaitsWhileTheDumpGrowsAndNoLongerWhenItStops)
{
    struct Case {
        const char* mode;
        std::string content;   // of the dump file at the end
        DWORD exitCode;
        bool dumpWritten;
    };
    std::string steps;
    for (int i = 0; i < 30; ++i)
        steps += std::string("step ") + (i < 10 ? "0" : "") + std::to_string(i) + "\n";
    const Case cases[] = {
        {"slow-dump", steps, kFatalAppExitCode, true},
        // The second thread ends the process after the bound, with its own exception's code.
        {"stuck-dump", "step 00\n", kBreakpoint, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        work_ = FreshWorkFolder(std::string("paced-") + c.mode);
        Run(c.mode, work_ + "\\crash.dmp");
        ASSERT_TRUE(FileExists(work_ + "\\second-thread.txt"));
        EXPECT_EQ(ReadWholeFile(DumpIn(work_, "crash")), c.content);
        EXPECT_EQ(FileExists(work_ + "\\dump-written.txt"), c.dumpWritten);
        EXPECT_EQ(run_.exitCode, c.exitCode);
        EXPECT_EQ(Marked(1), c.dumpWritten);   // the callbacks run after the dump
    }
}
