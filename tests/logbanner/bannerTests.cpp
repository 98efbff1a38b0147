// The banner as the shared client log file holds it: fifteen records, every value.
// The driver may name the operating-system line that the system must show
// (VX_EXPECTED_OS_LINE, e.g. "Windows 10 (64bit)") and whether mfc42.dll is in the
// system folder (VX_EXPECT_MFC42=present or missing).
#include "access/libs/vxlog/vxLogService/Win32/vxWinLogserviceApiLib.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Writes the banner through VXLogBanner, reads the shared log file back and compares every record
// with values that the test works out by itself from the registry, the version resources and the
// system calls. The fixture starts the log and asks it for its path. Write then logs one banner,
// flushes, cuts the last fifteen banner records out of the file, checks their headers and fixed
// fields, and returns the bare messages for the tests to compare by index. Two tests depend on
// environment variables and are skipped without them, and one changes the Internet Explorer
// version in the registry for a while and puts it back.
const char kIeKey[] = "SOFTWARE\\Microsoft\\Internet Explorer";
const char kFrame[] = "**************************************************************************************";

std::string SystemFile(const char* name)
{
    char folder[MAX_PATH];
    GetSystemDirectoryA(folder, sizeof folder);
    return std::string(folder) + "\\" + name;
}

// The file's version text, found through its translation table.
std::string FileVersion(const std::string& path)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    // A missing file and a file without version data both give an empty text, which is also what
    // the banner is expected to show after the DLL's name.
    if (!size)
        return "";
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data()))
        return "";
    WORD* translation = nullptr;
    UINT length = 0;
    // One translation entry is two 16-bit words, language and code page, so fewer than 4 bytes
    // hold no entry.
    if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < 4)
        return "";
    char entry[64];
    // Only the first translation is used. Language 0x0409 with code page 0x04b0, for example,
    // gives \StringFileInfo\040904b0\FileVersion.
    snprintf(entry, sizeof entry, "\\StringFileInfo\\%04x%04x\\FileVersion", translation[0], translation[1]);
    char* text = nullptr;
    if (!VerQueryValueA(data.data(), entry, reinterpret_cast<void**>(&text), &length) || !text)
        return "";
    // The text points into data, so it has to be copied into the returned string before data goes
    // away.
    return text;
}

std::string ExplorerVersion()
{
    char value[512] = {};
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, kIeKey, "Version", RRF_RT_REG_SZ, nullptr, value,
                     &size) != ERROR_SUCCESS)
        return "";
    // Cut to 259 characters to match the banner's own limit, which MissingExplorerVersionIsEmpty
    // tests with a longer value. A missing value gives an empty text.
    return std::string(value).substr(0, 259);
}

std::string ServicePack()
{
    OSVERSIONINFOA info = {};
    // GetVersionExA fails unless the size is set first. The structure starts zeroed, so a system
    // without a service pack gives an empty text.
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExA(&info);
    return info.szCSDVersion;
}

class Banner : public ::testing::Test {
protected:
    // The log must be started before the module name is set and the path is asked for. If an
    // assertion fails here, GoogleTest skips the test body but still calls TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(VXLogInit());
        VXLogSetModuleName("banner test");
        char path[MAX_PATH] = {};
        ASSERT_TRUE(VXLogGetLogPath(path, sizeof path));
        logPath_ = path;
    }
    void TearDown() override { VXLogUninit(); }

    // The banner's records from the log file, each checked as a whole record: its
    // header, the line's fixed fields, and one source position for all fifteen.
    std::vector<std::string> Write(const char* title, const char* product, const char* build)
    {
        // The two times enclose the banner's own clock reading, which the test can't know exactly;
        // LocalTimeInRange uses them.
        before_ = time(nullptr);
        VXLogBanner(title, product, build);
        after_ = time(nullptr);
        // The file is read back right away, so buffered lines have to be out first.
        VXLogFlush();
        // Binary mode keeps each CR LF as two bytes, which the record lengths checked below
        // include.
        std::ifstream in(logPath_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        std::string content = s.str();
        std::vector<std::string> records;
        for (size_t at = 0; at < content.size();) {
            // A last piece without CR LF is not a whole record and is left out.
            size_t end = content.find("\r\n", at);
            if (end == std::string::npos)
                break;
            std::string record = content.substr(at, end + 2 - at);
            if (record.find(" - '***' ") != std::string::npos)
                records.push_back(record);
            at = end + 2;
        }
        std::vector<std::string> messages;
        // The empty result makes the size assertion in the calling test stop it before it indexes
        // a record.
        if (records.size() < 15) {
            ADD_FAILURE() << "only " << records.size() << " banner records";
            return messages;
        }
        // The file also holds banners from earlier calls and tests, so only the newest fifteen
        // records belong to this call.
        records.erase(records.begin(), records.end() - 15);
        std::string position;
        for (const std::string& record : records) {
            std::smatch m;
            EXPECT_TRUE(std::regex_search(record, m, std::regex(R"( (vxLogBanner\.cpp:\d+) - )"))) << record;
            // The first record sets the source position and the comparison with head holds the
            // other fourteen to it.
            if (position.empty())
                position = m[1];
            char head[1024];
            // The process id is padded to four digits and the thread id, in hex, to three places
            // on the right: process 52 and thread 0x2C give "p0052 t2C  " before the position.
            snprintf(head, sizeof head, " 0 %s %s %s p%04d t%-3X %s - '***' ", g_log.userName, g_log.imageName,
                     g_log.moduleName, static_cast<int>(GetCurrentProcessId()),
                     static_cast<unsigned>(GetCurrentThreadId()), position.c_str());
            // The record header is 9 characters: five digits, a comma, two digits and a blank.
            std::string line = record.substr(9);
            char recordHeader[16];
            // The first number counts the line after the header, including its CR LF. A line of
            // 120 bytes gives "00120,09 ".
            snprintf(recordHeader, sizeof recordHeader, "%05d,%02d ", static_cast<int>(line.size()), 9);
            EXPECT_EQ(record.substr(0, 9), recordHeader);
            // The time stamp takes 23 characters, 10 for the date, a blank and 12 for the time
            // with milliseconds. Only its form is checked.
            EXPECT_TRUE(std::regex_match(line.substr(0, 23), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3})")));
            EXPECT_EQ(line.substr(23, strlen(head)), head) << line;
            // The message is what remains between head and the CR LF. With a line of 100 bytes and
            // a head of 60, that is 100 - 23 - 60 - 2 = 15 characters.
            messages.push_back(line.substr(23 + strlen(head), line.size() - 23 - strlen(head) - 2));
            EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
        }
        return messages;
    }

    // Tries every second from before_ to after_, both included, so a banner written just as the
    // second changes still matches. With 100 and 102 it tries 100, 101 and 102.
    bool LocalTimeInRange(const std::string& text)
    {
        for (time_t t = before_; t <= after_; ++t) {
            char expected[128] = {};
            strftime(expected, sizeof expected, "%a %b/%d/%Y %H:%M:%S %Z", localtime(&t));
            if (text == std::string("    ") + expected)
                return true;
        }
        return false;
    }

    std::string logPath_;
    // Set by each Write, so LocalTimeInRange speaks only for the latest banner.
    time_t before_ = 0, after_ = 0;
};

TEST_F(Banner, FifteenLinesWithEveryValue)
{
    std::vector<std::string> m = Write("Vorla Setup", "5.4.3.2", "5.4.3.2-77");
    ASSERT_EQ(m.size(), 15u);
    EXPECT_EQ(m[0], kFrame);
    EXPECT_EQ(m[1], "    Vorla Setup");
    // The spacer record holds a single blank and is not empty.
    EXPECT_EQ(m[2], " ");
    EXPECT_TRUE(LocalTimeInRange(m[3])) << m[3];
    // The build line comes before the product line, although Write and VXLogBanner take the
    // product first.
    EXPECT_EQ(m[4], "    Build Version:   5.4.3.2-77");
    EXPECT_EQ(m[5], "    Product Version: 5.4.3.2");
    // Only the 22-character label is checked here; the value has its own test, which needs the
    // driver's help.
    EXPECT_EQ(m[6].substr(0, 22), "    Operating System: ");
    EXPECT_EQ(m[7], "    Service Pack: " + ServicePack());
    std::string explorer = ExplorerVersion();
    // Without this, a failed lookup on both sides would compare empty with empty and pass.
    // mfc42.dll gets no such check because it may really be absent.
    EXPECT_FALSE(explorer.empty());
    EXPECT_EQ(m[8], "    Internet Explorer Version: " + explorer);
    EXPECT_EQ(m[9], std::string("    User Name: ") + g_log.userName);
    EXPECT_EQ(m[10], "    mfc42.dll: " + FileVersion(SystemFile("mfc42.dll")));
    std::string msvcrt = FileVersion(SystemFile("msvcrt.dll"));
    EXPECT_FALSE(msvcrt.empty());
    EXPECT_EQ(m[11], "    msvcrt.dll: " + msvcrt);
    EXPECT_EQ(m[12], "    wininet.dll: " + FileVersion(SystemFile("wininet.dll")));
    EXPECT_EQ(m[13], "    ws2_32.dll: " + FileVersion(SystemFile("ws2_32.dll")));
    EXPECT_EQ(m[14], kFrame);
}

TEST_F(Banner, AbsentTextsShowNone)
{
    std::vector<std::string> m = Write(nullptr, nullptr, nullptr);
    ASSERT_EQ(m.size(), 15u);
    EXPECT_EQ(m[1], "    <none>");
    EXPECT_EQ(m[4], "    Build Version:   <none>");
    EXPECT_EQ(m[5], "    Product Version: <none>");
    m = Write("", nullptr, "");
    ASSERT_EQ(m.size(), 15u);
    EXPECT_EQ(m[1], "    ");
    EXPECT_EQ(m[4], "    Build Version:   ");
    EXPECT_EQ(m[5], "    Product Version: <none>");
}

TEST_F(Banner, OperatingSystemLineNamesTheSystem)
{
    const char* expected = getenv("VX_EXPECTED_OS_LINE");
    if (!expected)
        GTEST_SKIP() << "the driver did not name the system";
    std::vector<std::string> m = Write("t", "p", "b");
    ASSERT_EQ(m.size(), 15u);
    // Without the marker the line ends in the blank that separates it.
    std::string line = expected;
    // An expected "Windows 10" becomes "Windows 10 " with a blank at the end, while "Windows 10
    // (64bit)" is compared as it is.
    if (line.find("(64bit)") == std::string::npos)
        line += " ";
    EXPECT_EQ(m[6], "    Operating System: " + line);
}

TEST_F(Banner, Mfc42LineFollowsTheSystemFolder)
{
    const char* expected = getenv("VX_EXPECT_MFC42");
    if (!expected)
        GTEST_SKIP() << "the driver did not say whether mfc42.dll is there";
    // Any value other than "present" counts as missing.
    bool present = std::string(expected) == "present";
    // The driver's word is checked against the folder first, so a wrongly prepared system fails
    // here and not as a banner error.
    ASSERT_EQ(GetFileAttributesA(SystemFile("mfc42.dll").c_str()) != INVALID_FILE_ATTRIBUTES, present);
    std::vector<std::string> m = Write("t", "p", "b");
    ASSERT_EQ(m.size(), 15u);
    if (present) {
        std::string version = FileVersion(SystemFile("mfc42.dll"));
        ASSERT_FALSE(version.empty());
        EXPECT_EQ(m[10], "    mfc42.dll: " + version);
    } else {
        EXPECT_EQ(m[10], "    mfc42.dll: ");
    }
}

TEST_F(Banner, MissingExplorerVersionIsEmpty)
{
    // Read before the value is deleted, because the test writes it back at the end.
    std::string saved = ExplorerVersion();
    HKEY key = nullptr;
    // Names the 32-bit view outright, which is also the view a 32-bit process reads by default.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kIeKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key),
              static_cast<LONG>(ERROR_SUCCESS));
    RegDeleteValueA(key, "Version");
    std::vector<std::string> m = Write("t", "p", "b");
    // A text of 300 characters is cut to 259.
    std::string longVersion(300, '9');
    // The size of a REG_SZ value includes the terminating zero, hence the + 1.
    RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(longVersion.c_str()),
                   static_cast<DWORD>(longVersion.size() + 1));
    std::vector<std::string> cut = Write("t", "p", "b");
    // The value is restored before the first assertion on the results, since a failed ASSERT
    // leaves the function at once and the machine would keep the changed version.
    RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(saved.c_str()),
                   static_cast<DWORD>(saved.size() + 1));
    RegCloseKey(key);
    ASSERT_EQ(m.size(), 15u);
    EXPECT_EQ(m[8], "    Internet Explorer Version: ");
    ASSERT_EQ(cut.size(), 15u);
    EXPECT_EQ(cut[8], "    Internet Explorer Version: " + std::string(259, '9'));
}

} // namespace
