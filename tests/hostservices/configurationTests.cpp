// The per-user access configuration and the module helpers.
#include "access/libs/vxaccess/win/oshelper.h"
#include "hostservicesSupport.h"
#include <shlobj.h>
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
    // The program reads its own path as its only argument, also from a folder with blanks.
    const std::wstring blanks = TempFolderW() + L"\\My Plugin dir";
    CreateDirectoryW(blanks.c_str(), nullptr);
    const std::wstring copy = blanks + L"\\echo args.exe";
    ASSERT_TRUE(CopyFileW(Widened(HelperPath()).c_str(), copy.c_str(), FALSE));
    std::string copyPath;
    ASSERT_TRUE(AnsiPath(copy, copyPath));
    for (const std::string& program : {HelperPath(), copyPath}) {
        SCOPED_TRACE(program);
        const std::wstring wide = Widened(program);
        const std::wstring marker = wide.substr(0, wide.rfind(L'\\') + 1) + L"hostservices_helper.started";
        DeleteFileW(marker.c_str());
        WriteIni("[Plugins]\r\nhelper=" + program + "\r\nempty=\r\n");
        WholeLines log;
        EXPECT_EQ(os_startPlugin("helper"), 0);
        // The helper started without arguments writes its arguments beside itself.
        EXPECT_EQ(WaitForFileText(marker), ToUtf8(wide.c_str()) + "\n") << "the program did not run";
        EXPECT_EQ(os_startPlugin("missing"), 11);
        EXPECT_EQ(os_startPlugin("empty"), 11);
        EXPECT_EQ(os_startPlugin(""), 11);
        EXPECT_EQ(os_startPlugin(nullptr), 11) << "no key name must not read the list of keys";
        EXPECT_TRUE(log.lines().empty()) << "only a missing folder is logged";
    }
    WriteIni("[Plugins]\r\nbroken=C:\\nowhere\\none.exe\r\n");
    EXPECT_EQ(os_startPlugin("broken"), 10);
}

// A user whose roaming folder has no name in the ANSI code page: the configuration is
// read from there, and its path, which no narrow text can give, is refused, not given
// as a path with "?" in it.
TEST(AccessConfiguration, ARoamingFolderOutsideTheAnsiCodePageIsUsedInUtf16)
{
    const std::wstring roaming = L"C:\\\x0422\x0435\x043C\x043F \x00FC\\Roaming";
    std::string narrow;
    if (AnsiPath(roaming, narrow))
        GTEST_SKIP() << "the ANSI code page " << GetACP() << " carries the folder";
    RoamingFolderMovedTo moved(roaming);
    const std::wstring folder = roaming + L"\\Vorla Zidade\\ZEFA";
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(folder + L"\\access.ini", "[Plugins]\r\nhelper=" + HelperPath() + "\r\n"));
    const std::wstring helper = Widened(HelperPath());
    const std::wstring marker = helper.substr(0, helper.rfind(L'\\') + 1) + L"hostservices_helper.started";
    DeleteFileW(marker.c_str());
    EXPECT_EQ(os_startPlugin("helper"), 0);
    EXPECT_TRUE(WaitForFileW(marker)) << "the program did not run";

    char path[MAX_PATH];
    memset(path, 'x', sizeof path);
    EXPECT_EQ(os_getAccessIniPath(path, sizeof path), 10);
    EXPECT_EQ(path[0], '\0');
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

// Runs the program with the arguments and waits: its exit code, or -1.
int RunWide(const std::wstring& program, const std::wstring& arguments)
{
    std::wstring line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(started.hProcess, 20000) == WAIT_OBJECT_0)
        GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return static_cast<int>(code);
}

// A folder that the ANSI code page cannot carry would come back with "?" in it, which
// names another folder: it is refused.
TEST(ModuleHelpers, AFolderOutsideTheAnsiCodePageIsRefused)
{
    const wchar_t* folders[] = {L"\\\x0422\x0435\x043C\x043F \x00FC", L"\\T\x00EBmp \x00FC"};
    int refused = 0;
    for (const wchar_t* name : folders) {
        const std::wstring folder = TempFolderW() + name;
        CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring copy = folder + L"\\hostservices_helper.exe";
        ASSERT_TRUE(CopyFileW(Widened(HelperPath()).c_str(), copy.c_str(), FALSE));
        std::string narrow;
        const bool carried = AnsiPath(folder, narrow);
        refused += !carried;
        EXPECT_EQ(RunWide(copy, L"module-folder"), carried ? 1 : 0) << ToUtf8(copy.c_str());
    }
    if (refused != 1)
        GTEST_SKIP() << "the ANSI code page " << GetACP() << " does not tell the two folders apart";
}


} // namespace
