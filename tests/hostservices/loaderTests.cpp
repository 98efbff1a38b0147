// Loading plug-ins with a narrowed search path, with real libraries built by the project.
#include "access/libs/vxaccess/win/oshelper.h"
#include "access/libs/vxaccess/win/oshelperCalls.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include "hostservicesSupport.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const char kLoaderSource[] = "access/libs/vxaccess/win/oshelperLibraryLoading.cpp";

std::string Built(const char* name) { return FromBuildPath(VX_LOADER_DIR) + "\\" + name; }

// A fresh folder under the temporary folder.
std::string Folder(const char* name)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + name;
    // An existing folder makes this call fail, which is ignored: the folder is reused with the
    // files in it. The tests here therefore use folder names of their own, so that a library
    // placed by one is not found by another.
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

void Place(const char* built, const std::string& folder)
{
    // FALSE lets the copy replace one from an earlier run. A failed assertion leaves only this
    // function; the test is marked as failed but goes on.
    ASSERT_TRUE(CopyFileA(Built(built).c_str(), (folder + "\\" + built).c_str(), FALSE)) << built;
}

// Runs `load` with the current folder set to `current`, and restores it.
template <typename Load>
HMODULE WithCurrentFolder(const std::string& current, Load load)
{
    char saved[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, saved);
    SetCurrentDirectoryA(current.c_str());
    HMODULE m = load();
    SetCurrentDirectoryA(saved);
    return m;
}

HMODULE LoadFrom(const std::string& path, const std::string& current)
{
    return WithCurrentFolder(current, [&] { return os_loadLibrary(path.c_str()); });
}

// The folder is searched by the standard order while this object lives.
class OnPath {
public:
    explicit OnPath(const std::string& folder)
    {
        char path[32768] = {};
        GetEnvironmentVariableA("PATH", path, sizeof path);
        saved_ = path;
        SetEnvironmentVariableA("PATH", (folder + ";" + saved_).c_str());
    }
    ~OnPath() { SetEnvironmentVariableA("PATH", saved_.c_str()); }

private:
    std::string saved_;
};

std::string FailedLine(const std::string& path, DWORD error)
{
    char code[16];
    snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(error));
    return WholeLines::Expected(1, kLoaderSource, "failed to load with error", "AccessService",
                                "Plugin " + path + " failed to load with error " + code);
}

std::string FallbackLine()
{
    return WholeLines::Expected(2, kLoaderSource, "Hence loading", "AccessService",
                                "LoadLibraryEx failed. Hence loading with using Standard method");
}

// A dependency only in the current folder or only in a folder on PATH is never taken:
// no load falls back to the search order. The standard order would have found it.
TEST(Loader, ADependencyOnlyInTheCurrentFolderOrOnPathIsNeverUsed)
{
    struct Case {
        const char* plugin;
        const char* dependency;
        bool onPath;
    } cases[] = {{"hspluginA.dll", "hsdepA.dll", false}, {"hspluginD.dll", "hsdepD.dll", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        const std::string plugin = Folder(c.onPath ? "hs-loader-d" : "hs-loader-a");
        const std::string elsewhere = Folder(c.onPath ? "hs-loader-d-path" : "hs-loader-a-current");
        const std::string current = c.onPath ? Folder("hs-loader-d-current") : elsewhere;
        Place(c.plugin, plugin);
        Place(c.dependency, elsewhere);
        const std::string path = plugin + "\\" + c.plugin;
        OnPath searched(c.onPath ? elsewhere : current);
        WholeLines log;
        EXPECT_EQ(LoadFrom(path, current), nullptr);
        EXPECT_EQ(GetModuleHandleA(c.dependency), nullptr);
        EXPECT_TRUE(log.has(FailedLine(path, ERROR_MOD_NOT_FOUND))) << ::testing::PrintToString(log.lines());
        EXPECT_FALSE(log.has(FallbackLine()));
        EXPECT_TRUE(log.has(WholeLines::Expected(5, kLoaderSource, "\"<<<  os_loadLibrary;\"", "AccessService",
                                                 "<<<  os_loadLibrary;", 2)));
        HMODULE standard = WithCurrentFolder(current, [&] { return LoadLibraryA(path.c_str()); });
        EXPECT_NE(standard, nullptr) << "the standard order does not find the dependency";
        if (standard)
            FreeLibrary(standard);
    }
}

TEST(Loader, ADependencyBesideThePluginIsFoundAndTheFoldersAreLogged)
{
    std::string plugin = Folder("hs-loader-b");
    Place("hspluginB.dll", plugin);
    Place("hsdepB.dll", plugin);
    WholeLines log;
    HMODULE m = LoadFrom(plugin + "\\hspluginB.dll", Folder("hs-loader-b-current"));
    ASSERT_NE(m, nullptr);
    auto value = reinterpret_cast<int (*)()>(os_getProcAddress(m, "LoaderPluginValue"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value(), 43);
    EXPECT_TRUE(log.has(WholeLines::Expected(5, kLoaderSource, "Entered os_loadLibrary", "AccessService",
                                             "Entered os_loadLibrary for path: " + plugin + "\\hspluginB.dll")));
    EXPECT_TRUE(log.has(WholeLines::Expected(6, kLoaderSource, "Adding path", "AccessService",
                                             "Adding path (" + plugin + ") to DLL Search Path")));
    EXPECT_FALSE(log.has(FallbackLine()));
    EXPECT_TRUE(os_freeLibrary(m));
}

// Folders are shown as the log shows every path, in the ANSI code page, also where their
// letters lie outside Latin-1 (bytes 0x80 to 0x9F of code page 1252), which the C
// runtime's own conversion drops.
TEST(Loader, FoldersAreShownInTheAnsiCodePage)
{
    const std::wstring folder = TempFolderW() + L"\\hs-loader-\x0152uvres \x20AC";
    std::string shown;
    if (!AnsiPath(folder, shown))
        GTEST_SKIP() << "the ANSI code page " << GetACP() << " cannot name the folder";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::string missing = shown + " missing";
    WholeLines log;
    EXPECT_EQ(os_loadLibrary((shown + "\\none.dll").c_str()), nullptr);
    EXPECT_EQ(os_loadLibrary((missing + "\\none.dll").c_str()), nullptr);
    EXPECT_TRUE(log.has(WholeLines::Expected(6, kLoaderSource, "Adding path", "AccessService",
                                             "Adding path (" + shown + ") to DLL Search Path")))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.has(WholeLines::Expected(1, kLoaderSource, "LoadLibraryEx failed for", "AccessService",
                                             "LoadLibraryEx failed for " + missing + " with error 2")));
}

// The first load succeeds from a folder that also holds hsdepC.dll, and that plug-in stays loaded
// during the second load. If its folder were still on the search path, the second plug-in would
// find its dependency there and load.
TEST(Loader, AFolderOfAnEarlierLoadIsNotSearchedByALaterOne)
{
    std::string first = Folder("hs-loader-c1"), second = Folder("hs-loader-c2");
    Place("hspluginB.dll", first);
    Place("hsdepB.dll", first);
    Place("hsdepC.dll", first);   // beside the first plug-in only
    Place("hspluginC.dll", second);
    std::string current = Folder("hs-loader-c-current");
    HMODULE m = LoadFrom(first + "\\hspluginB.dll", current);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(LoadFrom(second + "\\hspluginC.dll", current), nullptr);
    // Confirms that the dependency itself was not brought into the process by the refused load.
    EXPECT_EQ(GetModuleHandleA("hsdepC.dll"), nullptr);
    os_freeLibrary(m);
}

// A bare name is looked for only in the narrowed folders, never in the current folder
// or along PATH, where the standard order finds it.
TEST(Loader, ABareNameIsLookedForOnlyInTheNarrowedFolders)
{
    const std::string current = Folder("hs-loader-bare-current");
    Place("hsbare.dll", current);
    OnPath searched(current);
    EXPECT_EQ(LoadFrom("hsbare.dll", current), nullptr);
    EXPECT_EQ(GetModuleHandleA("hsbare.dll"), nullptr);
    // The system folder is one of them.
    HMODULE system = LoadFrom("wtsapi32.dll", current);
    EXPECT_NE(system, nullptr);
    os_freeLibrary(system);
    HMODULE standard = WithCurrentFolder(current, [] { return LoadLibraryA("hsbare.dll"); });
    EXPECT_NE(standard, nullptr) << "the standard order does not find it";
    FreeLibrary(standard);
}

// What the loader asked of the system, through the seam.
struct LoaderRecord {
    std::vector<std::wstring> dllDirectories;   // every SetDllDirectoryW, "<null>" for null
    std::vector<std::pair<std::wstring, DWORD>> loads;   // every LoadLibraryExW: path, flags
    bool narrowedSearchKnown = true;
};
LoaderRecord g_record;

BOOL WINAPI RecordSetDllDirectory(LPCWSTR folder)
{
    g_record.dllDirectories.push_back(folder ? folder : L"<null>");
    return SetDllDirectoryW(folder);
}

HMODULE WINAPI RecordLoad(LPCWSTR path, HANDLE file, DWORD flags)
{
    g_record.loads.emplace_back(path, flags);
    if ((flags & LOAD_LIBRARY_SEARCH_USER_DIRS) && !g_record.narrowedSearchKnown) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryExW(path, file, flags);
}

DllDirectoryCalls NoDllDirectories() { return {nullptr, nullptr}; }

class LoaderCalls : public ::testing::Test {
protected:
    void SetUp() override { g_record = LoaderRecord(); }
    void TearDown() override { SetDllDirectoryW(nullptr); }
    using Load = std::pair<std::wstring, DWORD>;
    gbx::SeamOverride<decltype(&::SetDllDirectoryW)> set_{g_oshelperCalls.setDllDirectoryW, &RecordSetDllDirectory};
    gbx::SeamOverride<decltype(&::LoadLibraryExW)> load_{g_oshelperCalls.loadLibraryExW, &RecordLoad};
};

std::wstring CurrentDllDirectory()
{
    wchar_t folder[MAX_PATH] = {};
    GetDllDirectoryW(MAX_PATH, folder);
    return folder;
}

// A host's own DLL directory would join the narrowed folders: it is cleared for the
// load, and afterwards it is the host's again, not the default.
TEST_F(LoaderCalls, TheHostsOwnDllDirectoryIsBackAfterwards)
{
    const std::string plugin = Folder("hs-loader-e");
    Place("hspluginE.dll", plugin);
    Place("hsdepE.dll", plugin);
    const std::wstring own = Widened(Folder("hs-loader-host-own"));
    ASSERT_TRUE(SetDllDirectoryW(own.c_str()));
    WholeLines log;
    HMODULE m = os_loadLibrary((plugin + "\\hspluginE.dll").c_str());
    EXPECT_NE(m, nullptr);
    os_freeLibrary(m);
    os_loadLibrary((plugin + "\\missing.dll").c_str());
    EXPECT_EQ(CurrentDllDirectory(), own);
    EXPECT_EQ(g_record.dllDirectories, (std::vector<std::wstring>{L"", own, L"", own}));
    EXPECT_TRUE(log.has(WholeLines::Expected(6, kLoaderSource, "Setting DLL Search Path to Empty", "AccessService",
                                             "Setting DLL Search Path to Empty")));
    EXPECT_TRUE(log.has(WholeLines::Expected(6, kLoaderSource, "ReSetting", "AccessService",
                                             "ReSetting DLL Search Path to defaults")));
}

// Without a DLL directory of the host's own, the narrowed load has nothing to clear:
// a host's SetDllDirectory("") (which reads back as none) stays as it was.
TEST_F(LoaderCalls, WithoutADllDirectoryOfItsOwnTheHostsSettingIsNotTouched)
{
    ASSERT_TRUE(SetDllDirectoryW(L""));
    EXPECT_EQ(os_loadLibrary((Folder("hs-loader-f") + "\\missing.dll").c_str()), nullptr);
    EXPECT_TRUE(g_record.dllDirectories.empty()) << ToUtf8(g_record.dllDirectories.front().c_str());
    ASSERT_EQ(g_record.loads.size(), 1u);
    EXPECT_EQ(g_record.loads[0].second, static_cast<DWORD>(LOAD_LIBRARY_SEARCH_USER_DIRS));
}

// A system without the narrowed search (no AddDllDirectory, or its flag refused) loads
// the full path with the plug-in's folder first, never by the standard order, with the
// current folder left out; a bare name is tried only in the system and host folders.
TEST_F(LoaderCalls, WithoutTheNarrowedSearchOnlyFullPathsInTheNarrowedFoldersAreLoaded)
{
    const std::string plugin = Folder("hs-loader-g");
    Place("hspluginE.dll", plugin);
    Place("hsdepE.dll", plugin);
    const std::wstring path = Widened(plugin + "\\hspluginE.dll");
    struct Case {
        const char* name;
        bool refusesFlag;
        std::vector<std::pair<std::wstring, DWORD>> loads;
    } cases[] = {
        {"flag refused", true, {{path, LOAD_LIBRARY_SEARCH_USER_DIRS}, {path, LOAD_WITH_ALTERED_SEARCH_PATH}}},
        {"no AddDllDirectory", false, {{path, LOAD_WITH_ALTERED_SEARCH_PATH}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_record = LoaderRecord();
        g_record.narrowedSearchKnown = !c.refusesFlag;
        gbx::SeamOverride none(g_oshelperCalls.dllDirectoryCalls,
                               c.refusesFlag ? &LookUpDllDirectoryCalls : &NoDllDirectories);
        WholeLines log;
        HMODULE m = os_loadLibrary(ToUtf8(path.c_str()).c_str());
        EXPECT_NE(m, nullptr);
        os_freeLibrary(m);
        EXPECT_EQ(g_record.loads, c.loads);
        EXPECT_EQ(g_record.dllDirectories, std::vector<std::wstring>{L""}) << "the current folder left out";
        EXPECT_TRUE(log.has(FallbackLine()));
    }

    g_record = LoaderRecord();
    gbx::SeamOverride none(g_oshelperCalls.dllDirectoryCalls, &NoDllDirectories);
    EXPECT_EQ(os_loadLibrary("hsbare.dll"), nullptr);
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    wchar_t host[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, host, MAX_PATH);
    *wcsrchr(host, L'\\') = 0;
    EXPECT_EQ(g_record.loads, (std::vector<Load>{{std::wstring(system) + L"\\hsbare.dll", LOAD_WITH_ALTERED_SEARCH_PATH},
                                                 {std::wstring(host) + L"\\hsbare.dll", LOAD_WITH_ALTERED_SEARCH_PATH}}));
}

// The two folders are computed on the first load of a process and logged then, once.
TEST(Loader, SystemFolderAndProcessFolderAreLoggedOnce)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string file = std::string(temp) + "hs-loader-lines.txt";
    ASSERT_EQ(RunHelper("loader-lines \"" + file + "\""), 0);
    std::vector<std::string> lines;
    const std::string text = ReadWholeFile(file);
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
    }
    ASSERT_GT(lines.size(), 2u);
    for (int expected = 0; expected < 2; ++expected) {
        size_t seen = 0;
        for (size_t i = 2; i < lines.size(); ++i)
            seen += lines[i] == lines[expected];
        EXPECT_EQ(seen, 1u) << lines[expected] << "\n" << ::testing::PrintToString(lines);
    }
}

} // namespace
