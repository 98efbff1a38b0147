// The user-mode access service end to end, with the service double
// (testdoubles/userAccessService) signed during the build and placed where the product
// starts it from. Wine's process enumeration is empty, so the enumeration goes
// through the seam; the processes, their ids and the waits are real.
#include "access/libs/vxaccess/win/oshelper.h"
#include "access/libs/vxaccess/win/oshelperCalls.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include "gbx1/Win32/include/gbx/os_bodies.h"
#include "hostservicesSupport.h"
#include <sddl.h>
#include <tlhelp32.h>
#include <shlobj.h>
#include <wtsapi32.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char kServiceSource[] = "access/libs/vxaccess/win/oshelperAccessService.cpp";

std::wstring SignedW(const char* name) { return FromBuildPathW(VX_SIGNED_DIR) + L"\\" + AnsiToWide(name); }
std::string ServiceFolder() { return AppDataFolder() + "\\Vorla Zidade\\ZEFA"; }
std::string ServicePath() { return ServiceFolder() + "\\VorlaZarevuService.exe"; }
std::string StartedMarker() { return ServiceFolder() + "\\VorlaZarevuService.started"; }

// What the service double wrote once it ran: its process id, then its arguments.
std::vector<std::string> StartedRecord(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// What the fake enumeration reports: (process id, image name, SID string).
struct Listed {
    DWORD pid;
    std::string image;
    std::string sid;
};
// Global because the enumeration callback has no parameter to carry test data. FakeEnumerate hands
// out pointers into these strings, so the list must not change while the product is using a
// result.
std::vector<Listed> g_listed;

BOOL WINAPI FakeEnumerate(HANDLE, DWORD, DWORD, PWTS_PROCESS_INFOA* entries, DWORD* count)
{
    // The trailing parentheses zero the array, so fields not set below are 0 or null, and the
    // extra element leaves a zeroed entry after the last one. The count reported below leaves it
    // out.
    auto* out = new WTS_PROCESS_INFOA[g_listed.size() + 1]();
    for (size_t i = 0; i < g_listed.size(); ++i) {
        out[i].ProcessId = g_listed[i].pid;
        out[i].pProcessName = const_cast<char*>(g_listed[i].image.c_str());
        PSID sid = nullptr;
        ConvertStringSidToSidA(g_listed[i].sid.c_str(), &sid);   // freed with the process
        out[i].pUserSid = sid;
    }
    *entries = out;
    *count = static_cast<DWORD>(g_listed.size());
    return TRUE;
}

// Counterpart of the new[] in FakeEnumerate. Only the array is released: the names belong to
// g_listed and the SIDs stay allocated.
void WINAPI FakeFree(PVOID memory) { delete[] static_cast<WTS_PROCESS_INFOA*>(memory); }

// Stands in for GetProcAddress. The enumeration and its free function have to be replaced
// together, since the real WTSFreeMemory must not receive memory from new[]. Other names get the
// real lookup.
FARPROC WINAPI FakeLookup(HMODULE module, LPCSTR name)
{
    if (strcmp(name, "WTSEnumerateProcessesA") == 0)
        return reinterpret_cast<FARPROC>(&FakeEnumerate);
    if (strcmp(name, "WTSFreeMemory") == 0)
        return reinterpret_cast<FARPROC>(&FakeFree);
    return GetProcAddress(module, name);
}

// A SID of no account.
const char kUnknownSid[] = "S-1-5-21-1-2-3-4242";

// Asks the product for the SID, so a listed entry carries the user's identity as the product
// itself writes it.
std::string UserSid()
{
    char sid[256] = {};
    os_getUserSid(sid, sizeof sid);
    return sid;
}

class ServiceProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDirectoryA((AppDataFolder() + "\\Vorla Zidade").c_str(), nullptr);
        CreateDirectoryA(ServiceFolder().c_str(), nullptr);
        DeleteFileA(StartedMarker().c_str());
        DeleteFileA((ServiceFolder() + "\\VorlaZarevuService.ignore-stop").c_str());
        EXPECT_FALSE(PathExists(StartedMarker())) << "an earlier service's record is still there: " << GetLastError();
        g_listed.clear();
    }
    void TearDown() override
    {
        // A folder link planted by a test is taken away again, and the folder is back.
        if (PathExists(ServiceFolder() + ".moved")) {
            EXPECT_TRUE(RemoveLink(ServiceFolder()));
        }
        for (HANDLE p : started_) {
            TerminateProcess(p, 0);
            WaitForSingleObject(p, 5000);
            CloseHandle(p);
        }
        // A service that a failing test started and lost would hold the executable for
        // the tests after it.
        EndEveryService();
    }

    static void EndEveryService()
    {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32 entry = {};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
            if (_stricmp(entry.szExeFile, "VorlaZarevuService.exe") != 0)
                continue;
            HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
            ADD_FAILURE() << "a service process was left running: " << entry.th32ProcessID;
            if (p) {
                TerminateProcess(p, 0);
                WaitForSingleObject(p, 5000);
                CloseHandle(p);
            }
        }
        CloseHandle(snapshot);
    }

    void Install(const char* signedName)
    {
        ASSERT_TRUE(CopyFileW(SignedW(signedName).c_str(), Widened(ServicePath()).c_str(), FALSE)) << signedName;
    }

    // Starts the service through the product and returns its process, opened here.
    HANDLE StartService() { return StartServiceFrom(Widened(ServiceFolder())); }
    HANDLE StartServiceFrom(const std::wstring& folder)
    {
        EXPECT_EQ(os_startAccessService(), 0);
        const std::wstring marker = folder + L"\\VorlaZarevuService.started";
        const std::string text = WaitForFileText(marker);
        EXPECT_FALSE(text.empty()) << "the service did not start";
        record_ = StartedRecord(text);
        DWORD pid = record_.empty() ? 0 : static_cast<DWORD>(atol(record_[0].c_str()));
        return Opened(pid);
    }
    HANDLE Opened(DWORD pid)
    {
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
        EXPECT_NE(process, nullptr) << "process " << pid << ", error " << GetLastError() << ", record "
                                    << ::testing::PrintToString(record_);
        if (process)
            started_.push_back(process);
        pid_ = pid;
        return process;
    }

    static DWORD ExitCode(HANDLE process)
    {
        // A process that is still running reports 259 (STILL_ACTIVE), so callers first check that
        // it has ended.
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        return code;
    }

    // Builds the expected text and does not wait. The line number is that of the first line in
    // kServiceSource with the marker.
    std::string WaitLine(unsigned level, const char* marker, const char* component, const std::string& message)
    {
        return WholeLines::Expected(level, kServiceSource, marker, component, message);
    }

    std::vector<HANDLE> started_;
    std::vector<std::string> record_;   // the started service's process id and arguments
    DWORD pid_ = 0;
    WholeLines log_;
    gbx::SeamOverride<decltype(&::GetProcAddress)> lookup_{g_oshelperCalls.getWtsFunction, &FakeLookup};
};

TEST_F(ServiceProcess, StartsASignedServiceAndStopsItThroughTheGlobalEvent)
{
    Install("signed-name1.exe");
    HANDLE service = StartService();
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(log_.has(WaitLine(3, "starting user mode", "AccessClient", "starting user mode Access Service...")));
    // Its own path is its first argument, whole, although the path has blanks.
    EXPECT_EQ(record_, (std::vector<std::string>{std::to_string(pid_), ToUtf8(Widened(ServicePath()).c_str())}));
    EXPECT_TRUE(os_isServiceInstanceRunning());
    // This process under the same name, another user's process and one whose owner
    // cannot be named are passed over.
    g_listed = {{GetCurrentProcessId(), "VorlaZarevuService.exe", UserSid()},
                {pid_ + 100000, "VorlaZarevuService.exe", "S-1-5-18"},
                {pid_ + 100004, "vorlazarevuservice.exe", UserSid()},
                {pid_ + 100008, "VorlaZarevuService.exe", kUnknownSid},
                {pid_, "VorlaZarevuService.exe", UserSid()}};
    EXPECT_EQ(os_stopAccessService(), 0);
    EXPECT_TRUE(log_.has(WaitLine(1, "unable to lookup account user name", "os_helper",
                                  "unable to lookup account user name, errro " + std::to_string(ERROR_NONE_MAPPED))));
    EXPECT_EQ(WaitForSingleObject(service, 0), WAIT_OBJECT_0) << "returned before the service ended";
    EXPECT_EQ(ExitCode(service), 10u) << "stopped through the global event";
    EXPECT_TRUE(log_.has(WaitLine(1, "not found, wait completed", "IpcContext",
                                  "process pid/" + std::to_string(pid_) + " not found, wait completed")));
}

TEST_F(ServiceProcess, StopsTheUsersOwnInstanceThroughItsEvent)
{
    Install("signed-name5.exe");
    HANDLE service = StartService();
    ASSERT_NE(service, nullptr);
    g_listed = {{pid_, "VorlaZarevuService.exe", UserSid()}};
    EXPECT_EQ(os_stopUserAccessService(), 0);
    EXPECT_EQ(WaitForSingleObject(service, 0), WAIT_OBJECT_0);
    // The service double exits with 11 for the user's event and 10 for the global one, which tells
    // the two ways of stopping apart.
    EXPECT_EQ(ExitCode(service), 11u) << "stopped through the user's event";
}

TEST_F(ServiceProcess, UnsignedOrTamperedCopiesAreNeverStarted)
{
    const char* copies[] = {"unsigned.exe", "tampered-name1.exe", "signed-case.exe"};
    for (const char* copy : copies) {
        Install(copy);
        // Clears the previous copy's message, so each refusal has to log its own.
        log_.clear();
        EXPECT_EQ(os_startAccessService(), 14) << copy;
        EXPECT_TRUE(log_.has(WaitLine(1, "invalid signature detected", "AccessClient",
                                      "invalid signature detected on acccess service")))
            << copy;
    }
    // A started process writes its marker some time after the call returns, so the check for its
    // absence allows it a second.
    Sleep(1000);
    EXPECT_EQ(GetFileAttributesA(StartedMarker().c_str()), INVALID_FILE_ATTRIBUTES) << "a refused copy ran";
    // The same place with a signed copy does start: the test would have seen it.
    Install("signed-name1.exe");
    ASSERT_NE(StartService(), nullptr);
}

TEST_F(ServiceProcess, AMissingExecutableIsReportedAsABadSignature)
{
    // SetUp leaves the executable of an earlier test in place, so it has to be removed here.
    DeleteFileA(ServicePath().c_str());
    EXPECT_EQ(os_startAccessService(), 14);
}

TEST_F(ServiceProcess, AServiceThatDoesNotEndEndsTheWaitAtTheBound)
{
    Install("signed-name1.exe");
    ASSERT_TRUE(WriteWholeFile(ServiceFolder() + "\\VorlaZarevuService.ignore-stop", ""));
    HANDLE service = StartService();
    ASSERT_NE(service, nullptr);
    g_listed = {{pid_, "VorlaZarevuService.exe", UserSid()}};
    gbx::SeamOverride bound(g_oshelperCalls.processExitBoundMs, static_cast<DWORD>(1500));
    DWORD before = GetTickCount();
    EXPECT_EQ(os_stopAccessService(), 1) << "the service still runs: not stopped";
    DWORD took = GetTickCount() - before;
    EXPECT_GE(took, 1400u);
    EXPECT_LT(took, 10000u);
    EXPECT_EQ(WaitForSingleObject(service, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "still running";
    EXPECT_TRUE(log_.has(WaitLine(1, "wait abandoned", "IpcContext",
                                  "process pid/" + std::to_string(pid_) + " still running after 1500 ms, wait abandoned")));
}

TEST_F(ServiceProcess, StopWithoutAServiceCreatesAndDropsTheEvent)
{
    g_listed.clear();
    EXPECT_EQ(os_stopAccessService(), 0);
    EXPECT_TRUE(log_.has(WaitLine(1, "unable to find process matching", "os_helper",
                                  "unable to find process matching current name/user")));
    // OpenEventA never creates an event, so null shows that no handle to it is left open.
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "Global\\VorlaZarevu.AccessService.Stop.Event"), nullptr);

    // A listed process that cannot be opened ends the wait at once, far short of the
    // 30 s bound (a loaded machine may still take a second or more).
    const DWORD gone = 0x7ffffff0;
    g_listed = {{gone, "VorlaZarevuService.exe", UserSid()}};
    // The first stop's lines are dropped, so the message checked below can only come from the
    // second.
    log_.clear();
    DWORD before = GetTickCount();
    EXPECT_EQ(os_stopUserAccessService(), 0);
    EXPECT_LT(GetTickCount() - before, 10000u);
    EXPECT_TRUE(log_.has(WaitLine(1, "not found, wait completed", "IpcContext",
                                  "process pid/" + std::to_string(gone) + " not found, wait completed")));
}

// Another user can create a stop event first, with an access list that lets nobody
// signal it: the stop fails with its result and line, it does not throw.
TEST_F(ServiceProcess, AStopEventThatCannotBeOpenedFailsTheStop)
{
    struct Case {
        std::string event;
        int (*stop)();
    } cases[] = {
        {"Global\\VorlaZarevu.AccessService.Stop.Event", &os_stopAccessService},
        {"VorlaZarevu.VorlaZarevuService." + UserSid() + ".Stop.Event", &os_stopUserAccessService},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        HeldByHelper holder("deny-event \"" + c.event + "\"");
        ASSERT_TRUE(holder.held());
        log_.clear();
        int result = -1;
        try {
            result = c.stop();
        } catch (const gbxException& e) {
            ADD_FAILURE() << "thrown: " << e.entry(0).message;
        }
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(log_.has(WholeLines::Expected(1, "access/libs/vxaccess/win/oshelperInstanceObjects.cpp",
                                                  "unable to open stop event", "oshelper",
                                                  "unable to open stop event " + c.event +
                                                      ": failed to create a named gate/event")));
    }
}

FARPROC WINAPI NoEnumeration(HMODULE module, LPCSTR name)
{
    if (strcmp(name, "WTSEnumerateProcessesA") != 0)
        return GetProcAddress(module, name);
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

// A stop whose wait could not look for the service cannot say it stopped.
TEST_F(ServiceProcess, AStopThatCannotListTheProcessesFails)
{
    gbx::SeamOverride lookup(g_oshelperCalls.getWtsFunction, &NoEnumeration);
    EXPECT_EQ(os_stopAccessService(), 1);
    EXPECT_TRUE(log_.has(WaitLine(1, "error getting procedure WTSEnumerateProcessesA", "os_helper",
                                  "error getting procedure WTSEnumerateProcessesA, error " +
                                      std::to_string(ERROR_PROC_NOT_FOUND))));
}

// The folders on the service's path are the user's: the program that runs is the file
// that was checked, whatever a link on the path points to before or after the check.
class ServiceBehindALink : public ServiceProcess {
protected:
    static constexpr const char* kElsewhere = "C:\\elsewhere";
    void SetUp() override
    {
        ServiceProcess::SetUp();
        MakeFolders(kElsewhere);
        DeleteFileA(ElsewhereMarker().c_str());
    }
    static std::string ElsewhereMarker() { return std::string(kElsewhere) + "\\VorlaZarevuService.started"; }
    static std::string ElsewhereService() { return std::string(kElsewhere) + "\\VorlaZarevuService.exe"; }
    // Nothing ran from the link's target; yet a program started there would have been
    // seen.
    void ExpectNothingRanElsewhere()
    {
        Sleep(1000);
        EXPECT_FALSE(PathExists(ElsewhereMarker())) << "a program reached through the link ran";
        HANDLE ran = StartProcess("\"" + ElsewhereService() + "\"");
        ASSERT_NE(ran, nullptr);
        EXPECT_TRUE(WaitForFile(ElsewhereMarker()));
        TerminateProcess(ran, 0);
        WaitForSingleObject(ran, 5000);
        CloseHandle(ran);
    }
};

TEST_F(ServiceBehindALink, ALinkOnThePathIsRefusedEvenToASignedFile)
{
    ASSERT_TRUE(CopyFileW(SignedW("signed-name1.exe").c_str(), Widened(ElsewhereService()).c_str(), FALSE));
    ASSERT_TRUE(PlantLink(ServiceFolder(), kElsewhere));
    EXPECT_EQ(os_startAccessService(), 14);
    EXPECT_TRUE(log_.has(WaitLine(1, "reached through a link", "AccessClient",
                                  "access service executable is reached through a link, not started")));
    ExpectNothingRanElsewhere();
}

// Swaps the service's folder for a link to an unsigned copy between the check and the
// start, then starts.
BOOL WINAPI SwapFolderThenCreate(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES process,
                                 LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags, LPVOID environment,
                                 LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information)
{
    EXPECT_TRUE(PlantLink(ServiceFolder(), "C:\\elsewhere"));
    return CreateProcessW(application, commandLine, process, thread, inherit, flags, environment, folder, startup,
                          information);
}

TEST_F(ServiceBehindALink, AFolderSwappedAfterTheCheckRunsNothing)
{
    Install("signed-name1.exe");
    ASSERT_TRUE(CopyFileW(SignedW("unsigned.exe").c_str(), Widened(ElsewhereService()).c_str(), FALSE));
    {
        gbx::SeamOverride swap(g_oshelperCalls.createProcessW, &SwapFolderThenCreate);
        EXPECT_EQ(os_startAccessService(), 14);
    }
    EXPECT_TRUE(log_.has(WaitLine(1, "is not the checked executable", "AccessClient",
                                  "started access service is not the checked executable, ended")))
        << ::testing::PrintToString(log_.lines());
    EXPECT_FALSE(os_isServiceInstanceRunning());
    ExpectNothingRanElsewhere();
}

// A user whose roaming folder has no name in the ANSI code page still gets the service
// started from there.
TEST_F(ServiceProcess, StartsFromARoamingFolderOutsideTheAnsiCodePage)
{
    const std::wstring roaming = L"C:\\\x0422\x0435\x043C\x043F \x00FC\\Roaming";
    RoamingFolderMovedTo moved(roaming);
    const std::wstring folder = roaming + L"\\Vorla Zidade\\ZEFA";
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    const std::wstring service = folder + L"\\VorlaZarevuService.exe";
    ASSERT_TRUE(CopyFileW(SignedW("signed-name5.exe").c_str(), service.c_str(), FALSE));
    HANDLE started = StartServiceFrom(folder);
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(record_, (std::vector<std::string>{std::to_string(pid_), ToUtf8(service.c_str())}));
    g_listed = {{pid_, "VorlaZarevuService.exe", UserSid()}};
    EXPECT_EQ(os_stopUserAccessService(), 0);
    EXPECT_EQ(WaitForSingleObject(started, 0), WAIT_OBJECT_0);
}

} // namespace
