// The shared log while another user's program writes the settings block or holds the
// settings mutex: a planted log path is never used, rotation moves only this process's
// own file, setting up a block never reads back what the attacker wrote, and a held
// mutex costs a bounded wait instead of a hang.
#include "access/libs/vxlog/vxLogService/vxCustomLog.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "tests/support/testSupport.h"
#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>
#include <string>
#include <vector>

namespace {

const char kDefaultLog[] = "C:\\users\\Public\\Vorla Zidade\\Logging\\VorlaClient.log";

// The attacker program beside this one, running until Stop.
class Attacker {
public:
    explicit Attacker(const std::string& arguments)
    {
        ready_ = CreateEventA(nullptr, TRUE, FALSE, "logattack.ready");
        stop_ = CreateEventA(nullptr, TRUE, FALSE, "logattack.stop");
        ResetEvent(ready_);
        ResetEvent(stop_);
        char exe[MAX_PATH];
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        std::string path(exe);
        path = path.substr(0, path.rfind('\\') + 1) + "logattack_attacker.exe";
        std::string command = "\"" + path + "\" " + arguments;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        std::vector<char> line(command.begin(), command.end());
        line.push_back(0);
        EXPECT_TRUE(CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            << GetLastError();
        process_ = pi.hProcess;
        if (pi.hThread)
            CloseHandle(pi.hThread);
        HANDLE both[2] = {ready_, process_};
        EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 20000), WAIT_OBJECT_0) << "attacker not in place";
    }
    ~Attacker() { Stop(); }
    int Stop()
    {
        DWORD code = 99;
        if (process_) {
            SetEvent(stop_);
            EXPECT_EQ(WaitForSingleObject(process_, 70000), WAIT_OBJECT_0);
            GetExitCodeProcess(process_, &code);
            CloseHandle(process_);
            process_ = nullptr;
        }
        return static_cast<int>(code);
    }

private:
    HANDLE ready_ = nullptr;
    HANDLE stop_ = nullptr;
    HANDLE process_ = nullptr;
};

int WriteLine(const char* text)
{
    return VXLogWrite(VXLOG_ERROR, "logAttackTests.cpp", 1, nullptr, 0, "%s", text);
}

// A path planted in the block before a setup logs: used only when this process would
// have chosen it itself; otherwise nothing is created, written or rotated there, and
// the line goes to the default log instead.
TEST(PlantedLogPath, OnlyAPathThisProcessDerivesIsUsed)
{
    const std::string existing = "C:\\Program Files (x86)\\Vorla Zidade\\bin\\vxService.exe";
    MakeFolders("C:\\Program Files (x86)\\Vorla Zidade\\bin");
    WriteWholeFile(existing, "MZ service");
    const std::string configured = "C:\\Configured\\Vorla Zidade\\Logging\\VorlaClient.log";
    ASSERT_TRUE(SetLogFileName(configured.c_str()));

    struct Case {
        const char* planted;
        const char* mustNotExist;   // a folder or file the old behaviour made
        const char* receives;       // the file that gets the line
    };
    // Refused paths: the start rebuilds the block, so the line goes to the configured file.
    const Case cases[] = {
        {"C:\\windows\\system32\\Vorla Zidade\\evil.dll", "C:\\windows\\system32\\Vorla Zidade", configured.c_str()},
        {existing.c_str(), "C:\\Program Files (x86)\\Vorla Zidade\\bin\\vxService.exe.1.old", configured.c_str()},
        {"\\\\evilhost\\share\\Vorla Zidade\\VorlaClient.log", nullptr, configured.c_str()},
        {"\\\\.\\C:\\Planted\\Vorla Zidade\\VorlaClient.log", "C:\\Planted", configured.c_str()},
        {"\\\\?\\C:\\Planted\\Vorla Zidade\\VorlaClient.log", "C:\\Planted", configured.c_str()},
        {"C:\\Planted\\Vorla Zidade\\..\\..\\windows\\evil.log", "C:\\windows\\evil.log", configured.c_str()},
        {"C:\\users\\Public\\Vorla Zidade\\Logging\\Other.log", "C:\\users\\Public\\Vorla Zidade\\Logging\\Other.log",
         configured.c_str()},
        // The machine's own choices: the default path, the registry's path and a
        // fallback name built from it.
        {kDefaultLog, nullptr, kDefaultLog},
        {configured.c_str(), nullptr, configured.c_str()},
        {"C:\\Configured\\Vorla Zidade\\Logging\\VorlaClient.20261218101010123.log", nullptr,
         "C:\\Configured\\Vorla Zidade\\Logging\\VorlaClient.20261218101010123.log"},
    };
    MakeFolders("C:\\Configured\\Vorla Zidade\\Logging");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planted);
        std::string text = "planted case " + std::to_string(++n);
        {
            Attacker attacker(std::string("plant \"") + c.planted + "\" 1 0");
            EXPECT_TRUE(VXLogInit());
            EXPECT_GT(WriteLine(text.c_str()), 0);
            EXPECT_TRUE(VXLogUninit());
            EXPECT_EQ(attacker.Stop(), 0);
        }
        if (c.mustNotExist) {
            EXPECT_FALSE(PathExists(c.mustNotExist));
        }
        EXPECT_NE(ReadWholeFile(c.receives).find(text), std::string::npos);
        EXPECT_EQ(ReadWholeFile(existing), "MZ service");
    }
    ASSERT_TRUE(SetLogFileName(nullptr));
}

// The attacker names another file while this process has the log open and the size
// limit is reached: the file that this process checked and opened is rotated, nothing else.
TEST(PlantedLogPath, RotationMovesOnlyTheFileThisProcessOpened)
{
    CreateDirectoryA("C:\\victim", nullptr);
    CreateDirectoryA("C:\\victim\\folder", nullptr);
    WriteWholeFile("C:\\victim\\important.txt", "keep me");
    const char* targets[] = {"C:\\victim\\important.txt", "C:\\victim\\folder"};
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        DeleteFileA((std::string(kDefaultLog) + ".1.old").c_str());
        // Other processes' lines have brought the file to 1 MB: the attacker's limit of
        // 1 byte, which counts as 1 MB, makes the next line rotate it.
        ASSERT_TRUE(WriteWholeFile(kDefaultLog, LogRecordsOfAtLeast(1048576)));
        ASSERT_TRUE(VXLogInit());
        ASSERT_GT(WriteLine("before the swap"), 0);
        {
            Attacker attacker(std::string("plant \"") + target + "\" 1 1");
            WriteLine("after the swap");
            EXPECT_EQ(attacker.Stop(), 0);
        }
        EXPECT_TRUE(VXLogUninit());
        // The rotation did run, on this process's own file.
        EXPECT_NE(ReadWholeFile(std::string(kDefaultLog) + ".1.old").find("before the swap"), std::string::npos);
        EXPECT_FALSE(PathExists(std::string(target) + ".1.old"));
        EXPECT_TRUE(PathExists(target));
    }
    EXPECT_EQ(ReadWholeFile("C:\\victim\\important.txt"), "keep me");
}

// A size limit of 1 byte written into the block would rotate the log at every line and
// drop the oldest backup at every sixth. No process of the product stores less than
// 1 MB, so the limit counts as 1 MB: every line stays in the log, and nothing rotates.
TEST(PlantedSizeLimit, BelowOneMegabyteCountsAsOneMegabyte)
{
    MakeFolders("C:\\users\\Public\\Vorla Zidade\\Logging");
    ASSERT_TRUE(WriteWholeFile(kDefaultLog, ""));
    for (int n = 1; n <= 5; ++n)
        DeleteFileA((std::string(kDefaultLog) + "." + std::to_string(n) + ".old").c_str());
    ASSERT_TRUE(VXLogInit());
    ASSERT_GT(WriteLine("before the limit"), 0);
    {
        Attacker attacker(std::string("plant \"") + kDefaultLog + "\" 1 1");
        for (int i = 1; i <= 8; ++i)
            EXPECT_GT(WriteLine(("limited line " + std::to_string(i)).c_str()), 0);
        EXPECT_EQ(attacker.Stop(), 0);
    }
    EXPECT_TRUE(VXLogUninit());
    EXPECT_FALSE(PathExists(std::string(kDefaultLog) + ".1.old"));
    const std::string log = ReadWholeFile(kDefaultLog);
    EXPECT_NE(log.find("before the limit"), std::string::npos);
    for (int i = 1; i <= 8; ++i)
        EXPECT_NE(log.find("limited line " + std::to_string(i) + "\r\n"), std::string::npos) << i;
}

// The attacker writes its paths into the block as fast as it can while setups start
// and stop: neither the folders, the file nor the leftover clean-up ever follow them.
TEST(PlantedLogPath, SettingUpABlockNeverUsesWhatOthersWroteIntoIt)
{
    const std::string victim = "C:\\victim3\\Vorla Zidade\\Logging";
    MakeFolders(victim);
    WriteWholeFile(victim + "\\olgA1.tmp", "someone's file");
    Attacker attacker("race 15000 \"C:\\raced\\Vorla Zidade\\Logging\\x.log\" \"" + victim + "\\x.log\"");
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(VXLogInit());
        WriteLine("racing");
        VXLogUninit();
    }
    EXPECT_EQ(attacker.Stop(), 0);
    EXPECT_FALSE(PathExists("C:\\raced"));
    EXPECT_FALSE(PathExists(victim + "\\x.log"));
    EXPECT_TRUE(PathExists(victim + "\\olgA1.tmp"));
    // Lines that met an attacker's path were dropped; once it is gone, logging goes on.
    ASSERT_TRUE(VXLogInit());
    EXPECT_GT(WriteLine("after the race"), 0);
    EXPECT_TRUE(VXLogUninit());
    EXPECT_NE(ReadWholeFile(kDefaultLog).find("after the race"), std::string::npos);
}

// The attacker writes an empty client log path and the bare fallback name into the block
// while a privileged process, started in its own program folder, writes its events log:
// no side log follows that text into the current folder; all go into the product's
// default log folder.
TEST(PlantedLogPath, SideLogsNeverFollowItIntoTheCurrentFolder)
{
    const std::string program = "C:\\Program Files (x86)\\Vorla Zidade\\bin";
    const std::string events = "C:\\users\\Public\\Vorla Zidade\\Logging\\QENTEvents.log";
    MakeFolders(program);
    DeleteFileA(events.c_str());
    char saved[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof saved, saved);
    ASSERT_TRUE(SetCurrentDirectoryA(program.c_str()));
    const int kEvents = 100;
    {
        Attacker attacker("race 30000 \"\" \"NonPrivShareLog.log\"");
        ASSERT_TRUE(VXLogInit());
        for (int i = 0; i < kEvents; ++i)
            VXLogEvent("logAttackTests.cpp", 1, "event %d", i);
        VXLogUninit();
        EXPECT_EQ(attacker.Stop(), 0);
    }
    SetCurrentDirectoryA(saved);
    EXPECT_FALSE(PathExists(program + "\\QENTEvents.log"));
    std::string written = ReadWholeFile(events);
    for (int i = 0; i < kEvents; ++i)
        EXPECT_NE(written.find(" event " + std::to_string(i) + "\r\n"), std::string::npos) << i;
}

DWORD Elapsed(DWORD since) { return GetTickCount() - since; }

struct StartOutcome {
    bool started = false;
    int written = 0;
};

DWORD WINAPI StartAndWrite(void* p)
{
    auto* o = static_cast<StartOutcome*>(p);
    o->started = VXLogInit();
    o->written = WriteLine("while held");
    return 0;
}

// Other users may wait for the mutex and release it, and read its descriptor; they may
// not change its access list, its owner or delete it.
TEST(HeldSettingsMutex, OthersGetOnlyWhatSharingNeeds)
{
    ASSERT_TRUE(VXLogInit());
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    HANDLE mutex = OpenMutexA(READ_CONTROL, FALSE, VXLOG_SETTINGS_MUTEX_GLOBAL);
    ASSERT_NE(mutex, nullptr) << GetLastError();
    ASSERT_EQ(GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &sd),
              ERROR_SUCCESS);
    CloseHandle(mutex);
    ASSERT_NE(sd, nullptr);
    PSID authenticated = nullptr;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 1, SECURITY_AUTHENTICATED_USER_RID, 0, 0, 0, 0, 0, 0, 0, &authenticated));
    int seen = 0;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&ace->SidStart, authenticated)) {
            ++seen;
            EXPECT_EQ(ace->Mask, static_cast<DWORD>(SYNCHRONIZE | READ_CONTROL | MUTEX_MODIFY_STATE));
        }
    }
    char* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr);
    EXPECT_EQ(seen, 1) << (text ? text : "no descriptor");
    LocalFree(text);
    FreeSid(authenticated);
    LocalFree(sd);
    EXPECT_TRUE(VXLogUninit());
}

// The mutex is held before the start: the start waits its bound and goes on with the
// session's own objects; it never hangs.
TEST(HeldSettingsMutex, StartWaitsItsBoundAndGoesOn)
{
    Attacker attacker("hold");
    StartOutcome outcome;
    DWORD begin = GetTickCount();
    HANDLE thread = CreateThread(nullptr, 0, StartAndWrite, &outcome, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, kSettingsMutexWaitMs + 10000), WAIT_OBJECT_0) << "the start hangs";
    CloseHandle(thread);
    EXPECT_GE(Elapsed(begin) + 100, kSettingsMutexWaitMs);
    EXPECT_TRUE(outcome.started);
    EXPECT_FALSE(g_log.globalNames);
    EXPECT_GT(outcome.written, 0);
    EXPECT_TRUE(VXLogUninit());
    EXPECT_EQ(attacker.Stop(), 0);
}

// The mutex is taken after the start: the first line waits the bound and is dropped,
// the next ones give up at once, and logging resumes as soon as the mutex is free.
TEST(HeldSettingsMutex, LinesWaitABoundedTimeAndLoggingResumes)
{
    ASSERT_TRUE(VXLogInit());
    ASSERT_TRUE(g_log.globalNames);
    ASSERT_GT(WriteLine("before"), 0);
    {
        Attacker attacker("hold");
        DWORD begin = GetTickCount();
        EXPECT_EQ(WriteLine("dropped 1"), 0);
        DWORD first = Elapsed(begin);
        EXPECT_GE(first + 100, kSettingsMutexWaitMs);
        EXPECT_LT(first, kSettingsMutexWaitMs + 3000);
        begin = GetTickCount();
        EXPECT_EQ(WriteLine("dropped 2"), 0);
        EXPECT_EQ(WriteLine("dropped 3"), 0);
        EXPECT_LT(Elapsed(begin), kSettingsMutexWaitMs);   // neither waited the bound
        EXPECT_EQ(attacker.Stop(), 0);
    }
    EXPECT_GT(WriteLine("after"), 0);
    EXPECT_GT(WriteLine("after again"), 0);
    EXPECT_TRUE(VXLogUninit());
    std::string log = ReadWholeFile(kDefaultLog);
    EXPECT_NE(log.find("before"), std::string::npos);
    EXPECT_EQ(log.find("dropped"), std::string::npos);
    EXPECT_NE(log.find("after again"), std::string::npos);
}

} // namespace
