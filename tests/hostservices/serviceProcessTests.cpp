// The user-mode access service end to end, with the service double
// (testdoubles/userAccessService) signed during the build and placed where the product
// starts it from. Wine's process enumeration is empty, so the enumeration goes
// through the seam; the processes, their ids and the waits are real.
#include "access/libs/vxaccess/win/oshelper.h"
#include "access/libs/vxaccess/win/oshelperCalls.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include "hostservicesSupport.h"
#include <sddl.h>
#include <wtsapi32.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char kServiceSource[] = "access/libs/vxaccess/win/oshelperAccessService.cpp";

std::string Signed(const char* name) { return FromBuildPath(VX_SIGNED_DIR) + "\\" + name; }
std::string ServiceFolder() { return AppDataFolder() + "\\Vorla Zidade\\ZEFA"; }
std::string ServicePath() { return ServiceFolder() + "\\VorlaZarevuService.exe"; }
std::string StartedMarker() { return ServiceFolder() + "\\VorlaZarevuService.started"; }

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

// Asks the product for the SID, so a listed entry carries the user's identity as the product
// itself writes it.
std::string UserSid()
{
    char sid[256] = {};
    os_getUserSid(sid, sizeof sid);
    return sid;
}

// GoogleTest builds a new fixture for each test, so log capture and the fake lookup are in place
// from before SetUp until after TearDown. Tests install an executable first, then start it, and
// fill g_listed only once pid_ is known.
class ServiceProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDirectoryA((AppDataFolder() + "\\Vorla Zidade").c_str(), nullptr);
        CreateDirectoryA(ServiceFolder().c_str(), nullptr);
        // StartService waits for this marker and reads the process id from it, so an old one would
        // lead it to a process of an earlier run.
        DeleteFileA(StartedMarker().c_str());
        // Left in place, this file would carry the behaviour of the test that needs a service deaf
        // to stop requests into the others.
        DeleteFileA((ServiceFolder() + "\\VorlaZarevuService.ignore-stop").c_str());
        g_listed.clear();
    }
    void TearDown() override
    {
        for (HANDLE p : started_) {
            // Has no effect on a service that has already stopped. For one still running, the wait
            // matters: Windows does not let the next Install overwrite an executable that is in
            // use.
            TerminateProcess(p, 0);
            WaitForSingleObject(p, 5000);
            CloseHandle(p);
        }
    }

    void Install(const char* signedName)
    {
        ASSERT_TRUE(CopyFileA(Signed(signedName).c_str(), ServicePath().c_str(), FALSE)) << signedName;
    }

    // Starts the service through the product and returns its process, opened here.
    HANDLE StartService()
    {
        // These are EXPECT checks because ASSERT cannot be used in a function that returns a
        // value. Callers therefore assert that the returned handle is not null.
        EXPECT_EQ(os_startAccessService(), 0);
        EXPECT_TRUE(WaitForFile(StartedMarker())) << "the service did not start";
        // A marker without a number gives 0, which OpenProcess refuses, so the null check below
        // reports it.
        DWORD pid = static_cast<DWORD>(atol(ReadWholeFile(StartedMarker()).c_str()));
        // SYNCHRONIZE is for the waits, the query right for ExitCode and the terminate right for
        // TearDown. The open handle also keeps the exit code readable and the process id from
        // being reused after the service ends.
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
        EXPECT_NE(process, nullptr);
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
    EXPECT_TRUE(os_isServiceInstanceRunning());
    // This process under the same name, and another user's process, are passed over.
    g_listed = {{GetCurrentProcessId(), "VorlaZarevuService.exe", UserSid()},
                {pid_ + 100000, "VorlaZarevuService.exe", "S-1-5-18"},
                {pid_ + 100004, "vorlazarevuservice.exe", UserSid()},
                {pid_, "VorlaZarevuService.exe", UserSid()}};
    // The real service is listed last, so picking any earlier entry would put another id in the
    // log line below. The lower-case entry has the right SID and shows that the image name is
    // compared with regard to case.
    EXPECT_EQ(os_stopAccessService(), 0);
    // A timeout of 0 only asks whether the process has already ended, so this passes only if the
    // stop call did the waiting.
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
    // Must come after SetUp, which deletes this file, and before the service starts.
    ASSERT_TRUE(WriteWholeFile(ServiceFolder() + "\\VorlaZarevuService.ignore-stop", ""));
    HANDLE service = StartService();
    ASSERT_NE(service, nullptr);
    g_listed = {{pid_, "VorlaZarevuService.exe", UserSid()}};
    // Shortens the wait for this test to 1500 ms, the number that the log line below repeats.
    gbx::SeamOverride bound(g_oshelperCalls.processExitBoundMs, static_cast<DWORD>(1500));
    DWORD before = GetTickCount();
    EXPECT_EQ(os_stopAccessService(), 0);
    // Unsigned subtraction stays right even if the tick count wraps between the two readings.
    DWORD took = GetTickCount() - before;
    // The 100 ms margin below the bound allows for the coarse steps of GetTickCount.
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

} // namespace
