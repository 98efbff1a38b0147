// The driver log switch against the logman double: command lines byte for byte, the
// registry value and the settings field, failures of single drivers, and a switch that
// neither makes other processes' log lines wait nor waits for logman without end.
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogging.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogCalls.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogState.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverTraceProviders.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogSettings.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include <sddl.h>
#include "drivertraceSupport.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <thread>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

std::string SwitchLine(const char* text)
{
    // Both texts come from one source line, so the same snippet gives the position for "Start
    // Logging" and "Stop Logging".
    return WholeLine(3, "vxDriverLogSwitch.cpp", "enable ? \"Start Logging\"", std::string("'_VXLogEnableDriverLogging' ") + text);
}

std::string DriverFailure(const DriverRow& row, bool on)
{
    // One source line reports the failure for both directions; only the function name in the text
    // differs.
    return WholeLine(1, "vxDriverLogSwitch.cpp", "\"%s\", row.failure",
                     std::string(on ? "'StartDriverLogging(): ' " : "'StopDriverLogging(): ' ") + row.failure);
}

std::string LaunchFailure(const char* message, bool on)
{
    // Starting and stopping report from different source lines, so each direction needs its own
    // snippet, long enough to match a single line.
    return WholeLine(1, "vxDriverTraceCommands.cpp",
                     on ? "(VXLOG_ERROR, START_LAUNCH_COMPONENT" : "(VXLOG_ERROR, STOP_COMPONENT, \"LaunchApplication",
                     std::string(on ? "'StartEventTracingForDriver: ' " : "'StopEventTracingForDriver(): ' ") + message);
}

std::string CreateProcessFailed(const std::string& command, DWORD error)
{
    // "(null)" is the application name as the log prints it: the launches pass none, and the whole
    // command stands in the command line.
    return WholeLine(1, "vxDriverLaunch.cpp", "\"CreateProcess(%hs %hs) failed %lu\"",
                     "'LaunchApplication()' CreateProcess((null) " + command + ") failed " + std::to_string(error));
}

std::vector<std::string> RunLines(const std::string& command)
{
    // The three lines of a launch that is waited for and ends in time. They are at level 4, so
    // they appear only when the shared level is at least 4; at the fixture's level 3 a successful
    // switch shows just its own line.
    return {WholeLine(4, "vxDriverLaunch.cpp", "\"CreateProcess: '%hs %hs', wait = %d\"",
                      "'LaunchApplication()' CreateProcess: '(null) " + command + "', wait = 1"),
            WholeLine(4, "vxDriverLaunch.cpp", "\"Wait for process to end...\"",
                      "'LaunchApplication()' Wait for process to end..."),
            WholeLine(4, "vxDriverLaunch.cpp", "\"Ended\"", "'LaunchApplication()' Ended")};
}

// Launches of command lines that contain this text fail as if logman could not be started.
std::string g_refusedCommand;

BOOL WINAPI CreateUnlessRefused(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                                LPCSTR folder, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION info)
{
    // Compares by substring, so a complete expected command line refuses exactly that launch. A
    // refused launch never reaches the double and so leaves nothing in its record.
    if (commandLine && strstr(commandLine, g_refusedCommand.c_str())) {
        // Set immediately before returning, because the launcher reads the last error to write its
        // "failed" line.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return CreateProcessA(application, commandLine, processAttributes, threadAttributes, inherit, flags, environment,
                          folder, startup, info);
}

// Gives each test a prepared registry key, an empty trace folder, a started log at level 3 and its
// own record file. The record is a member, so its environment variable is set before SetUp runs
// and before any logman process can inherit it.
class DriverSwitch : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareLoggingKey();
        EmptyTraceFolder();
        ASSERT_TRUE(VXLogInit());
        ASSERT_TRUE(VXLogSetLevel(false, true, 3));
        // Comes last, so that lines from starting the log and setting its level do not appear in
        // what a test compares.
        StartCollectingLines();
    }
    void TearDown() override
    {
        // The hook goes first, so lines written while the log shuts down are not collected.
        StopCollectingLines();
        VXLogUninit();
    }
    static DWORD Field()
    {
        // A value no test expects: if the read fails or leaves it unset, the comparison fails
        // visibly instead of matching 0 or 1.
        DWORD value = 12345;
        EXPECT_TRUE(VXLogGetDriverLogging(&value));
        return value;
    }

    LogmanRecord record;
};

TEST_F(DriverSwitch, OnRunsCreateUpdateStartForEveryDriverInOrderAndRecordsTheChoice)
{
    ASSERT_TRUE(_VXLogEnableDriverLogging(1));
    // The shared level is 3 here, which gives trace level 4 in the four update lines.
    EXPECT_THAT(record.Commands(), ElementsAreArray(SwitchOnLines(4)));
    EXPECT_THAT(CollectedLines(), ElementsAre(SwitchLine("Start Logging")));
    // A REG_DWORD of four bytes, in the 32-bit view only.
    EXPECT_EQ(DriverLogsValue(), "type=4 size=4 value=1");
    // The other registry view must stay without the value; a write that forgot the 32-bit flag
    // would show up here in a 64-bit build.
    EXPECT_EQ(DriverLogsValue(KEY_WOW64_64KEY), "<none>");
    EXPECT_EQ(Field(), 1u);
    std::set<std::string> providers;
    for (const DriverRow& row : kDriverRows)
        providers.insert(ProviderText(row.provider));
    // The expected lines come from the same identifiers as the product's, so two drivers sharing
    // one by mistake would still match; the set would then hold fewer than four.
    EXPECT_EQ(providers.size(), 4u);
}

TEST_F(DriverSwitch, OffRunsStopAndDeleteForEveryDriverInOrderAndRecordsTheChoice)
{
    ASSERT_TRUE(_VXLogEnableDriverLogging(1));
    ASSERT_EQ(Field(), 1u);
    // A second record redirects the variable to a new file, so the commands of switching off are
    // compared without the twelve of switching on.
    LogmanRecord off;
    ClearCollectedLines();
    ASSERT_TRUE(_VXLogEnableDriverLogging(0));
    EXPECT_THAT(off.Commands(), ElementsAreArray(SwitchOffLines()));
    EXPECT_THAT(CollectedLines(), ElementsAre(SwitchLine("Stop Logging")));
    EXPECT_EQ(DriverLogsValue(), "type=4 size=4 value=0");
    EXPECT_EQ(Field(), 0u);
}

TEST_F(DriverSwitch, TraceLevelIsFiveAboveSharedLevelFourElseFour)
{
    struct Case {
        DWORD sharedLevel;
        // The boundary lies between 4 and 5: a shared level of 4 still traces at 4, while 5 and 9
        // both trace at 5.
        unsigned traceLevel;
    } cases[] = {{1, 4}, {3, 4}, {4, 4}, {5, 5}, {9, 5}};
    for (const Case& c : cases) {
        // One record per case; otherwise the command lines of earlier levels would precede the
        // expected ones.
        LogmanRecord run;
        ASSERT_TRUE(VXLogSetLevel(false, true, c.sharedLevel));
        ASSERT_TRUE(_VXLogEnableDriverLogging(1));
        EXPECT_THAT(run.Commands(), ElementsAreArray(SwitchOnLines(c.traceLevel))) << c.sharedLevel;
    }
}

TEST_F(DriverSwitch, EachLogmanRunIsLoggedAtVerbose)
{
    // Raised from 3 to 4 so that the launch lines pass. Setting the level may log too, so the list
    // is cleared after it.
    ASSERT_TRUE(VXLogSetLevel(false, true, 4));
    ClearCollectedLines();
    ASSERT_EQ(StopEventTracingForDriver("ZOLKVA_WPP"), 1);
    // Stopping takes two launches, stop and then delete, with three lines each: six lines in this
    // order.
    std::vector<std::string> expected = RunLines(StopLine("ZOLKVA_WPP"));
    for (const std::string& line : RunLines(DeleteLine("ZOLKVA_WPP")))
        expected.push_back(line);
    EXPECT_THAT(CollectedLines(), ElementsAreArray(expected));
    EXPECT_THAT(record.Commands(), ElementsAre(StopLine("ZOLKVA_WPP"), DeleteLine("ZOLKVA_WPP")));
}

TEST_F(DriverSwitch, CreateThatCannotBeLaunchedEndsOnlyThatDriver)
{
    g_refusedCommand = CreateLine("ZOLKVA_WPP");
    gbx::SeamOverride refuse(g_driverLogCalls.createProcess, &CreateUnlessRefused);
    ASSERT_TRUE(_VXLogEnableDriverLogging(1));
    std::vector<std::string> rest = SwitchOnLines(4);
    // The refused create is not recorded, and the driver's update and start are not attempted. All
    // three of its entries go, leaving nine of the twelve.
    rest.erase(rest.begin(), rest.begin() + 3);
    EXPECT_THAT(record.Commands(), ElementsAreArray(rest));
    // The failure is reported from the inside out: first the launcher with the system's error,
    // then the tracing function with the command that failed, then the switch with the driver.
    EXPECT_THAT(CollectedLines(),
                ElementsAre(SwitchLine("Start Logging"), CreateProcessFailed(CreateLine("ZOLKVA_WPP"), ERROR_ACCESS_DENIED),
                            LaunchFailure("LaunchApplication(logman create trace cmd) FAILED!!!", true),
                            DriverFailure(kDriverRows[0], true)));
    // A single driver's failure changes neither the result nor the recorded choice.
    EXPECT_EQ(DriverLogsValue(), "type=4 size=4 value=1");
    EXPECT_EQ(Field(), 1u);
}

TEST_F(DriverSwitch, UpdateOrStartThatCannotBeLaunchedEndsThatDriver)
{
    struct Case {
        std::string refused;
        const char* message;
        // Commands the double still sees before the refused one: 1 is the create, 2 is the create
        // and the update.
        size_t recorded;   // of the driver's three lines
    } cases[] = {
        {UpdateLine("RAVLEN_WPP", RavlenTraceGuid, 4), "LaunchApplication(logman update trace cmd) FAILED!!!", 1},
        {StartLine("RAVLEN_WPP"), "LaunchApplication(logman start cmd) FAILED!!!", 2},
    };
    for (const Case& c : cases) {
        LogmanRecord run;
        ClearCollectedLines();
        g_refusedCommand = c.refused;
        gbx::SeamOverride refuse(g_driverLogCalls.createProcess, &CreateUnlessRefused);
        ASSERT_TRUE(_VXLogEnableDriverLogging(1));
        std::vector<std::string> expected = SwitchOnLines(4);
        // The third driver fills entries 6 to 8. With one recorded command, 7 and 8 are erased and
        // ten lines remain; with two, only 8 goes and eleven remain.
        expected.erase(expected.begin() + 6 + c.recorded, expected.begin() + 9);
        EXPECT_THAT(run.Commands(), ElementsAreArray(expected)) << c.message;
        EXPECT_THAT(CollectedLines(), ElementsAre(SwitchLine("Start Logging"), CreateProcessFailed(c.refused, ERROR_ACCESS_DENIED),
                                                  LaunchFailure(c.message, true), DriverFailure(kDriverRows[2], true)));
    }
}

TEST_F(DriverSwitch, StopThatCannotBeLaunchedSkipsThatDriversDelete)
{
    g_refusedCommand = StopLine("ZOLKVAMGR_WPP");
    gbx::SeamOverride refuse(g_driverLogCalls.createProcess, &CreateUnlessRefused);
    ASSERT_TRUE(_VXLogEnableDriverLogging(0));
    std::vector<std::string> rest = SwitchOffLines();
    // Entries 2 and 3 are the second driver's stop and delete. The delete is never tried after the
    // refused stop, so six of the eight lines remain.
    rest.erase(rest.begin() + 2, rest.begin() + 4);
    EXPECT_THAT(record.Commands(), ElementsAreArray(rest));
    EXPECT_THAT(CollectedLines(),
                ElementsAre(SwitchLine("Stop Logging"), CreateProcessFailed(StopLine("ZOLKVAMGR_WPP"), ERROR_ACCESS_DENIED),
                            LaunchFailure("LaunchApplication(logman stop cmd) FAILED!!!\n", false),
                            DriverFailure(kDriverRows[1], false)));
    EXPECT_EQ(DriverLogsValue(), "type=4 size=4 value=0");
}

TEST_F(DriverSwitch, WithoutLogmanEveryDriverFailsAndTheChoiceIsStillRecorded)
{
    // A system folder without the tool: the system's own launch failure.
    std::string tool = LogmanPath().substr(1, LogmanPath().size() - 2);
    ASSERT_TRUE(MoveFileA(tool.c_str(), (tool + ".aside").c_str())) << GetLastError();
    // Moves the tool back when the test ends, also when an assertion returns early; without it
    // every later test would find no logman.
    struct Restore {
        std::string tool;
        ~Restore() { MoveFileA((tool + ".aside").c_str(), tool.c_str()); }
    } restore{tool};
    ASSERT_TRUE(_VXLogEnableDriverLogging(1));
    EXPECT_THAT(record.Commands(), IsEmpty());
    std::vector<std::string> expected = {SwitchLine("Start Logging")};
    // Three lines per driver after the opening one, thirteen in all: each driver is tried although
    // the one before it failed for the same reason.
    for (const DriverRow& row : kDriverRows) {
        expected.push_back(CreateProcessFailed(CreateLine(row.traceName), ERROR_FILE_NOT_FOUND));
        expected.push_back(LaunchFailure("LaunchApplication(logman create trace cmd) FAILED!!!", true));
        expected.push_back(DriverFailure(row, true));
    }
    EXPECT_THAT(CollectedLines(), ElementsAreArray(expected));
    EXPECT_EQ(DriverLogsValue(), "type=4 size=4 value=1");
    EXPECT_EQ(Field(), 1u);
}

// An elevated process inherits its user's environment: a "windir" and a "ProgramData" of
// that user's choosing name neither the program that runs nor the folder of the traces.
TEST_F(DriverSwitch, LogmanAndTheTraceFolderComeFromTheSystemNotTheEnvironment)
{
    std::string tool = LogmanPath().substr(1, LogmanPath().size() - 2);
    MakeFolders("C:\\userwin\\System32");
    ASSERT_TRUE(CopyFileA(tool.c_str(), "C:\\userwin\\System32\\logman.exe", FALSE));   // it would record too
    const std::string userFolder = "C:\\userdata\\Vorla Zidade\\Logging\\";
    MakeFolders(userFolder);
    WriteText(userFolder + "ZOLKVA_WPP_1.etl", "the user's");
    WriteText(TraceFolder() + "ZOLKVA_WPP_1.etl", "current");
    // Composed before the environment changes, so the expected paths cannot follow the variables
    // under test.
    std::vector<std::string> expected = SwitchOnLines(4);
    {
        ScopedEnv windows("windir", "C:\\userwin");
        ScopedEnv data("ProgramData", "C:\\userdata");
        // Both directions run under the changed variables, since each builds its own logman path.
        ASSERT_TRUE(_VXLogEnableDriverLogging(1));
        ASSERT_TRUE(_VXLogEnableDriverLogging(0));
    }
    for (const std::string& line : SwitchOffLines())
        expected.push_back(line);
    EXPECT_THAT(record.Commands(), ElementsAreArray(expected));
    // The user's file keeps its content and gets no ".old" neighbour, while the file of the same
    // name in the real trace folder was renamed with its content intact.
    EXPECT_EQ(ReadText(userFolder + "ZOLKVA_WPP_1.etl"), "the user's");
    EXPECT_EQ(ReadText(userFolder + "ZOLKVA_WPP_1.etl.old"), "<none>");
    EXPECT_EQ(ReadText(TraceFolder() + "ZOLKVA_WPP_1.etl.old"), "current");
}

TEST(DriverSwitchWithoutLog, ReturnsFalseAndChangesNothingUntilTheLogIsStarted)
{
    PrepareLoggingKey();
    // Starts from 0, so that a write of the requested 1 would be noticed.
    SetDriverLogsValue(0);
    LogmanRecord record;
    DWORD field = 12345;
    EXPECT_FALSE(_VXLogEnableDriverLogging(1));
    EXPECT_FALSE(VXLogGetDriverLogging(&field));
    // The failed read leaves the caller's variable untouched.
    EXPECT_EQ(field, 12345u);
    EXPECT_EQ(DriverLogsValue(), "type=4 size=4 value=0");
    EXPECT_THAT(record.Commands(), IsEmpty());

    // The same call succeeds once the log runs, which shows that the refusal above was due to the
    // missing log and nothing else.
    ASSERT_TRUE(VXLogInit());
    EXPECT_TRUE(_VXLogEnableDriverLogging(1));
    EXPECT_TRUE(VXLogGetDriverLogging(&field));
    EXPECT_EQ(field, 1u);
    EXPECT_EQ(DriverLogsValue(), "type=4 size=4 value=1");
    EXPECT_THAT(record.Commands(), ElementsAreArray(SwitchOnLines(4)));
    VXLogUninit();
}

// A process that may only read the shared block (the log service made it so) switches the
// traces and leaves the block to the service: writing its view would end the process.
TEST(DriverSwitchReadOnlyBlock, SwitchesAndLeavesTheBlockAlone)
{
    PrepareLoggingKey();
    EmptyTraceFolder();
    MakeFolders("C:\\users\\Public\\Vorla Zidade\\Logging");
    PSECURITY_DESCRIPTOR sd = nullptr;
    // Everyone may read and nobody may write. The rights apply to processes that open the block by
    // name; the handle returned to its creator still has full access, so this test can fill the
    // block in.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;GR;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, sd, FALSE};
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, kVXLogSettingsSize,
                                        VXLOG_SETTINGS_BLOCK_GLOBAL);
    // Read at once, because LocalFree may change the last error.
    DWORD error = GetLastError();
    LocalFree(sd);
    ASSERT_NE(mapping, nullptr);
    // If the name already existed, the call would return that block with its own rights and ignore
    // these, and the test would prove nothing.
    ASSERT_NE(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    auto* block = static_cast<VXLogSettings*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kVXLogSettingsSize));
    ASSERT_NE(block, nullptr);
    // Fills in the header and settings before the helper starts, so that it finds a finished block
    // and has no reason to set one up.
    block->size = kVXLogSettingsSize;
    block->magic = static_cast<LONG>(kVXLogSettingsMagic);
    block->mode = VXLOG_MODE_CONFIGURED_FILE;
    block->fileState = VXLOG_FILE_READY;
    block->level = 3;
    block->sizeLimit = 50 * 1048576;
    strcpy(block->logFilePath, "C:\\users\\Public\\Vorla Zidade\\Logging\\VorlaClient.log");

    LogmanRecord record;
    // Exit code 1 is the success here: the helper returns 1 when the switch returned true. It
    // inherits the record's variable, so its logman runs land in this record.
    EXPECT_EQ(RunHelper("switch 1", 60000), 1);
    // The page started as zeros and was never given this field, so 0 shows that the helper did not
    // write it, although the registry value did change.
    EXPECT_EQ(block->driverLogs, 0u);
    EXPECT_EQ(DriverLogsValue(), "type=4 size=4 value=1");
    EXPECT_THAT(record.Commands(), ElementsAreArray(SwitchOnLines(4)));
    UnmapViewOfFile(block);
    CloseHandle(mapping);
}

TEST_F(DriverSwitch, WithoutTheLoggingKeyNothingIsSwitched)
{
    // Undoes part of SetUp; the next test's SetUp creates the key again.
    ASSERT_EQ(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vorla Zidade\\Logging", KEY_WOW64_32KEY, 0), ERROR_SUCCESS);
    EXPECT_FALSE(_VXLogEnableDriverLogging(1));
    EXPECT_EQ(DriverLogsValue(), "<none>");
    EXPECT_THAT(record.Commands(), IsEmpty());
    EXPECT_THAT(CollectedLines(), IsEmpty());
    // The shared field stays 0 too: the refused switch leaves no trace in the registry, the block,
    // the log or the record.
    EXPECT_EQ(Field(), 0u);
}

TEST_F(DriverSwitch, LogmanExitCodeIsCollectedButDoesNotStopTheSequence)
{
    // The variable is inherited by each run of the double, so all twelve commands end with 7 and
    // the sequence still runs to its end.
    ScopedEnv exit("VX_LOGMAN_EXIT", "7");
    ASSERT_TRUE(_VXLogEnableDriverLogging(1));
    EXPECT_THAT(record.Commands(), ElementsAreArray(SwitchOnLines(4)));
    EXPECT_THAT(CollectedLines(), ElementsAre(SwitchLine("Start Logging")));

    DWORD code = 0;
    // A finished run counts as a successful launch whatever its exit code: the result is 1, and
    // the 7 arrives only through the last argument.
    EXPECT_EQ(LaunchApplication(nullptr, StartLine("X").c_str(), true, &code), 1);
    EXPECT_EQ(code, 7u);
}

TEST_F(DriverSwitch, LaunchWithoutWaitReturnsWhileTheProgramRuns)
{
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, "drivertrace.started");
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, "drivertrace.release");
    ScopedEnv startedName("VX_LOGMAN_STARTED_EVENT", "drivertrace.started");
    // Keeps the double alive for up to 20 seconds unless the release event is set, so the launch
    // surely returns while it is still running.
    ScopedEnv delay("VX_LOGMAN_DELAY_MS", "20000");
    ScopedEnv releaseName("VX_LOGMAN_RELEASE_EVENT", "drivertrace.release");
    DWORD code = 0;
    EXPECT_EQ(LaunchApplication(nullptr, StartLine("X").c_str(), false, &code), 1);
    // Without the wait there is no exit code yet, and the system reports the process as still
    // active.
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(started, 20000), WAIT_OBJECT_0);
    SetEvent(release);
    // Waits up to 100 times 50 ms, five seconds, for the released double to go away, so that it
    // does not run on into a later test that counts logman processes.
    for (int i = 0; i < 100 && RunningLogmanCount() != 0; ++i)
        Sleep(50);
    EXPECT_EQ(RunningLogmanCount(), 0);
    CloseHandle(started);
    CloseHandle(release);
}

TEST_F(DriverSwitch, CommandLineThatDoesNotFitIsNotRun)
{
    std::string provider(1000, 'A');
    // The create line does not contain the provider, so it fits and runs. The update line with its
    // 1000 characters does not fit and is refused before any launch, hence no "CreateProcess"
    // failure in the log.
    EXPECT_EQ(StartEventTracingForDriver("ZOLKVA_WPP", provider.c_str()), 0);
    EXPECT_THAT(record.Commands(), ElementsAre(CreateLine("ZOLKVA_WPP")));
    std::string name(1100, 'N');
    // Here the name itself is too long, so not even the stop runs and the record still holds just
    // the one create.
    EXPECT_EQ(StopEventTracingForDriver(name.c_str()), 0);
    EXPECT_THAT(record.Commands(), ElementsAre(CreateLine("ZOLKVA_WPP")));
    EXPECT_THAT(CollectedLines(), ElementsAre(LaunchFailure("LaunchApplication(logman update trace cmd) FAILED!!!", true),
                                              LaunchFailure("LaunchApplication(logman stop cmd) FAILED!!!\n", false)));
}

TEST_F(DriverSwitch, MissingOrUnsafeNamesAreRefused)
{
    const std::string guid = ProviderText(ZolkVATraceGuid);
    const char* nullStart = "'StartEventTracingForDriver(): ' FAILED - NULL Trace name or GUID!!!";
    const char* badStart = "'StartEventTracingForDriver(): ' FAILED - Invalid Trace name or GUID!!!";
    struct Case {
        const char* name;
        // A null provider is a case of its own for starting, so stopping needs a separate marker.
        const char* provider;   // "-" : a stop
        const char* snippet;
        const char* text;
    } cases[] = {
        {nullptr, guid.c_str(), "NULL Trace name%s!!!\", \" or GUID", nullStart},
        {"ZOLKVA_WPP", nullptr, "NULL Trace name%s!!!\", \" or GUID", nullStart},
        {"", guid.c_str(), "Invalid Trace name%s!!!\", \" or GUID", badStart},
        {"ZOLKVA WPP", guid.c_str(), "Invalid Trace name%s!!!\", \" or GUID", badStart},
        {"..\\..\\ZOLKVA_WPP", guid.c_str(), "Invalid Trace name%s!!!\", \" or GUID", badStart},
        {"ZOLKVA_WPP\"", guid.c_str(), "Invalid Trace name%s!!!\", \" or GUID", badStart},
        {"ZOLKVA_WPP", "{0} -ets", "Invalid Trace name%s!!!\", \" or GUID", badStart},
        {nullptr, "-", "NULL Trace name%s!!!\", \"\"", "'StopEventTracingForDriver(): ' FAILED - NULL Trace name!!!"},
        {"ZOLKVA_WPP -ets", "-", "Invalid Trace name%s!!!\", \"\"", "'StopEventTracingForDriver(): ' FAILED - Invalid Trace name!!!"},
    };
    for (const Case& c : cases) {
        ClearCollectedLines();
        // The null check has to come first, since one case passes no provider and strcmp must not
        // see it.
        bool stop = c.provider && !strcmp(c.provider, "-");
        int done = stop ? StopEventTracingForDriver(c.name) : StartEventTracingForDriver(c.name, c.provider);
        EXPECT_EQ(done, 0) << c.text;
        EXPECT_THAT(CollectedLines(), ElementsAre(WholeLine(1, "vxDriverTraceCommands.cpp", c.snippet, c.text)));
    }
    EXPECT_THAT(record.Commands(), IsEmpty());
    // The file renaming applies the same rule itself: it refuses a missing name and one that leads
    // out of the trace folder.
    EXPECT_EQ(RemoveAndRenameEtlFiles(nullptr), 0);
    EXPECT_EQ(RemoveAndRenameEtlFiles("..\\x"), 0);
}

TEST_F(DriverSwitch, AnotherProcessLogsWhileLogmanRuns)
{
    // The first create takes up to 20 s unless released; the helper's line must not wait for it.
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, "drivertrace.started");
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, "drivertrace.release");
    // Limits the delay to the first command; the other eleven run at full speed after the release.
    ScopedEnv match("VX_LOGMAN_MATCH", CreateLine("ZOLKVA_WPP"));
    ScopedEnv startedName("VX_LOGMAN_STARTED_EVENT", "drivertrace.started");
    ScopedEnv delay("VX_LOGMAN_DELAY_MS", "20000");
    ScopedEnv releaseName("VX_LOGMAN_RELEASE_EVENT", "drivertrace.release");
    // Written on the other thread and read only after join, which makes the plain bool sufficient.
    bool result = false;
    std::thread switcher([&] { result = _VXLogEnableDriverLogging(1); });
    ASSERT_EQ(WaitForSingleObject(started, 20000), WAIT_OBJECT_0);

    // The limit of 10 seconds is shorter than the double's 20 second delay, so a log line that had
    // to wait for logman would miss it. Exit code 0 means that the helper's line was stored.
    EXPECT_EQ(RunHelper("log \"stored while logman runs\"", 10000), 0);
    // One recorded command shows that the helper really logged during the first run and not after
    // the sequence had ended.
    EXPECT_EQ(record.Commands().size(), 1u) << "the switch was still in its first command";
    SetEvent(release);
    switcher.join();
    EXPECT_TRUE(result);
    EXPECT_THAT(record.Commands(), ElementsAreArray(SwitchOnLines(4)));
    char path[MAX_PATH] = {};
    ASSERT_TRUE(VXLogGetLogPath(path, sizeof path));
    EXPECT_NE(ReadText(path).find("'Helper' stored while logman runs\r\n"), std::string::npos);
    CloseHandle(started);
    CloseHandle(release);
}

TEST_F(DriverSwitch, SwitchesOfTwoProcessesRunOneAfterTheOther)
{
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, "drivertrace.started");
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, "drivertrace.release");
    ScopedEnv match("VX_LOGMAN_MATCH", CreateLine("ZOLKVA_WPP"));
    ScopedEnv startedName("VX_LOGMAN_STARTED_EVENT", "drivertrace.started");
    ScopedEnv delay("VX_LOGMAN_DELAY_MS", "20000");
    ScopedEnv releaseName("VX_LOGMAN_RELEASE_EVENT", "drivertrace.release");
    bool result = false;
    // The helper opens this event by name and gives up when it is missing, so it must exist before
    // the helper starts.
    HANDLE waiting = CreateEventA(nullptr, TRUE, FALSE, "drivertrace.waiting");
    std::thread switcher([&] { result = _VXLogEnableDriverLogging(1); });
    ASSERT_EQ(WaitForSingleObject(started, 20000), WAIT_OBJECT_0);
    // The other process switches off while this one is in its first command; this one
    // goes on once the other waits for the switch lock.
    HANDLE other = StartHelper("switch 0 drivertrace.waiting");
    ASSERT_NE(other, nullptr);
    DWORD reached = WaitForSingleObject(waiting, 60000);
    // Set whether or not the helper reached the lock, and the result is asserted only after join:
    // an assertion returning earlier would destroy a running std::thread, which ends the whole
    // program.
    SetEvent(release);
    switcher.join();
    ASSERT_EQ(reached, static_cast<DWORD>(WAIT_OBJECT_0)) << "the other switch never waited for the lock";
    ASSERT_EQ(WaitForSingleObject(other, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(other, &code);
    CloseHandle(other);
    EXPECT_TRUE(result);
    // The helper's 1 again stands for a switch that returned true.
    EXPECT_EQ(code, 1u);
    std::vector<std::string> expected = SwitchOnLines(4);
    for (const std::string& line : SwitchOffLines())
        expected.push_back(line);
    // Twelve lines of switching on followed by eight of switching off, with none in between: the
    // second switch started only after the first had finished.
    EXPECT_THAT(record.Commands(), ElementsAreArray(expected));
    // The later switch decides what stays recorded.
    EXPECT_EQ(DriverLogsValue(), "type=4 size=4 value=0");
    EXPECT_EQ(Field(), 0u);
    CloseHandle(started);
    CloseHandle(release);
    CloseHandle(waiting);
}

TEST_F(DriverSwitch, SwitchLockHeldElsewhereIsWaitedForAtMostItsBound)
{
    // Shortens the wait to 300 ms; the expected log text below carries the same number.
    gbx::SeamOverride shorter(g_driverLog.switchWaitMs, static_cast<DWORD>(300));
    HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The lock has to be held by another thread: a Windows mutex lets its owning thread in again,
    // so a switch on the holder's own thread would not wait at all. For the same reason the holder
    // releases it itself.
    std::thread holder([&] {
        HANDLE lock = CreateMutexA(nullptr, TRUE, "Global\\VorlaZarevu.LogService.DriverLogs.Mutex.v1");
        SetEvent(taken);
        WaitForSingleObject(done, 30000);
        ReleaseMutex(lock);
        CloseHandle(lock);
    });
    // Makes sure that the mutex is held before the switch tries to take it.
    ASSERT_EQ(WaitForSingleObject(taken, 10000), WAIT_OBJECT_0);
    EXPECT_FALSE(_VXLogEnableDriverLogging(1));
    EXPECT_THAT(CollectedLines(),
                ElementsAre(WholeLine(1, "vxDriverLogSwitch.cpp", "did not end within",
                                      "'_VXLogEnableDriverLogging' Another switch did not end within 300 ms")));
    EXPECT_EQ(DriverLogsValue(), "<none>");
    EXPECT_THAT(record.Commands(), IsEmpty());
    SetEvent(done);
    holder.join();
    // After the release the same call goes through, so a timed-out wait leaves nothing behind that
    // blocks the next switch.
    EXPECT_TRUE(_VXLogEnableDriverLogging(1));
    EXPECT_THAT(record.Commands(), ElementsAreArray(SwitchOnLines(4)));
    CloseHandle(taken);
    CloseHandle(done);
}

TEST_F(DriverSwitch, LogmanThatNeverEndsStopsTheSwitchAtTheBound)
{
    ASSERT_TRUE(VXLogSetLevel(false, true, 4));
    // Each launch may take 1.5 seconds here; the double hangs only on the second driver's create,
    // so the first driver completes normally.
    gbx::SeamOverride shorter(g_driverLog.launchTimeoutMs, static_cast<DWORD>(1500));
    ScopedEnv match("VX_LOGMAN_MATCH", CreateLine("ZOLKVAMGR_WPP"));
    ScopedEnv hang("VX_LOGMAN_HANG", "1");
    ClearCollectedLines();
    DWORD begin = GetTickCount();
    // Still true: the choice was recorded, even though the remaining drivers were not switched.
    EXPECT_TRUE(_VXLogEnableDriverLogging(1));
    EXPECT_LT(GetTickCount() - begin, 15000u);
    std::vector<std::string> expected = SwitchOnLines(4);
    // Three commands of the first driver and the create that hung. Its update and start are not
    // run, nor is anything for the last two drivers.
    expected.resize(4);
    EXPECT_THAT(record.Commands(), ElementsAreArray(expected));
    // The hanging process was ended and not merely abandoned.
    EXPECT_EQ(RunningLogmanCount(), 0);

    std::vector<std::string> lines = CollectedLines();
    ASSERT_GE(lines.size(), 6u);
    // At level 4 the first driver's launches fill the start of the list, so only the last six
    // lines are compared. The hung create shows its first two launch lines, and the timeout line
    // takes the place of "Ended".
    std::vector<std::string> tail(lines.end() - 6, lines.end());
    EXPECT_THAT(tail, ElementsAre(RunLines(CreateLine("ZOLKVAMGR_WPP"))[0], RunLines(CreateLine("ZOLKVAMGR_WPP"))[1],
                                  WholeLine(1, "vxDriverLaunch.cpp", "did not end within",
                                            "'LaunchApplication()' Process did not end within 1500 ms, ended"),
                                  LaunchFailure("LaunchApplication(logman create trace cmd) FAILED!!!", true),
                                  DriverFailure(kDriverRows[1], true),
                                  WholeLine(1, "vxDriverLogSwitch.cpp", "\"Remaining drivers skipped\"",
                                            "'StartDriverLogging(): ' Remaining drivers skipped")));
    EXPECT_EQ(DriverLogsValue(), "type=4 size=4 value=1");
    EXPECT_EQ(Field(), 1u);
}

} // namespace
