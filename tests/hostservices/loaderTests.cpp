// Loading plug-ins with a narrowed search path, with real libraries built by the project.
#include "access/libs/vxaccess/win/oshelper.h"
#include "hostservicesSupport.h"
#include <gtest/gtest.h>
#include <string>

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

// Runs a load with the current folder set to `current`, and restores it.
HMODULE LoadFrom(const std::string& path, const std::string& current)
{
    // The current folder belongs to the whole process, so it is put back before returning, ahead
    // of any assertion in the caller that could end the test early.
    char saved[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, saved);
    SetCurrentDirectoryA(current.c_str());
    HMODULE m = os_loadLibrary(path.c_str());
    SetCurrentDirectoryA(saved);
    return m;
}

// The narrowed load refuses the copy in the current folder and says so; the fallback
// then uses the standard order, which on Windows excludes the current folder too. Wine's
// standard order still finds the current folder's copy there, so the fallback's outcome
// is not asserted.
TEST(Loader, ADependencyOnlyInTheCurrentFolderIsNotUsedByTheNarrowedLoad)
{
    // The plug-in and its dependency go to separate folders, and the load is run from the
    // dependency's folder, so only a search of the current folder can find it.
    std::string plugin = Folder("hs-loader-a"), current = Folder("hs-loader-a-current");
    Place("hspluginA.dll", plugin);
    Place("hsdepA.dll", current);
    WholeLines log;
    std::string path = plugin + "\\hspluginA.dll";
    HMODULE m = LoadFrom(path, current);
    EXPECT_TRUE(log.has(WholeLines::Expected(2, kLoaderSource, "Hence loading", "AccessService",
                                             "LoadLibraryEx failed. Hence loading with using Standard method")));
    // Either outcome of the fallback is accepted, but a null module must come with its error line.
    if (!m) {
        bool failedLine = false;
        // The error number after "0x" can differ, so the line is compared only as a prefix: rfind
        // at position 0 returns 0 when the line starts with the expected text.
        for (const std::string& line : log.lines())
            failedLine = failedLine || line.rfind(WholeLines::Expected(1, kLoaderSource, "failed to load with error",
                                                                       "AccessService",
                                                                       "Plugin " + path + " failed to load with error 0x"),
                                                  0) == 0;
        EXPECT_TRUE(failedLine);
    }
    // The marker includes the quotes of the string literal in the source. The expected line number
    // is that of the second such line, so an exit through the first would not match.
    EXPECT_TRUE(log.has(WholeLines::Expected(5, kLoaderSource, "\"<<<  os_loadLibrary;\"", "AccessService",
                                             "<<<  os_loadLibrary;", 2)));
    if (m)
        os_freeLibrary(m);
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
    // 42 comes from the dependency and the plug-in adds 1, so 43 shows that both libraries were
    // loaded and bound to each other.
    EXPECT_EQ(value(), 43);
    EXPECT_TRUE(log.has(WholeLines::Expected(5, kLoaderSource, "Entered os_loadLibrary", "AccessService",
                                             "Entered os_loadLibrary for path: " + plugin + "\\hspluginB.dll")));
    EXPECT_TRUE(log.has(WholeLines::Expected(6, kLoaderSource, "Adding path", "AccessService",
                                             "Adding path (" + plugin + ") to DLL Search Path")));
    EXPECT_TRUE(log.has(WholeLines::Expected(6, kLoaderSource, "Setting DLL Search Path to Empty", "AccessService",
                                             "Setting DLL Search Path to Empty")));
    EXPECT_TRUE(log.has(WholeLines::Expected(6, kLoaderSource, "ReSetting", "AccessService",
                                             "ReSetting DLL Search Path to defaults")));
    EXPECT_TRUE(os_freeLibrary(m));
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

TEST(Loader, TheStandardSearchOrderIsBackAfterwards)
{
    std::string current = Folder("hs-loader-d-current");
    Place("hsbare.dll", current);
    // The file does not exist, so this checks that the search order is restored after a failed
    // load too.
    os_loadLibrary((Folder("hs-loader-d") + "\\missing.dll").c_str());
    char saved[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, saved);
    SetCurrentDirectoryA(current.c_str());
    // A bare name is resolved through the process's search order, so this load depends on
    // os_loadLibrary having undone its narrowing.
    HMODULE bare = LoadLibraryA("hsbare.dll");   // found in the current folder again
    SetCurrentDirectoryA(saved);
    EXPECT_NE(bare, nullptr);
    FreeLibrary(bare);
}

TEST(Loader, SystemFolderAndProcessFolderAreLoggedOnce)
{
    // Runs before the log is captured, so that anything computed on first use is already done,
    // whichever tests ran earlier. Only the second call's lines are examined.
    os_loadLibrary("C:\\nowhere\\none.dll");
    WholeLines log;
    os_loadLibrary("C:\\nowhere\\none.dll");
    // Without a captured line the loop below would check nothing and pass.
    ASSERT_FALSE(log.lines().empty());
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("SystemDir:  "), std::string::npos) << "computed again: " << line;
}

} // namespace
