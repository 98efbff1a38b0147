// The package operations (status to result, arguments reaching the service) and the
// fronts (results, lines, the calling thread's apartment left as found).
#include "tests/comclient/comclientSupport.h"
#include "access/installer/client/pluginState.h"
#include "access/installer/client/vxInstallerClientDll.h"
#include "access/installer/service/win/vxInstallerClient.h"
#include "testdoubles/accessService/fakeAccessService.h"
#include <climits>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const char kAccessRouteLine[] = "'InstallerService' Started through the access service";

// Publishes a fake access service around each test, so that a client's calls end in service_ and
// can be read back from its records.
class OperationTest : public ComClientTest {
protected:
    void SetUp() override
    {
        ComClientTest::SetUp();
        registration_.reset(new AccessServiceRegistration(service_));
    }
    void TearDown() override
    {
        // The registration has to go while COM is still initialized, which the base TearDown ends.
        registration_.reset();
        ComClientTest::TearDown();
    }
    // The installer's own lines, without the access service's.
    std::vector<std::string> InstallerRecords()
    {
        // Drops the lines that come from finding the service and from releasing the plug-in.
        // createInstance is matched by its beginning because arguments follow it.
        std::vector<std::string> lines;
        for (const std::string& l : service_.Records())
            if (l != "getService" && l.rfind("createInstance", 0) != 0 && l != "release installer")
                lines.push_back(l);
        return lines;
    }
    // Declared before registration_, which refers to it, so it is destroyed later.
    AccessServiceDouble service_;
    std::unique_ptr<AccessServiceRegistration> registration_;
};

// One package operation as data: the member pointer selects the status the fake returns for it,
// run makes the call, and record is the line the fake must have written.
struct Operation {
    const char* name;
    HRESULT FakeInstallerStatuses::*status;
    std::function<int(InstallerServiceClient&)> run;
    const char* record;
};

// Arguments in a record are separated by tabs, and those the call leaves out appear as empty
// fields, as between the path and -1 for install.
const Operation kOperations[] = {
    {"install", &FakeInstallerStatuses::install,
     [](InstallerServiceClient& c) { return c.Install(L"C:\\p.msi", -1); }, "install\tC:\\p.msi\t\t\t-1"},
    {"advertise", &FakeInstallerStatuses::advertise,
     [](InstallerServiceClient& c) { return c.Advertise(L"C:\\p.msi"); }, "advertise\tC:\\p.msi"},
    {"unadvertise", &FakeInstallerStatuses::unadvertise,
     [](InstallerServiceClient& c) { return c.Unadvertise(L"C:\\p.msi"); }, "unadvertise\tC:\\p.msi"},
    {"uninstall", &FakeInstallerStatuses::uninstall,
     [](InstallerServiceClient& c) { return c.Uninstall(L"Product", 9); }, "uninstall\tProduct\t\t\t9"},
    {"exec", &FakeInstallerStatuses::exec,
     [](InstallerServiceClient& c) { return c.Exec(L"one", L"two", 11); }, "exec\tone\ttwo\t\t\t11"},
};

// A failure never reads as 0: where its low 16 bits are 0 the whole status is the result.
TEST_F(OperationTest, StatusBecomesZeroOrItsLow16BitsOrTheWholeFailure)
{
    const struct {
        DWORD status;
        int result;
    } statuses[] = {{0, 0}, {1, 0}, {0x7FFFFFFF, 0}, {0x80070002, 2}, {0x80000000, INT_MIN},
                    {0x80070000, static_cast<int>(0x80070000)}, {0x8007FFFF, 0xFFFF}, {0x80040154, 0x154}};
    for (const Operation& op : kOperations) {
        for (const auto& s : statuses) {
            SCOPED_TRACE(std::string(op.name) + " " + Hex(static_cast<HRESULT>(s.status)));
            service_.installer = FakeInstallerStatuses{};
            service_.installer.*op.status = static_cast<HRESULT>(s.status);
            service_.ClearRecords();
            ClearLogLines();
            InstallerServiceClient client;
            ASSERT_EQ(client.CreateServiceInstance(nullptr), 0);
            ClearLogLines();  // the route line
            EXPECT_EQ(op.run(client), s.result);
            EXPECT_THAT(InstallerRecords(), ElementsAre(op.record));
            if (static_cast<HRESULT>(s.status) < 0)
                EXPECT_THAT(LogLines(), ElementsAre("'InstallerClient' " + std::string(op.name) + " returned error " +
                                                    Hex(static_cast<HRESULT>(s.status))));
            else
                EXPECT_THAT(LogLines(), IsEmpty());
        }
    }
}

// The fake records its arguments as UTF-8. Getting the same bytes back therefore shows that the
// narrow forms decoded them as UTF-8 and not in the ANSI code page.
TEST_F(OperationTest, NarrowFormsTakeUtf8)
{
    InstallerServiceClient client;
    ASSERT_EQ(client.CreateServiceInstance(nullptr), 0);
    EXPECT_EQ(client.Install("C:\\caf\xC3\xA9.msi", 5), 0);
    EXPECT_EQ(client.Advertise("C:\\\xE2\x82\xAC.msi"), 0);
    EXPECT_EQ(client.Unadvertise("C:\\u.msi"), 0);
    EXPECT_EQ(client.Uninstall("Prod\xC3\xBC" "ct", 2), 0);
    EXPECT_EQ(client.Exec("a", "b\xC3\xA9", 4), 0);
    // The cast picks the narrow form, since a bare nullptr would fit the wide one equally well.
    // The service receives an empty text.
    EXPECT_EQ(client.Install(static_cast<const char*>(nullptr), 1), 0);
    EXPECT_THAT(InstallerRecords(),
                ElementsAre("install\tC:\\caf\xC3\xA9.msi\t\t\t5", "advertise\tC:\\\xE2\x82\xAC.msi",
                            "unadvertise\tC:\\u.msi", "uninstall\tProd\xC3\xBC" "ct\t\t\t2", "exec\ta\tb\xC3\xA9\t\t\t4",
                            "install\t\t\t\t1"));
}

TEST_F(OperationTest, UninstallSendsAtMost207Characters)
{
    InstallerServiceClient client;
    ASSERT_EQ(client.CreateServiceInstance(nullptr), 0);
    // Lengths on both sides of the limit: 206 and 207 pass whole, 208 and 300 are cut to 207.
    for (size_t length : {206u, 207u, 208u, 300u}) {
        std::wstring name;
        // Changing letters make a cut at the wrong end visible, which a run of one letter would
        // hide.
        for (size_t i = 0; i < length; ++i)
            name += static_cast<wchar_t>(L'a' + i % 26);
        service_.ClearRecords();
        EXPECT_EQ(client.Uninstall(name.c_str(), 0), 0);
        std::string expected = "uninstall\t" + ToUtf8(name.substr(0, std::min<size_t>(length, 207)).c_str()) + "\t\t\t0";
        EXPECT_THAT(InstallerRecords(), ElementsAre(expected)) << length;
    }
    // The narrow form has the same limit.
    std::string name(300, 'n');
    service_.ClearRecords();
    EXPECT_EQ(client.Uninstall(name.c_str(), 0), 0);
    EXPECT_THAT(InstallerRecords(), ElementsAre("uninstall\t" + std::string(207, 'n') + "\t\t\t0"));
}

// Without CreateServiceInstance the client holds no installer. The call then ends as 0x80004003,
// whose low 16 bits are the result 0x4003.
TEST_F(OperationTest, OperationWithoutAnInstanceFailsInsteadOfCrashing)
{
    InstallerServiceClient client;
    EXPECT_EQ(client.Advertise(L"C:\\p.msi"), 0x4003);
    EXPECT_THAT(LogLines(), ElementsAre("'InstallerClient' advertise returned error 0x80004003"));
}

// After fn, whether the thread is outside any apartment: only then does it enter a
// single-threaded one afresh.
bool OutsideAnyApartment()
{
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE also counts as an entry and has to be balanced. In a multithreaded apartment the
    // call fails instead, and nothing is to be undone.
    if (SUCCEEDED(hr))
        CoUninitialize();
    return hr == S_OK;
}

// Adds what the fronts need: g_plugin.ownModule is saved and restored around each test, since some
// tests point it at a folder of their own, and fronts run on a fresh thread because SetUp has put
// the test's thread into an apartment.
class FrontTest : public OperationTest {
protected:
    void SetUp() override
    {
        OperationTest::SetUp();
        saved_ = g_plugin.ownModule;
    }
    void TearDown() override
    {
        g_plugin.ownModule = saved_;
        OperationTest::TearDown();
    }
    // Runs a front on a thread outside any apartment; checks it leaves it so.
    int RunFront(int (*front)(const wchar_t*), const wchar_t* path)
    {
        // A value no test expects, so a front that did not run cannot pass for one that returned
        // 0.
        int result = -12345;
        bool outside = false;
        RunOnNewThread([&] {
            // Whole log lines are checked together with their thread id, so Whole needs the id of
            // the thread the front ran on.
            frontThread_ = GetCurrentThreadId();
            result = front(path);
            outside = OutsideAnyApartment();
        });
        EXPECT_TRUE(outside);
        return result;
    }
    // A whole line of the front's last run.
    std::string Whole(unsigned level, const char* source, const char* marker, const std::string& rest)
    {
        return wholeline::Expected(level, frontThread_, source, marker, rest);
    }
    HMODULE saved_ = nullptr;
    DWORD frontThread_ = 0;
};

TEST_F(FrontTest, InstallSucceedsThroughTheAccessService)
{
    EXPECT_EQ(RunFront(InstallPackageFront, L"C:\\pkgs\\p.msi"), 0);
    EXPECT_THAT(InstallerRecords(), ElementsAre("install\tC:\\pkgs\\p.msi\t\t\t-1"));
    EXPECT_THAT(LogLines(), ElementsAre("'InstallerClient' installing package C:\\pkgs\\p.msi", kAccessRouteLine));
}

// The service gets the UTF-16 path; the line shows it in the ANSI code page, with the
// code page's replacement for what it cannot hold, never as the empty text.
TEST_F(FrontTest, PathTheCodePageCannotHoldIsLoggedWithReplacements)
{
    const wchar_t path[] = L"C:\\Pakete\\\u65E5\u672C\u8A9E \u30D1\u30C3\u30B1\u30FC\u30B8 \u20AC.msi";
    char shown[64] = {};
    ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, path, -1, shown, sizeof shown, nullptr, nullptr), 0);
    ASSERT_EQ(std::string(shown).rfind("C:\\Pakete\\", 0), 0u);
    EXPECT_EQ(RunFront(InstallPackageFront, path), 0);
    EXPECT_EQ(RunFront(AdvertisePackageFront, path), 0);
    EXPECT_EQ(RunFront(UnadvertisePackageFront, path), 0);
    EXPECT_THAT(LogLines(), ElementsAre("'InstallerClient' installing package " + std::string(shown), kAccessRouteLine,
                                        "'InstallerClient' advertising package " + std::string(shown), kAccessRouteLine,
                                        "'InstallerClient' unadvertising package " + std::string(shown),
                                        kAccessRouteLine));
    const std::string utf8 = ToUtf8(path);
    EXPECT_THAT(InstallerRecords(), ElementsAre("install\t" + utf8 + "\t\t\t-1", "advertise\t" + utf8,
                                                "unadvertise\t" + utf8));
}

TEST_F(FrontTest, AdvertiseFailureGivesTheLow16Bits)
{
    service_.installer.advertise = static_cast<HRESULT>(0x80070005);
    EXPECT_EQ(RunFront(AdvertisePackageFront, L"C:\\p.msi"), 5);
    EXPECT_THAT(LogLines(), ElementsAre("'InstallerClient' advertising package C:\\p.msi", kAccessRouteLine,
                                        "'InstallerClient' advertise returned error 0x80070005",
                                        "'InstallerClient' package advertise failed with error 5"));
}

TEST_F(FrontTest, UnadvertiseFailureNamesItsOperation)
{
    service_.installer.unadvertise = static_cast<HRESULT>(0x80070002);
    EXPECT_EQ(RunFront(UnadvertisePackageFront, L"C:\\p.msi"), 2);
    EXPECT_THAT(LogLines(), ElementsAre("'InstallerClient' unadvertising package C:\\p.msi", kAccessRouteLine,
                                        "'InstallerClient' unadvertise returned error 0x80070002",
                                        "'InstallerClient' package unadvertise failed with error 2"));
}

TEST_F(FrontTest, FailureWhoseLow16BitsAreZeroEndsAsThatFailure)
{
    service_.installer.install = static_cast<HRESULT>(0x80070000);
    EXPECT_EQ(RunFront(InstallPackageFront, L"C:\\p.msi"), -2147024896);
    EXPECT_THAT(LogLines(), ElementsAre("'InstallerClient' installing package C:\\p.msi", kAccessRouteLine,
                                        "'InstallerClient' install returned error 0x80070000",
                                        "'InstallerClient' package install failed with error -2147024896"));
}

// A null path is refused with 4 before the service is looked up, so the fake records nothing at
// all.
TEST_F(FrontTest, AbsentPackage)
{
    EXPECT_EQ(RunFront(InstallPackageFront, nullptr), 4);
    EXPECT_EQ(RunFront(AdvertisePackageFront, nullptr), 4);
    EXPECT_EQ(RunFront(UnadvertisePackageFront, nullptr), 4);
    EXPECT_THAT(LogLines(), ElementsAre("'InstallerClient' bad package requested for installation",
                                        "'InstallerClient' bad package requested for advertising",
                                        "'InstallerClient' bad package requested for unadvertising"));
    EXPECT_THAT(service_.Records(), IsEmpty());
}

TEST_F(FrontTest, NoServiceInstance)
{
    // TearDown resets the pointer again, which does nothing once it is empty.
    registration_.reset();  // access service not running
    // The folder holds only the module and no vxIpc.dll, so the second route fails as well, with
    // Windows error 126, module not found.
    ModuleFolder folder("");
    g_plugin.ownModule = folder.module();
    const std::string loading = "'InstallerClient' Error 126 loading " + folder.IpcPath();
    // The number is 0x800401E3, the status of a service that is not in the running object table,
    // printed as a signed decimal.
    const char notRunning[] = "'InstallerService' Failed to start: -2147221021";

    EXPECT_EQ(RunFront(InstallPackageFront, L"C:\\p.msi"), 1);
    EXPECT_THAT(LogLines(), ElementsAre("'InstallerClient' installing package C:\\p.msi", notRunning, loading,
                                        "'InstallerClient' install package failed, unable to create service "
                                        "instance with error 1"));
    ClearLogLines();
    EXPECT_EQ(RunFront(AdvertisePackageFront, L"C:\\p.msi"), 1);
    EXPECT_THAT(LogLines(), ElementsAre("'InstallerClient' advertising package C:\\p.msi", notRunning, loading,
                                        "'InstallerClient' package advertise failed, unable to create service "
                                        "instance with error 1"));
    ClearLogLines();
    // Unadvertise alone answers -1 when no instance can be made; the other two fronts return 1.
    // Its log line still names error 1.
    EXPECT_EQ(RunFront(UnadvertisePackageFront, L"C:\\p.msi"), -1);
    EXPECT_THAT(LogLines(), ElementsAre("'InstallerClient' unadvertising package C:\\p.msi", notRunning, loading,
                                        "'InstallerClient' package unadvertise failed, unable to create service "
                                        "instance with error 1"));
    // Whole, for their levels and positions.
    const char front[] = "access/installer/client/vxInstallerClientDll.cpp";
    const char client[] = "access/installer/service/win/vxInstallerClient.cpp";
    // The lines were cleared before the last front, so only the unadvertise run is compared, and
    // frontThread_ holds that run's thread. The progress line has level 3, the three failures
    // level 1.
    EXPECT_THAT(WholeLogLines(),
                ElementsAre(Whole(3, front, "VXLOG_LINE(VXLOG_INFO, kComponent, texts.progress",
                                  "'InstallerClient' unadvertising package C:\\p.msi"),
                            Whole(1, client, "\"Failed to start: %d\"", notRunning),
                            Whole(1, client, "\"Error %d loading %s\"", loading),
                            Whole(1, front, "VXLOG_LINE(VXLOG_ERROR, kComponent, texts.noInstance",
                                  "'InstallerClient' package unadvertise failed, unable to create service instance "
                                  "with error 1")));
}

TEST_F(FrontTest, SingleThreadedApartmentIsKeptAndUsed)
{
    registration_.reset();  // the work goes through vxIpc.dll beside our module
    ModuleFolder folder(IpcDoublePath());
    // Created before the front runs, because its constructor sets the variable that tells the
    // double where to write.
    IpcRecord record;
    g_plugin.ownModule = folder.module();
    int result = -12345;
    HRESULT after = E_FAIL;
    RunOnNewThread([&] {
        // A failed ASSERT leaves only this lambda. The starting values of result and after then
        // make the checks outside fail too.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        result = AdvertisePackageFront(L"C:\\sta.msi");
        // Still in the same apartment: a second entry only counts up.
        after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(after))
            CoUninitialize();
        // Balances the entry at the top of the lambda. If the front had left an entry of its own
        // behind, the thread would still be in the apartment and the next check would fail.
        CoUninitialize();
        EXPECT_TRUE(OutsideAnyApartment());
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(after, S_FALSE);
    std::vector<std::string> lines = record.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "advertise\tC:\\sta.msi"), lines.end());
    // The double's last line is its unloading, so the front has released the library by the time
    // it returns.
    EXPECT_EQ(lines.back(), "unload");
}

// The counterpart for the other kind of apartment: the fresh thread enters it first, the front
// must work there, and a second entry answering S_FALSE shows that the thread never left.
TEST_F(FrontTest, ThreadAlreadyInTheMultithreadedApartmentStaysThere)
{
    HRESULT after = E_FAIL;
    int result = -12345;
    RunOnNewThread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        result = InstallPackageFront(L"C:\\p.msi");
        after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(after))
            CoUninitialize();
        CoUninitialize();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(after, S_FALSE);
}

} // namespace
