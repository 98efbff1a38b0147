// Registry values, their conversions and clamps, and the paths built from folders.
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "logfrontSupport.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <cstring>

namespace {

// Checks how the log turns registry text into levels and sizes, and how it forms its file names.
// The conversions are called directly, while a helper process reports what a newly built block or
// a service-mode process ends up with, packed into one number. Registry values and g_log are
// shared between the tests, so a test removes or resets what another one could read. Tests that
// start the log also stop it, so that the next one begins without a block held by this process.
TEST(Configuration, ConversionsAndClamps)
{
    struct Case {
        const char* text;
        DWORD freshLevel, freshSizeMB, clampedSizeMB, requestLevel, requestSizeMB;
    } cases[] = {
        {"0", 9, 50, 25, 0, 25},
        {"1", 1, 1, 25, 1, 25},
        {"  7xyz", 7, 7, 25, 7, 25},
        {"10", 9, 10, 25, 9, 25},
        {"-3", 9, 50, 25, 0, 200},      // negative: unsigned compare gives 200 for requests
        {"abc", 9, 50, 25, 0, 25},
        {"+30", 9, 30, 30, 9, 30},
        {"5000", 9, 4094, 200, 9, 200},
        {"200", 9, 200, 200, 9, 200},
    };
    for (const Case& c : cases) {
        // Leading blanks are skipped and reading stops at the first character that is no digit: "
        // 7xyz" gives 7 and "abc" gives 0.
        long value = VXLogDecimalText(c.text);
        // For a fresh block 0 or a negative level counts as not set and becomes 9, while a request
        // keeps 0 as a level of its own. Both bring 10 down to 9.
        EXPECT_EQ(VXLogFreshBlockLevel(value), c.freshLevel) << c.text;
        // A fresh block replaces 0 or less by 50 MB and stops at 4094, with no raise to 25: "1"
        // stays 1. The clamp in the next check holds every size between 25 and 200.
        EXPECT_EQ(VXLogFreshBlockSizeMB(value), c.freshSizeMB) << c.text;
        EXPECT_EQ(VXLogClampSizeMB(value), c.clampedSizeMB) << c.text;
        EXPECT_EQ(VXLogRequestLevel(value), c.requestLevel) << c.text;
        EXPECT_EQ(VXLogRequestSizeMB(value), c.requestSizeMB) << c.text;
    }
}

// A fresh block, built by a helper process while no other process holds one.
TEST(Configuration, FreshBlockFromTheRegistry)
{
    struct Case {
        const char* level;        // null: stored as REG_DWORD 5
        const char* size;
        int expected;             // level + 10 * MB
    } cases[] = {
        {"0", "10", 9 + 10 * 10},
        {"4", "5000", 4 + 10 * 4094},
        {nullptr, "0", 3 + 10 * 50},
    };
    for (const Case& c : cases) {
        // A level stored as REG_DWORD is not taken: the 5 is ignored and the block gets 3, whereas
        // the text "0" gives 9.
        if (c.level)
            SetRegistryText(VXLOG_CONFIG_KEY, "Level", c.level);
        else
            SetRegistryDword(VXLOG_CONFIG_KEY, "Level", 5);
        SetRegistryText(VXLOG_CONFIG_KEY, "LogSizeInMB", c.size);
        // The level is at most 9, so it fits in the last digit: level 9 with 10 MB comes back as
        // 109, level 4 with 4094 MB as 40944.
        EXPECT_EQ(RunHelper("blockinfo"), c.expected) << (c.level ? c.level : "dword");
    }
    DeleteRegistryValue(VXLOG_CONFIG_KEY, "Level");
    DeleteRegistryValue(VXLOG_CONFIG_KEY, "LogSizeInMB");
}

// A service-mode process that opens an existing block reads "LogSizeInMB" once, clamped.
TEST(Configuration, ServiceReadsTheSizeOnceForAnExistingBlock)
{
    SetRegistryText(VXLOG_CONFIG_KEY, "LogSizeInMB", "10");
    ASSERT_TRUE(VXLogInit());
    // The block is new here, so the rule for fresh blocks applies and 10 MB stays below the
    // minimum of 25 used elsewhere.
    EXPECT_EQ(g_log.block->sizeLimit, 10 * 1048576);
    // The helper's answer carries two sizes, 25 and 25, as 25025.
    EXPECT_EQ(RunHelper("servicesize"), 25 * 1000 + 25);
    // The block is shared memory, so the size set by the helper shows up here without any call in
    // this process.
    EXPECT_EQ(g_log.block->sizeLimit, 25 * 1048576);
    EXPECT_TRUE(VXLogUninit());
    DeleteRegistryValue(VXLOG_CONFIG_KEY, "LogSizeInMB");
}

TEST(Configuration, LevelAndSizeWritesAreClampedText)
{
    SetRegistryText(VXLOG_CONFIG_KEY, "Probe", "x");
    DeleteRegistryValue(VXLOG_REQUEST_KEY, "Level");
    ASSERT_TRUE(VXLogInit());
    // With these flags the level goes to the registry as text; 12 is brought down to 9 first.
    EXPECT_TRUE(VXLogSetLevel(true, false, 12));
    DWORD type = 0;
    std::string level = ReadRegistryRaw(VXLOG_CONFIG_KEY, "Level", &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The stored data is ten bytes, the digit and nine zeros. The length has to be given, because
    // a string built from the literal alone would end at the first zero.
    EXPECT_EQ(level, std::string("9\0\0\0\0\0\0\0\0\0", 10));
    EXPECT_TRUE(VXLogSetLogSize(true, false, 5000));
    EXPECT_EQ(ReadRegistryRaw(VXLOG_CONFIG_KEY, "LogSizeInMB"), std::string("200\0\0\0\0\0\0\0", 10));
    // This process holds the block writable: no request is left for the log service.
    EXPECT_EQ(ReadRegistryRaw(VXLOG_REQUEST_KEY, "Level"), "<no value>");
    EXPECT_TRUE(VXLogUninit());
    DeleteRegistryValue(VXLOG_CONFIG_KEY, "Level");
    DeleteRegistryValue(VXLOG_CONFIG_KEY, "LogSizeInMB");
}

TEST(Configuration, Paths)
{
    char path[260] = {};
    ASSERT_TRUE(VXLogBuildDefaultSharedLogPath(path, sizeof path, true));
    EXPECT_STREQ(path, "C:\\users\\Public\\Vorla Zidade\\Logging\\VorlaClient.log");
    ASSERT_TRUE(VXLogBuildServiceModeLogPath(path, sizeof path));
    EXPECT_STREQ(path, "C:\\ProgramData\\Vorla Zidade\\Logging\\VorlaClient.log");
    ASSERT_TRUE(VXLogBuildDefaultSharedLogPath(path, sizeof path, false));
    EXPECT_NE(std::string(path).find("\\Vorla Zidade\\Logging\\VorlaClient.log"), std::string::npos);
    EXPECT_FALSE(VXLogBuildDefaultSharedLogPath(path, 20, true));

    // %PUBLIC% is the user's to set, and an elevated process inherits it: the public folder
    // comes from the system, whatever the variable says or whether it is set at all.
    char saved[260];
    DWORD n = GetEnvironmentVariableA("PUBLIC", saved, sizeof saved);
    for (const char* value : {"C:\\users\\me\\chosen", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(value ? value : "unset");
        SetEnvironmentVariableA("PUBLIC", value);
        char chosen[260] = {};
        EXPECT_TRUE(VXLogBuildDefaultSharedLogPath(chosen, sizeof chosen, true));
        EXPECT_STREQ(chosen, "C:\\users\\Public\\Vorla Zidade\\Logging\\VorlaClient.log");
    }
    if (n)
        SetEnvironmentVariableA("PUBLIC", saved);

    // A public folder that the ANSI code page cannot name cannot hold the narrow log path:
    // exactly the common application-data folder, not merely some folder of that shape.
    const wchar_t* kProfiles = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
    const std::wstring unnamed = L"C:\\users\\\u041e\u0431\u0449\u0438\u0439";
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfiles, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key), ERROR_SUCCESS);
    wchar_t savedPublic[MAX_PATH] = {};
    DWORD savedSize = sizeof savedPublic;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"Public", nullptr, &type, reinterpret_cast<BYTE*>(savedPublic), &savedSize),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"Public", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(unnamed.c_str()),
                   static_cast<DWORD>((unnamed.size() + 1) * sizeof(wchar_t)));
    char common[260] = {};
    bool built = VXLogBuildDefaultSharedLogPath(common, sizeof common, true);
    RegSetValueExW(key, L"Public", 0, type, reinterpret_cast<const BYTE*>(savedPublic), savedSize);
    RegCloseKey(key);
    EXPECT_TRUE(built);
    char appData[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData), S_OK);
    EXPECT_EQ(std::string(common), std::string(appData) + "\\Vorla Zidade\\Logging\\VorlaClient.log");

    VXLogBuildDebugLogPath(path, sizeof path);
    std::string debug(path);
    EXPECT_EQ(debug.substr(debug.size() - 20), "\\LogServiceDebug.log");

    VXLogFillCrashDumpPath();
    std::wstring dump(g_log.crashDumpPath);
    EXPECT_EQ(dump.substr(dump.size() - 19), L"\\logfront_tests.DMP");
}

// The per-executable "Level" is looked up under HKCU, then HKLM when HKCU has no key; it
// is kept for information only and never decides a line.
TEST(Configuration, PerExecutableLevelNeverDecidesALine)
{
    const char* subKey = VXLOG_CONFIG_KEY "\\logfront_tests.exe";
    struct Case {
        const char* machineLevel;   // HKLM value, or null for no key
        const char* userLevel;      // HKCU value; "" for a key without the value, null for no key
        bool found;
        LONG level;
    } cases[] = {
        {"7", nullptr, true, 7},
        {"7", "1", true, 1},
        {"7", "", false, 0},        // the user's key hides the machine's
        {nullptr, nullptr, false, 0},
    };
    for (const Case& c : cases) {
        // Both keys go first, so that a null in a row really means no key and not one left by the
        // row before.
        DeleteRegistryKey(subKey);
        RegDeleteKeyExA(HKEY_CURRENT_USER, subKey, KEY_WOW64_32KEY, 0);
        if (c.machineLevel)
            SetRegistryText(subKey, "Level", c.machineLevel);
        if (c.userLevel) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                      nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            if (c.userLevel[0])
                RegSetValueExA(key, "Level", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.userLevel),
                               static_cast<DWORD>(strlen(c.userLevel) + 1));
            RegCloseKey(key);
        }
        // Reset by hand, so that a level found in the previous row cannot pass for the result of
        // this one.
        g_log.processLevelFound = false;
        g_log.processLevel = 0;
        ASSERT_TRUE(VXLogInit());
        ASSERT_TRUE(VXLogSetLevel(false, true, 3));
        EXPECT_EQ(g_log.processLevelFound, c.found) << c.machineLevel << "/" << (c.userLevel ? c.userLevel : "-");
        EXPECT_EQ(g_log.processLevel, c.level);
        // The threshold of 3 decides alone: INFO passes although the second row's own level is 1,
        // and VERBOSE is held back although the first row's is 7.
        EXPECT_TRUE(VXLogIsLevelEnabled(VXLOG_INFO));
        EXPECT_FALSE(VXLogIsLevelEnabled(VXLOG_VERBOSE));
        EXPECT_TRUE(VXLogUninit());
    }
    DeleteRegistryKey(subKey);
    RegDeleteKeyExA(HKEY_CURRENT_USER, subKey, KEY_WOW64_32KEY, 0);
}

TEST(Configuration, FolderAndFileVersionHelpers)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + "logfront-folder";
    EXPECT_TRUE(VXLogCreateFolder(folder.c_str()));
    // A folder that already exists counts as success, so callers need not look first.
    EXPECT_TRUE(VXLogCreateFolder(folder.c_str()));
    // Only the last part of the path is created; a missing parent makes the call fail.
    EXPECT_FALSE(VXLogCreateFolder((folder + "\\missing\\child").c_str()));

    char version[64] = {};
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    EXPECT_EQ(VXLogQueryFileVersion((std::string(system) + "\\kernel32.dll").c_str(), version, sizeof version), 0);
    EXPECT_NE(version[0], '\0');
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    // The test program yields no version, which is reported as -1, not as 0 with an empty text.
    EXPECT_EQ(VXLogQueryFileVersion(self, version, sizeof version), -1);
}

} // namespace
