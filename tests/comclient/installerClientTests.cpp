// Creating the installer service client: the access service route, the legacy answer,
// and vxIpc.dll beside our module when the access service cannot be reached.
#include "tests/comclient/comclientSupport.h"
#include "access/installer/service/win/vxInstallerClient.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include "testdoubles/accessService/fakeAccessService.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const char kNotRunningLine[] = "'InstallerService' Failed to start: -2147221021";  // MK_E_UNAVAILABLE
const char kAccessRouteLine[] = "'InstallerService' Started through the access service";
const char kSource[] = "access/installer/service/win/vxInstallerClient.cpp";

// The line that names vxIpc.dll as the route that served the call.
std::string IpcRouteLine(const std::string& ipcPath)
{
    return "'InstallerService' Started through vxIpc.dll beside the plug-in: " + ipcPath;
}
const char kClassObjectCall[] =
    "DllGetClassObject\t{C964FB07-08BA-40B6-8767-8753448BE04E}\t{00000001-0000-0000-C000-000000000046}\t0";
const char kCreateInstanceCall[] = "CreateInstance\tnull\t{A889D7A6-7257-417D-A99F-D26049A89E37}\t0";
const char kCreateProxyCall[] = "createProxy\tInstallerService\t{9383E8DC-D966-4A51-83B0-30AA62A29288}\t0";

// Adds nothing to ComClientTest; it gives these tests their suite name and LegacyStepFails its
// base.
class InstallerClientTest : public ComClientTest {};

TEST_F(InstallerClientTest, ReachableAccessServiceNeverTouchesTheIpcLibrary)
{
    AccessServiceDouble service;
    AccessServiceRegistration registration(service);
    ModuleFolder folder(IpcDoublePath());
    IpcRecord record;
    const long objects = g_fakeObjectCount, references = g_fakeReferenceCount;
    {
        InstallerServiceClient client;
        EXPECT_EQ(client.CreateServiceInstance(folder.module()), 0);
        EXPECT_NE(client.Service(), nullptr);
        EXPECT_EQ(client.IpcLibrary(), nullptr);
        EXPECT_EQ(client.Install(L"C:\\p.msi", 3), 0);
    }
    // The client's creation leaves every object of the access service at its starting count.
    EXPECT_EQ(g_fakeObjectCount, objects);
    EXPECT_EQ(g_fakeReferenceCount, references);
    EXPECT_THAT(service.Records(), ElementsAre("getService", "createInstance\tInstallerService\t1",
                                               "install\tC:\\p.msi\t\t\t3", "release installer"));
    EXPECT_THAT(record.Lines(), IsEmpty());
    EXPECT_THAT(WholeLogLines(), ElementsAre(wholeline::Expected(3, GetCurrentThreadId(), kSource,
                                                                 "\"Started through the access service\"",
                                                                 kAccessRouteLine)));
}

// A facility-1 failure whose low 16 bits are 0 is a failure: the client goes on to
// vxIpc.dll instead of holding no interface as if it had succeeded.
TEST_F(InstallerClientTest, AccessServiceFailureWithLow16BitsZeroFallsBackToTheLibrary)
{
    AccessServiceDouble service;
    service.createInstance = static_cast<HRESULT>(0x80010000);
    AccessServiceRegistration registration(service);
    ModuleFolder folder(IpcDoublePath());
    IpcRecord record;
    {
        InstallerServiceClient client;
        EXPECT_EQ(client.CreateServiceInstance(folder.module()), 0);
        EXPECT_NE(client.Service(), nullptr);
        EXPECT_NE(client.IpcLibrary(), nullptr);
        EXPECT_EQ(client.Advertise(L"C:\\p.msi"), 0);
    }
    EXPECT_THAT(LogLines(),
                ElementsAre("'AccessServiceProxy' createInstance of plugin InstallerService failed with error 0x80010000",
                            "'InstallerService' Failed to start: -2147418112", IpcRouteLine(folder.IpcPath())));
    std::vector<std::string> lines = record.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "advertise\tC:\\p.msi"), lines.end());
}

TEST_F(InstallerClientTest, UnreachableAndNoLibraryBesideTheModule)
{
    ModuleFolder folder("");
    InstallerServiceClient client;
    EXPECT_EQ(client.CreateServiceInstance(folder.module()), 1);
    EXPECT_EQ(client.Service(), nullptr);
    EXPECT_EQ(client.IpcLibrary(), nullptr);
    EXPECT_THAT(WholeLogLines(),
                ElementsAre(wholeline::Expected(1, GetCurrentThreadId(), kSource, "\"Failed to start: %d\"",
                                                kNotRunningLine),
                            wholeline::Expected(1, GetCurrentThreadId(), kSource, "\"Error %d loading %s\"",
                                                "'InstallerClient' Error 126 loading " + folder.IpcPath())));
}

TEST_F(InstallerClientTest, UnreachableUsesTheLibraryAndReleasesTheProxyBeforeUnloadingIt)
{
    ModuleFolder folder(IpcDoublePath());
    IpcRecord record;
    {
        InstallerServiceClient client;
        EXPECT_EQ(client.CreateServiceInstance(folder.module()), 0);
        EXPECT_NE(client.Service(), nullptr);
        EXPECT_EQ(client.IpcLibrary(), GetModuleHandleA(folder.IpcPath().c_str()));
        EXPECT_EQ(client.Advertise(L"C:\\p.msi"), 0);
        // The fallback that served the call follows the failure of the first route.
        EXPECT_THAT(WholeLogLines(),
                    ElementsAre(wholeline::Expected(1, GetCurrentThreadId(), kSource, "\"Failed to start: %d\"",
                                                    kNotRunningLine),
                                wholeline::Expected(3, GetCurrentThreadId(), kSource,
                                                    "\"Started through vxIpc.dll beside the plug-in: %s\"",
                                                    IpcRouteLine(folder.IpcPath()))));
    }
    EXPECT_EQ(GetModuleHandleA(folder.IpcPath().c_str()), nullptr);
    EXPECT_THAT(record.Lines(), ElementsAre("load", kClassObjectCall, kCreateInstanceCall, kCreateProxyCall,
                                            "release factory", "advertise\tC:\\p.msi", "release installer",
                                            "unload"));
}

// NSIS unpacks the plug-in into $PLUGINSDIR under the user's temporary folder, whose name
// may hold characters that the ANSI code page cannot carry; the library is still found
// there, and the lines show its path in that code page.
TEST_F(InstallerClientTest, FolderTheAnsiCodePageCannotNameStillServes)
{
    const wchar_t stem[] = L"\u0422\u0435\u043C\u043F \u00FC-";  // "Temp" in Cyrillic, a blank, u-umlaut
    ModuleFolder folder(IpcDoublePath(), stem);
    ASSERT_NE(AnsiToWide(folder.IpcPath()), folder.IpcPathW()) << "the ANSI code page holds the folder's name";
    IpcRecord record;
    {
        InstallerServiceClient client;
        EXPECT_EQ(client.CreateServiceInstance(folder.module()), 0);
        EXPECT_NE(client.IpcLibrary(), nullptr);
        EXPECT_EQ(client.IpcLibrary(), GetModuleHandleW(folder.IpcPathW().c_str()));
        EXPECT_EQ(client.Advertise(L"C:\\p.msi"), 0);
    }
    EXPECT_THAT(LogLines(), ElementsAre(kNotRunningLine, IpcRouteLine(folder.IpcPath())));
    std::vector<std::string> lines = record.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "advertise\tC:\\p.msi"), lines.end());

    ClearLogLines();
    ModuleFolder empty("", stem);
    InstallerServiceClient client;
    EXPECT_EQ(client.LoadLegacyProxy(empty.module()), 1);
    EXPECT_THAT(LogLines(), ElementsAre("'InstallerClient' Error 126 loading " + empty.IpcPath()));
}

// One failing step of the legacy route: control and status go to SetIpcControl to make that step
// fail, and line is the log line expected from it. The name becomes part of the test's name.
struct StepCase {
    const char* name;
    const char* control;
    const char* status;
    const char* line;
};

class LegacyStepFails : public InstallerClientTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(LegacyStepFails, KeepsTheLibraryUntilReleaseAndTheLastError)
{
    const StepCase& c = GetParam();
    ModuleFolder folder(IpcDoublePath());
    IpcRecord record;
    // Has to be set before CreateServiceInstance, which runs the whole legacy route in one call.
    SetIpcControl(c.control, c.status);
    InstallerServiceClient client;
    EXPECT_EQ(client.CreateServiceInstance(folder.module()), 1);
    EXPECT_THAT(LogLines(), ElementsAre(kNotRunningLine, c.line));
    EXPECT_EQ(client.Service(), nullptr);
    // A failed step leaves the library loaded although there is no proxy; ReleaseInstance is what
    // frees it.
    EXPECT_NE(client.IpcLibrary(), nullptr);

    // An arbitrary value that release must leave in place although it unloads a library in
    // between, so that a caller can clean up first and still read the error of the failed step.
    SetLastError(4321);
    EXPECT_EQ(client.ReleaseInstance(), 0);
    EXPECT_EQ(GetLastError(), 4321u);
    EXPECT_EQ(client.IpcLibrary(), nullptr);
    EXPECT_EQ(GetModuleHandleA(folder.IpcPath().c_str()), nullptr);
    EXPECT_EQ(record.Lines().back(), "unload");
}

// Each case lets the steps before it succeed: a CreateProxy failure, for instance, is reached
// after the class object and the factory were obtained. The lambda turns the case name into the
// test name suffix, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    InstallerClient, LegacyStepFails,
    ::testing::Values(
        StepCase{"ClassObject", "CLASSOBJECT", "0x80040111",
                 "'InstallerClient' Error 0x80040111 getting CompatibilityIpcFactory class factory"},
        StepCase{"CreateInstance", "CREATEINSTANCE", "0x80004002",
                 "'InstallerClient' Error 0x80004002 creating CompatibilityIpcFactory"},
        StepCase{"CreateProxy", "CREATEPROXY", "0x80070005",
                 "'InstallerClient' Error 0x80070005 creating legacy installer service proxy"}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST_F(InstallerClientTest, LibraryWithoutClassObjectExport)
{
    ModuleFolder folder(IpcDoubleWithoutClassObjectPath());
    InstallerServiceClient client;
    EXPECT_EQ(client.CreateServiceInstance(folder.module()), 1);
    // Error 127 is ERROR_PROC_NOT_FOUND: the library itself loaded, which is why its handle is
    // still held below, but the export lookup failed.
    EXPECT_THAT(LogLines(), ElementsAre(kNotRunningLine, "'InstallerClient' Error 127 linking DllGetClassObject"));
    EXPECT_NE(client.IpcLibrary(), nullptr);
}

TEST_F(InstallerClientTest, NoFallbackGivesTheAccessServiceStatus)
{
    InstallerServiceClient client;
    // The status is returned unchanged instead of the 1 that the falling-back variant gives.
    // 0x800401E3 is the same value as the -2147221021 in kNotRunningLine; the cast avoids
    // comparing a negative number with an unsigned one.
    EXPECT_EQ(static_cast<DWORD>(client.CreateServiceInstanceNoFallback()), 0x800401E3u);
    EXPECT_EQ(client.IpcLibrary(), nullptr);
    EXPECT_THAT(LogLines(), ElementsAre(kNotRunningLine));
}

TEST_F(InstallerClientTest, LegacyAnswerGoesThroughTheRegisteredFactory)
{
    AccessServiceDouble service;
    service.createInstance = VX_LEGACY_PLUGIN_ANSWER;
    AccessServiceRegistration registration(service);
    LegacyFactoryRegistration legacy(IpcDoublePath());
    IpcRecord record;
    InstallerServiceClient client;
    EXPECT_EQ(client.CreateServiceInstance(nullptr), 0);
    EXPECT_NE(client.Service(), nullptr);
    EXPECT_EQ(client.IpcLibrary(), nullptr);
    EXPECT_THAT(LogLines(), ElementsAre(kAccessRouteLine));
    std::vector<std::string> lines = record.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), kCreateProxyCall), lines.end());
}

TEST_F(InstallerClientTest, LegacyAnswerWithoutRegisteredFactoryFallsBackToTheLibrary)
{
    AccessServiceDouble service;
    service.createInstance = VX_LEGACY_PLUGIN_ANSWER;
    AccessServiceRegistration registration(service);
    ModuleFolder folder(IpcDoublePath());
    InstallerServiceClient client;
    EXPECT_EQ(client.CreateServiceInstance(folder.module()), 0);
    EXPECT_NE(client.IpcLibrary(), nullptr);
    EXPECT_THAT(LogLines(), ElementsAre("'AccessServiceProxy' Unable to load legacy IPC factory. Error 0x80040154",
                                        "'InstallerService' Failed to start: -2147221164",
                                        IpcRouteLine(folder.IpcPath())));
}

// The module path as a test wants Windows to report it.
std::wstring g_reportedPath;
// Kept apart from the path so that a test can report a failure or a cut path whatever the text is.
DWORD g_reportedLength;

DWORD WINAPI ReportedModuleFileName(HMODULE, LPWSTR buffer, DWORD capacity)
{
    size_t n = std::min<size_t>(g_reportedPath.size(), capacity);
    wmemcpy(buffer, g_reportedPath.data(), n);
    if (n < capacity)
        buffer[n] = L'\0';
    return g_reportedLength;
}

TEST_F(InstallerClientTest, ModulePathCutOrUnavailableFailsBeforeAnyLoad)
{
    ModuleFolder folder(IpcDoublePath());
    IpcRecord record;
    gbx::SeamOverride seam(g_installerClientCalls.getModuleFileName, &ReportedModuleFileName);
    for (DWORD length : {0u, 260u}) {
        ClearLogLines();
        g_reportedPath = AnsiToWide(folder.folder()) + std::wstring(300, L'x');
        g_reportedLength = length;
        InstallerServiceClient client;
        EXPECT_EQ(client.LoadLegacyProxy(folder.module()), 1);
        EXPECT_EQ(client.IpcLibrary(), nullptr);
        EXPECT_THAT(LogLines(), ElementsAre("'InstallerClient' Error getting path to the vxInstallerClient.dll"));
    }
    EXPECT_THAT(record.Lines(), IsEmpty());
}

// A module path without a folder would make the load a search by bare name, which a
// vxIpc.dll planted in the current folder would win.
TEST_F(InstallerClientTest, ModulePathWithoutFolderLoadsNothing)
{
    ModuleFolder planted(IpcDoublePath());
    IpcRecord record;
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(planted.folder().c_str()));
    gbx::SeamOverride seam(g_installerClientCalls.getModuleFileName, &ReportedModuleFileName);
    g_reportedPath = L"vxInstallerClient.dll";
    g_reportedLength = static_cast<DWORD>(g_reportedPath.size());
    {
        InstallerServiceClient client;
        EXPECT_EQ(client.LoadLegacyProxy(nullptr), 1);
        EXPECT_EQ(client.IpcLibrary(), nullptr);
    }
    SetCurrentDirectoryA(previous);
    EXPECT_THAT(LogLines(), ElementsAre("'InstallerClient' Error getting path to the vxInstallerClient.dll"));
    EXPECT_THAT(record.Lines(), IsEmpty());
}

TEST_F(InstallerClientTest, ModulePathOf259CharactersWorks)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string own = "vxInstallerClient.dll";
    std::string folder = std::string(temp) + std::string(259 - own.size() - strlen(temp) - 1, 'd') + "\\";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(CopyFileA(IpcDoublePath().c_str(), (folder + "vxIpc.dll").c_str(), FALSE));
    g_reportedPath = AnsiToWide(folder + own);
    ASSERT_EQ(g_reportedPath.size(), 259u);
    g_reportedLength = 259;
    {
        gbx::SeamOverride seam(g_installerClientCalls.getModuleFileName, &ReportedModuleFileName);
        InstallerServiceClient client;
        EXPECT_EQ(client.LoadLegacyProxy(nullptr), 0);
        EXPECT_EQ(client.IpcLibrary(), GetModuleHandleA((folder + "vxIpc.dll").c_str()));
    }
    EXPECT_THAT(LogLines(), ElementsAre(IpcRouteLine(folder + "vxIpc.dll")));
    DeleteFileA((folder + "vxIpc.dll").c_str());
    RemoveDirectoryA(folder.c_str());
}

// vxIpc.dll's own dependencies come from its folder (or the system folder), never from
// the current folder or the host's search path, where a decoy of the same name lies.
TEST_F(InstallerClientTest, LegacyLibraryTakesItsDependenciesFromItsOwnFolder)
{
    ModuleFolder folder(IpcDoubleWithDependencyPath());
    const std::string ipc = folder.IpcPath();
    const std::string part = ipc.substr(0, ipc.rfind('\\') + 1) + "vxIpcPart.dll";
    ASSERT_TRUE(CopyFileA(IpcPartPath().c_str(), part.c_str(), FALSE)) << GetLastError();
    const std::string decoy = IpcPartDecoyPath();
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    // Puts the decoy where a search of the current folder would find it, so a load without
    // restrictions could pick the wrong vxIpcPart.dll.
    ASSERT_TRUE(SetCurrentDirectoryA(decoy.substr(0, decoy.rfind('\\')).c_str()));
    {
        InstallerServiceClient client;
        EXPECT_EQ(client.LoadLegacyProxy(folder.module()), 0);
        EXPECT_NE(client.Service(), nullptr);
        // Finds whichever vxIpcPart.dll is loaded, by bare name; its full path is then compared
        // without regard to case, as Windows paths are.
        HMODULE loaded = GetModuleHandleA("vxIpcPart.dll");
        ASSERT_NE(loaded, nullptr);
        char where[MAX_PATH] = {};
        GetModuleFileNameA(loaded, where, MAX_PATH);
        EXPECT_EQ(_stricmp(where, part.c_str()), 0) << where;
    }
    SetCurrentDirectoryA(previous);
    // Windows unloads a dependency together with the last library that uses it, so this also shows
    // that the client freed vxIpc.dll.
    EXPECT_EQ(GetModuleHandleA("vxIpcPart.dll"), nullptr);
    DeleteFileA(part.c_str());
}

TEST_F(InstallerClientTest, SecondLegacyLoadKeepsTheLibraryLoaded)
{
    ModuleFolder folder(IpcDoublePath());
    IpcRecord record;
    {
        InstallerServiceClient client;
        ASSERT_EQ(client.LoadLegacyProxy(folder.module()), 0);
        HMODULE first = client.IpcLibrary();
        ASSERT_EQ(client.LoadLegacyProxy(folder.module()), 0);
        EXPECT_EQ(client.IpcLibrary(), first);
        EXPECT_NE(client.Service(), nullptr);
        std::vector<std::string> lines = record.Lines();
        // Loading the same path again raises the reference count without initialising the library
        // anew, hence one "load". No "unload" may appear between the two loads, since the library
        // must stay mapped throughout.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "load"), 1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "unload"), 0);
    }
    std::vector<std::string> lines = record.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "release installer");
    EXPECT_EQ(lines.back(), "unload");
    // Two loads made two proxies, and both must be released, the last of them just before the
    // unload.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "release installer"), 2);
}

// A later load that fails frees the library the held proxy lives in: the proxy goes first.
TEST_F(InstallerClientTest, FailedSecondLegacyLoadReleasesTheProxyBeforeTheOlderLibrary)
{
    ModuleFolder withLibrary(IpcDoublePath());
    ModuleFolder withoutLibrary("");
    IpcRecord record;
    InstallerServiceClient client;
    ASSERT_EQ(client.LoadLegacyProxy(withLibrary.module()), 0);
    ASSERT_NE(client.Service(), nullptr);
    // Drops the lines of the first load so that the check below sees those of the failing one.
    ClearLogLines();

    EXPECT_EQ(client.LoadLegacyProxy(withoutLibrary.module()), 1);
    EXPECT_EQ(client.Service(), nullptr);
    EXPECT_EQ(client.IpcLibrary(), nullptr);
    EXPECT_EQ(GetModuleHandleA(withLibrary.IpcPath().c_str()), nullptr);
    EXPECT_THAT(LogLines(), ElementsAre("'InstallerClient' Error 126 loading " + withoutLibrary.IpcPath()));
    std::vector<std::string> lines = record.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "release installer");
    EXPECT_EQ(lines.back(), "unload");
    // Everything was already given up by the failed load, so this must neither fail nor release
    // the proxy a second time.
    EXPECT_EQ(client.ReleaseInstance(), 0);
}

TEST_F(InstallerClientTest, ReleasingAnEmptyClientDoesNothing)
{
    InstallerServiceClient client;
    // With nothing to release the thread's last error must stay at 77, just as it must survive a
    // real unload.
    SetLastError(77);
    EXPECT_EQ(client.ReleaseInstance(), 0);
    EXPECT_EQ(GetLastError(), 77u);
    EXPECT_EQ(client.Service(), nullptr);
    EXPECT_EQ(client.IpcLibrary(), nullptr);
    EXPECT_THAT(LogLines(), IsEmpty());
}

} // namespace
