// The per-user access configuration and the module helpers.
#include "access/libs/vxaccess/win/oshelper.h"
#include "hostservicesSupport.h"
#include <gtest/gtest.h>
#include <string>

// extern "C" keeps the name unmangled, so the lookup by plain text in ModuleHelpers can find it in
// the test executable.
extern "C" __declspec(dllexport) int HostServicesTestExport() { return 7; }

namespace {


std::string IniPath() { return AppDataFolder() + "\\Vorla Zidade\\ZEFA\\access.ini"; }

void WriteIni(const std::string& content)
{
    // CreateDirectoryA makes one level at a time, so the parent comes first. Its result is ignored
    // because the folder may already exist.
    CreateDirectoryA((AppDataFolder() + "\\Vorla Zidade").c_str(), nullptr);
    CreateDirectoryA((AppDataFolder() + "\\Vorla Zidade\\ZEFA").c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(IniPath(), content));
}

TEST(AccessConfiguration, IniPathIsUnderTheRoamingFolderAndNeverCut)
{
    char path[MAX_PATH];
    ASSERT_EQ(os_getAccessIniPath(path, sizeof path), 0);
    EXPECT_EQ(std::string(path), IniPath());
    // The size counts the terminator: a buffer of exactly this size is enough, and one byte less
    // gives 10.
    const DWORD exact = static_cast<DWORD>(IniPath().size() + 1);
    EXPECT_EQ(os_getAccessIniPath(path, exact), 0);
    EXPECT_EQ(std::string(path), IniPath());
    // Filling the buffer first shows that the failing call itself wrote the empty string.
    memset(path, 'x', sizeof path);
    EXPECT_EQ(os_getAccessIniPath(path, exact - 1), 10) << "a cut path names another file";
    EXPECT_EQ(path[0], '\0');
}

TEST(AccessConfiguration, StartPluginStartsTheProgramOfItsKey)
{
    std::string marker = HelperPath().substr(0, HelperPath().rfind('\\') + 1) + "hostservices_helper.started";
    // A marker left by an earlier run would satisfy WaitForFile even if the program never started.
    DeleteFileA(marker.c_str());
    WriteIni("[Plugins]\r\nhelper=" + HelperPath() + "\r\nempty=\r\n");
    WholeLines log;
    EXPECT_EQ(os_startPlugin("helper"), 0);
    EXPECT_TRUE(WaitForFile(marker)) << "the program did not run";
    // 11 means that no program path was found for the key, whether absent, empty or null. 10,
    // further down, means that a path was found but the program could not be started.
    EXPECT_EQ(os_startPlugin("missing"), 11);
    EXPECT_EQ(os_startPlugin("empty"), 11);
    EXPECT_EQ(os_startPlugin(""), 11);
    EXPECT_EQ(os_startPlugin(nullptr), 11) << "no key name must not read the list of keys";
    WriteIni("[Plugins]\r\nbroken=C:\\nowhere\\none.exe\r\n");
    EXPECT_EQ(os_startPlugin("broken"), 10);
    EXPECT_TRUE(log.lines().empty()) << "only a missing folder is logged";
}

TEST(ModuleHelpers, FolderOfTheExecutableAndItsExports)
{
    char full[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, full, MAX_PATH);
    std::string expected(full);
    expected = expected.substr(0, expected.rfind('\\') + 1);
    char folder[MAX_PATH] = {};
    ASSERT_TRUE(os_getModuleFolder(folder, sizeof folder));
    EXPECT_EQ(std::string(folder), expected);
    EXPECT_FALSE(os_getModuleFolder(folder, 10)) << "a cut path names another folder";

    auto exported = reinterpret_cast<int (*)()>(os_getProcessExport("HostServicesTestExport"));
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(exported(), 7);
    EXPECT_EQ(os_getProcessExport("NoSuchExport"), nullptr);
}

} // namespace
