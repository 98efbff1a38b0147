// The user's SID string, the instance name built from it, the instance probe and the
// user switch of the command line.
#include "access/libs/vxaccess/win/oshelper.h"
#include "access/libs/vxaccess/win/oshelperCalls.h"
#include "gbx1/Win32/include/gbx/gbxNamedObjectCalls.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include "gbx1/Win32/include/gbx/os_bodies.h"
#include "hostservicesSupport.h"
#include <sddl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const char kIdentitySource[] = "access/libs/vxaccess/win/oshelperIdentity.cpp";

TEST(Identity, SidStringAndInstanceNameOfThisUser)
{
    std::string expected = ProcessUserSid();
    // rfind with position 0 is a prefix test: it yields 0 only when the string starts with the
    // text.
    ASSERT_EQ(expected.rfind("S-1-5-21-", 0), 0u) << expected;
    char sid[256] = {};
    EXPECT_EQ(os_getUserSid(sid, sizeof sid), 0);
    EXPECT_EQ(std::string(sid), expected);

    char name[1024];
    // The filler makes a missing terminator show, since the comparison below would then run on
    // into the x characters.
    memset(name, 'x', sizeof name);
    EXPECT_EQ(os_getServiceInstanceName(name, sizeof name), 0);
    EXPECT_EQ(std::string(name), "VorlaZarevuService." + expected);
}

TEST(Identity, TooSmallBuffersAreCutTerminatedAndReportedAsFailures)
{
    std::string full = "VorlaZarevuService." + ProcessUserSid();
    char name[64];
    memset(name, 'x', sizeof name);
    // Twenty bytes hold 19 characters and the terminator, and "VorlaZarevuService." is exactly 19
    // long. The cut therefore drops the whole SID and leaves a name that would be the same for
    // every user, which is why the call must report failure.
    EXPECT_EQ(os_getServiceInstanceName(name, 20), 1) << "a cut name is not the user's instance";
    EXPECT_EQ(std::string(name), full.substr(0, 19));
    EXPECT_EQ(name[20], 'x') << "nothing written beyond the buffer";

    char sid[8];
    memset(sid, 'x', sizeof sid);
    // Size 5 leaves room for "S-1-" and a terminator at index 4, so index 5 is the first byte that
    // must stay untouched.
    EXPECT_EQ(os_getUserSid(sid, 5), 1);
    EXPECT_EQ(std::string(sid), "S-1-");
    EXPECT_EQ(sid[5], 'x');
}

// Runs the real lookup and changes only the account type of a successful answer. A failing call,
// such as one that asks for buffer sizes, passes through with its own error.
BOOL WINAPI LookupAsGroup(LPCSTR system, LPCSTR account, PSID sid, LPDWORD sidSize, LPSTR domain, LPDWORD domainSize,
                          PSID_NAME_USE use)
{
    BOOL ok = LookupAccountNameA(system, account, sid, sidSize, domain, domainSize, use);
    if (ok) {
        *use = SidTypeGroup;
        // ERROR_NONE_MAPPED is 1332, the number the expected log line ends with; setting it here
        // makes that number predictable.
        SetLastError(ERROR_NONE_MAPPED);
    }
    return ok;
}

TEST(Identity, AnAccountThatIsNotAUserGivesOneAndItsLine)
{
    WholeLines log;
    // The override object lives to the end of the test, so the instance name below is also asked
    // for under the group answer.
    gbx::SeamOverride o(g_oshelperCalls.lookupAccountNameA, &LookupAsGroup);
    char sid[256] = {};
    EXPECT_EQ(os_getUserSid(sid, sizeof sid), 1);
    EXPECT_TRUE(log.has(WholeLines::Expected(1, kIdentitySource, "(wrong SID type)", "oshelper",
                                             "unable to look up account name (wrong SID type), error 1332")))
        << (log.lines().empty() ? "" : log.lines().back());
    char name[1024] = {};
    EXPECT_EQ(os_getServiceInstanceName(name, sizeof name), 1);
    EXPECT_TRUE(log.has(WholeLines::Expected(1, kIdentitySource, "unable to get user ID", "oshelper",
                                             "unable to get user ID, error 1")));
}

// The switch is looked for in a process's own command line, so each case needs a helper process.
// Its exit code is 1 for no switch. The cases fix the rule: "-user" or "/user" counts in either
// case, with more text after it and even inside a word, while the "user" that opens "user-switch"
// does not.
TEST(Identity, UserSwitchInRealCommandLines)
{
    struct Case {
        const char* arguments;
        int noSwitch;
    } cases[] = {
        {"user-switch", 1},
        {"user-switch -user", 0},
        {"user-switch /USER", 0},
        {"user-switch -Username=bob", 0},
        {"user-switch x/userdata", 0},
        {"user-switch -use r", 1},
        {"user-switch --usr", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunHelper(c.arguments), c.noSwitch) << c.arguments;
}

TEST(Identity, ProbesLeaveNoMutexAndFindOneHeldByAnotherProcess)
{
    char name[1024] = {};
    ASSERT_EQ(os_getServiceInstanceName(name, sizeof name), 0);
    EXPECT_FALSE(os_isServiceInstanceRunning());
    EXPECT_FALSE(os_isServiceInstanceRunning());
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name), nullptr) << "a probe kept the mutex";

    HeldByHelper holder("hold-instance");
    ASSERT_TRUE(holder.held());
    EXPECT_TRUE(os_isServiceInstanceRunning());
    ASSERT_TRUE(holder.release());
    EXPECT_FALSE(os_isServiceInstanceRunning()) << "gone with its holder";
}

// An instance of the user's service that starts in the middle of a probe, right after
// the probe's own call on the mutex's name: whether it found its mutex new.
std::vector<bool> g_startedAsNew;

void StartInstanceNow()
{
    char name[1024] = {};
    os_getServiceInstanceName(name, sizeof name);
    HANDLE own = CreateMutexA(nullptr, FALSE, name);
    g_startedAsNew.push_back(own && GetLastError() != ERROR_ALREADY_EXISTS);
    CloseHandle(own);
}

HANDLE WINAPI OpenThenStart(DWORD access, BOOL inherit, LPCSTR name)
{
    HANDLE h = OpenMutexA(access, inherit, name);
    DWORD error = GetLastError();
    StartInstanceNow();
    SetLastError(error);
    return h;
}

HANDLE WINAPI CreateThenStart(LPSECURITY_ATTRIBUTES attributes, LPCSTR name, DWORD flags, DWORD access)
{
    HANDLE h = CreateMutexExA(attributes, name, flags, access);
    DWORD error = GetLastError();
    StartInstanceNow();
    SetLastError(error);
    return h;
}

// The probe opens the mutex and never creates it: an instance that starts meanwhile
// creates its mutex itself and does not believe that another instance runs.
TEST(Identity, AnInstanceStartingDuringAProbeCreatesItsOwnMutex)
{
    g_startedAsNew.clear();
    gbx::SeamOverride open(g_oshelperCalls.openMutexA, &OpenThenStart);
    gbx::SeamOverride create(gbx::g_namedObjectCalls.createMutexExA, &CreateThenStart);
    EXPECT_FALSE(os_isServiceInstanceRunning());
    EXPECT_EQ(g_startedAsNew, std::vector<bool>{true}) << "the instance started once, and found its mutex new";
}

HANDLE WINAPI OpenDenied(DWORD, BOOL, LPCSTR)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}
HANDLE WINAPI OpenNotFound(DWORD, BOOL, LPCSTR)
{
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

// A mutex of the name that this user may not open exists all the same; only a name
// nothing holds means no instance.
TEST(Identity, AnInstanceMutexThatCannotBeOpenedCountsAsRunning)
{
    {
        gbx::SeamOverride o(g_oshelperCalls.openMutexA, &OpenDenied);
        EXPECT_TRUE(os_isServiceInstanceRunning());
    }
    {
        gbx::SeamOverride o(g_oshelperCalls.openMutexA, &OpenNotFound);
        EXPECT_FALSE(os_isServiceInstanceRunning());
    }

    // Another process holds it with an access list that lets nobody in.
    char name[1024] = {};
    ASSERT_EQ(os_getServiceInstanceName(name, sizeof name), 0);
    HeldByHelper holder(std::string("deny-mutex ") + name);
    ASSERT_TRUE(holder.held());
    bool running = false;
    try {
        running = os_isServiceInstanceRunning();
    } catch (const gbxException& e) {
        ADD_FAILURE() << "thrown: " << e.entry(0).message;
    }
    EXPECT_TRUE(running);
}

} // namespace
