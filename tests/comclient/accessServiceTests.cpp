// Finding the access service and creating plug-ins through it: every route with its
// result and its log lines.
#include "tests/comclient/comclientSupport.h"
#include "access/libs/vxaccess/win/accessServiceApi.h"
#include "access/libs/vxaccess/win/vxServiceInterfaces.h"
#include "testdoubles/accessService/fakeAccessService.h"
#include <wrl/client.h>
#include <map>

using Microsoft::WRL::ComPtr;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr HRESULT kNotRunning = static_cast<HRESULT>(0x800401E3);  // MK_E_UNAVAILABLE

class AccessServiceTest : public ComClientTest {};

// Only facility 1 is reduced: 0x800103F6 gives 0x3F6. The facility must match in full, since
// 0x80110005 and 0x8F010005 also have a 1 in its lowest digit and yet stay whole. The top bit
// plays no part, as 0x200103F6 is reduced too.
TEST(AccessStatus, FacilityOneBecomesItsLow16BitsOthersStayWhole)
{
    const struct {
        DWORD status;
        DWORD reduced;
    } cases[] = {
        {0x80010005, 5},
        {0x800103F6, 0x3F6},
        {0x200103F6, 0x3F6},
        {0x8001FFFF, 0xFFFF},
        {0x80010000, 0x80010000},  // reduced it would read as success
        {0x80070005, 0x80070005},
        {0x80110005, 0x80110005},  // facility 0x011
        {0x8F010005, 0x8F010005},  // facility 0xF01
        {0x80004005, 0x80004005},
        {0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<DWORD>(ReduceAccessStatus(static_cast<HRESULT>(c.status))), c.reduced)
            << std::hex << c.status;
}

TEST_F(AccessServiceTest, NotRunningGivesTheTableStatusAndLogsOnlyAtLevel4)
{
    // Starts as a non-null marker, so the null checks below prove that a failing call clears the
    // output.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(ServiceCreatePlugin("InstallerService", IID_IInstallerService, 1, &out), kNotRunning);
    EXPECT_EQ(out, nullptr);
    EXPECT_THAT(LogLines(), IsEmpty());

    // SetUp leaves the threshold at 3, where the same failure logged nothing; at 4 its line comes
    // through.
    SetLogThreshold(4);
    EXPECT_EQ(GetVXAccessService(IID_IVXAccessService, 0, &out), kNotRunning);
    EXPECT_EQ(out, nullptr);
    EXPECT_THAT(LogLines(), ElementsAre("'AccessService' IRunningObjectTable::GetObject failed with code 0x800401e3"));
    EXPECT_THAT(WholeLogLines(),
                ElementsAre(wholeline::Expected(4, GetCurrentThreadId(), "access/libs/vxaccess/win/accessServiceApi.cpp",
                                                "IRunningObjectTable::GetObject failed",
                                                "'AccessService' IRunningObjectTable::GetObject failed with code "
                                                "0x800401e3")));
}

// One route through ServiceCreatePlugin. The fields up to createProxyStatus arrange the double,
// the registry and the IPC control; result and lines are what the caller must then see.
struct PluginCase {
    const char* name;
    bool notAFactory;
    HRESULT getService;
    HRESULT createInstance;
    bool pluginLacksInterface;
    bool registerLegacyFactory;
    const char* createProxyStatus;  // VXIPC_CREATEPROXY, or null
    HRESULT result;
    std::vector<std::string> lines;  // at log level 4
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class ServiceCreatePluginRoutes : public AccessServiceTest, public ::testing::WithParamInterface<PluginCase> {};

TEST_P(ServiceCreatePluginRoutes, GiveTheirResultAndLines)
{
    const PluginCase& c = GetParam();
    AccessServiceDouble service;
    service.notAFactory = c.notAFactory;
    service.getService = c.getService;
    service.createInstance = c.createInstance;
    service.pluginLacksInterface = c.pluginLacksInterface;
    // Declared after the double it publishes, so it is destroyed first and the double outlives its
    // registration.
    AccessServiceRegistration registration(service);
    ASSERT_EQ(registration.status(), S_OK);
    // Held by pointer because only some rows want the class registered; its destructor removes the
    // keys when the row ends.
    std::unique_ptr<LegacyFactoryRegistration> legacy;
    if (c.registerLegacyFactory)
        legacy.reset(new LegacyFactoryRegistration(IpcDoublePath()));
    IpcRecord record;
    if (c.createProxyStatus)
        SetIpcControl("CREATEPROXY", c.createProxyStatus);
    SetLogThreshold(4);
    // Taken after the registration, so the references that the running object table holds are in
    // the baseline and cancel out in the comparison below.
    const long objects = g_fakeObjectCount, references = g_fakeReferenceCount;

    ComPtr<IInstallerService> installer;
    // Both sides go through Hex so that a mismatch prints as status codes and not as signed
    // decimals.
    EXPECT_EQ(Hex(ServiceCreatePlugin("InstallerService", IID_IInstallerService, 1,
                                      reinterpret_cast<void**>(installer.GetAddressOf()))),
              Hex(c.result));
    EXPECT_EQ(LogLines(), c.lines);
    EXPECT_EQ(installer != nullptr, c.result == S_OK);
    if (installer) {
        EXPECT_EQ(installer->advertise(L"C:\\a.msi"), S_OK);
        // Must come before the counts are compared, or the plug-in this test still holds would be
        // counted as a leak.
        installer.Reset();
    }
    // Every object of the access service is back at its starting count: the registered
    // factory keeps only the table's references, the service and plug-in are gone.
    EXPECT_EQ(g_fakeObjectCount, objects);
    EXPECT_EQ(g_fakeReferenceCount, references);
    // createInstance is reached only when the factory was found and getService succeeded. Its
    // record then stands at index 1, right behind the getService record.
    if (!c.notAFactory && SUCCEEDED(c.getService)) {
        EXPECT_EQ(service.Records().at(1), "createInstance\tInstallerService\t1");
    }
    // The IPC double writes its own record file, so these lines prove that both the proxy's
    // creation and the advertise call went through the legacy library.
    if (c.registerLegacyFactory && c.result == S_OK) {
        std::vector<std::string> lines = record.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "createProxy\tInstallerService\t{9383E8DC-D966-4A51-83B0-30AA62A29288}\t0"),
                  lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "advertise\tC:\\a.msi"), lines.end());
    }
}

// As the status of createInstance this value sends the client to the legacy IPC factory instead of
// ending the call, as the last three rows show.
const HRESULT kLegacy = VX_LEGACY_PLUGIN_ANSWER;

// The same status ends differently by its source: 0x80010005 from getService comes back whole,
// from createInstance it is reduced to 5, and the proxy's 0x80010007 becomes 7. The log lines show
// the unreduced status each time. A createInstance status of 1 counts as success and leads to the
// same result as S_OK.
INSTANTIATE_TEST_SUITE_P(
    AccessService, ServiceCreatePluginRoutes,
    ::testing::Values(
        PluginCase{"Plugin", false, S_OK, S_OK, false, false, nullptr, S_OK, {}},
        PluginCase{"OtherSuccessIsAPlainQuery", false, S_OK, 1, false, false, nullptr, S_OK, {}},
        PluginCase{"NotAFactory", true, S_OK, S_OK, false, false, nullptr, E_NOINTERFACE,
                   {"'AccessService' QI(IVXAccessServiceFactory) failed with code 0x80004002"}},
        PluginCase{"GetServiceFailsUnreduced", false, static_cast<HRESULT>(0x80010005), S_OK, false, false, nullptr,
                   static_cast<HRESULT>(0x80010005),
                   {"'AccessService' IVXAccessServiceFactory::getService failed with code 0x80010005"}},
        PluginCase{"CreateInstanceFacilityOne", false, S_OK, static_cast<HRESULT>(0x80010005), false, false, nullptr,
                   5, {"'AccessServiceProxy' createInstance of plugin InstallerService failed with error 0x80010005"}},
        PluginCase{"CreateInstanceFacilityOneLow16BitsZero", false, S_OK, static_cast<HRESULT>(0x80010000), false,
                   false, nullptr, static_cast<HRESULT>(0x80010000),
                   {"'AccessServiceProxy' createInstance of plugin InstallerService failed with error 0x80010000"}},
        PluginCase{"CreateInstanceOtherFacility", false, S_OK, static_cast<HRESULT>(0x80070005), false, false,
                   nullptr, static_cast<HRESULT>(0x80070005),
                   {"'AccessServiceProxy' createInstance of plugin InstallerService failed with error 0x80070005"}},
        PluginCase{"PluginLacksInterface", false, S_OK, S_OK, true, false, nullptr, E_NOINTERFACE,
                   {"'AccessServiceProxy' QI on plugin InstallerService failed with error 0x80004002"}},
        PluginCase{"LegacyAnswerFactoryNotRegistered", false, S_OK, kLegacy, false, false, nullptr,
                   REGDB_E_CLASSNOTREG, {"'AccessServiceProxy' Unable to load legacy IPC factory. Error 0x80040154"}},
        PluginCase{"LegacyAnswerProxyFails", false, S_OK, kLegacy, false, true, "0x80010007", 7,
                   {"'AccessServiceProxy' Unable to create legacy IPC proxy for service InstallerService. "
                    "Error 0x80010007"}},
        PluginCase{"LegacyAnswerProxy", false, S_OK, kLegacy, false, true, nullptr, S_OK, {}}),
    [](const ::testing::TestParamInfo<PluginCase>& info) { return std::string(info.param.name); });

// The service is found here, but its object does not offer the requested interface, so the failure
// comes from the final query and has its own log line.
TEST_F(AccessServiceTest, ServiceWithoutTheCallersInterface)
{
    AccessServiceDouble service;
    AccessServiceRegistration registration(service);
    SetLogThreshold(4);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(GetVXAccessService(IID_IInstallerService, 0, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_THAT(LogLines(), ElementsAre("'AccessService' IVXAccessService::QI failed with code 0x80004002"));
}

TEST_F(AccessServiceTest, DisconnectOfALocalObjectSucceedsSilently)
{
    AccessServiceDouble service;
    ComPtr<IVXAccessService> object;
    // Attach takes over the reference without adding one, so the pointer's single release balances
    // the creation.
    object.Attach(NewFakeAccessService(service));
    EXPECT_EQ(DisconnectServiceObject(object.Get()), S_OK);
    // A null object is refused with E_POINTER, 0x80004003. That line appears at the default
    // threshold of 3, so it needs no raised level.
    EXPECT_EQ(DisconnectServiceObject(nullptr), E_POINTER);
    EXPECT_THAT(LogLines(), ElementsAre("'AccessService' Disconnect object failed with code 0x80004003"));
}

// This test program does not export the work queue functions, so each wrapper answers E_NOTIMPL,
// leaves the output null and logs nothing at threshold 3. The hosting executable covers the other
// side.
TEST_F(AccessServiceTest, WorkQueueWrappersWithoutExecutableExports)
{
    void* last = nullptr;
    EXPECT_EQ(ServiceCreateWorkQueue(1, &last), E_NOTIMPL);
    EXPECT_EQ(ServiceCreateNoLogWorkQueue(1, &last), E_NOTIMPL);
    EXPECT_EQ(ServiceCreateBoundedWorkQueue(1, 2, &last), E_NOTIMPL);
    EXPECT_EQ(last, nullptr);
    EXPECT_THAT(LogLines(), IsEmpty());
}

// Runs the hosting executable double and returns its "key=value" lines.
std::multimap<std::string, std::string> RunHost(const char* mode)
{
    std::multimap<std::string, std::string> out;
    // Makes both pipe ends inheritable, as the child needs the write end for its output.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    EXPECT_TRUE(CreatePipe(&read, &write, &inherit, 0));
    // The read end stays with this process; the child must not inherit it.
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    si.hStdError = write;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    // The quotes keep a path with spaces in one piece. The string is not const because
    // CreateProcessA takes a writable buffer.
    std::string command = "\"" + AccessHostPath() + "\" " + mode;
    EXPECT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    // This process must give up its write end before reading: while any write handle is open,
    // ReadFile waits for more instead of reporting the end.
    CloseHandle(write);
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    // Reads until the child's end closes, and only then waits for the process. Waiting first could
    // hang, as a child with much output blocks on a full pipe.
    while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got)
        text.append(buffer, got);
    CloseHandle(read);
    // Stays null when the process did not start; the map then comes back empty.
    if (pi.hProcess) {
        WaitForSingleObject(pi.hProcess, 60000);
        // If the wait times out, the code reads as STILL_ACTIVE, which is not 0 and so fails the
        // check below.
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        EXPECT_EQ(code, 0u) << text;
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Splits at the first equals sign, so a value may contain more of them. Lines without one
        // are dropped.
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            out.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}

// A multimap keeps equal keys in the order of insertion, so the values come back in the order the
// host printed them. The ElementsAre checks rely on that.
std::vector<std::string> Values(const std::multimap<std::string, std::string>& m, const std::string& key)
{
    std::vector<std::string> v;
    for (auto range = m.equal_range(key); range.first != range.second; ++range.first)
        v.push_back(range.first->second);
    return v;
}

TEST(AccessHost, ExecutableExportComesFirstAndTheTableIsNotAsked)
{
    auto out = RunHost("export");
    EXPECT_THAT(Values(out, "create"), ElementsAre("0"));
    EXPECT_THAT(Values(out, "install"), ElementsAre("0"));
    EXPECT_THAT(Values(out, "call"), ElementsAre("GetVXAccessService\t{2686F57D-B010-4019-BC73-FBEB77B49860}"));
    EXPECT_THAT(Values(out, "service"),
                ElementsAre("createInstance\tInstallerService\t1", "install\tC:\\host.msi\t\t\t-1",
                            "release installer"));
    EXPECT_THAT(Values(out, "rot"), IsEmpty());
    EXPECT_THAT(Values(out, "log"), ElementsAre("'InstallerService' Started through the access service"));
}

TEST(AccessHost, ExecutableExportAnsweringNullLeadsToTheTable)
{
    auto out = RunHost("export-null");
    EXPECT_THAT(Values(out, "create"), ElementsAre("0"));
    EXPECT_THAT(Values(out, "call"), ElementsAre("GetVXAccessService\t{2686F57D-B010-4019-BC73-FBEB77B49860}"));
    EXPECT_THAT(Values(out, "rot"),
                ElementsAre("getService", "createInstance\tInstallerService\t1", "install\tC:\\host.msi\t\t\t-1",
                            "release installer"));
    EXPECT_THAT(Values(out, "log"), ElementsAre("'InstallerService' Started through the access service"));
}

// Each wrapper has its own leading numbers and its own result, so a wrapper tied to the wrong
// export would show. The bounded form passes 9 and 10, then the interface id, then the last
// argument.
TEST(AccessHost, WorkQueueWrappersForwardWithTheQueueInterfaceBeforeTheLastArgument)
{
    auto out = RunHost("workqueue");
    EXPECT_THAT(Values(out, "ServiceCreateWorkQueue"), ElementsAre("0x80070057"));
    EXPECT_THAT(Values(out, "ServiceCreateNoLogWorkQueue"), ElementsAre("0x3"));
    EXPECT_THAT(Values(out, "ServiceCreateBoundedWorkQueue"), ElementsAre("0"));
    EXPECT_THAT(Values(out, "last"), ElementsAre("0x5a5a"));
    EXPECT_THAT(Values(out, "call"),
                ElementsAre("ServiceCreateWorkQueue\t7\t{3338649A-C378-42BF-A9D5-822BE3B8F044}\tlast",
                            "ServiceCreateNoLogWorkQueue\t8\t{3338649A-C378-42BF-A9D5-822BE3B8F044}\tlast",
                            "ServiceCreateBoundedWorkQueue\t9\t10\t{3338649A-C378-42BF-A9D5-822BE3B8F044}\tlast"));
}

} // namespace
