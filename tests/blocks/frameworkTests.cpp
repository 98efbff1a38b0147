// The framework's helpers: the typed function lookup and the kernel's version, the
// registry helpers' promises, SDDL attributes, the bounded copy and the decimal text.
#include "gbx1/Win32/include/gbx/gbxKernelVersion.h"
#include "gbx1/Win32/include/gbx/gbxRegistry.h"
#include "gbx1/Win32/include/gbx/gbxSddl.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include "gbx1/Win32/include/gbx/gbxSystemLibrary.h"
#include "gbx1/Win32/include/gbx/gbxText.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

HMODULE WINAPI NoLibrary(LPCWSTR) { return nullptr; }

TEST(SystemFunction, TypedLookupFindsWhatTheModuleExportsAndNothingElse)
{
    gbx::UniqueLibrary kernel(gbx::LoadSystemLibrary(L"kernel32.dll"));
    ASSERT_TRUE(kernel);
    auto getTickCount = GBX_GET_FUNCTION(kernel.get(), GetTickCount);
    static_assert(std::is_same<decltype(getTickCount), decltype(&::GetTickCount)>::value, "typed lookup");
    ASSERT_NE(getTickCount, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(getTickCount),
              reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount")));
    EXPECT_EQ(gbx::GetFunction<FARPROC>(kernel.get(), "NoSuchFunctionHere"), nullptr);
    EXPECT_EQ(GBX_GET_FUNCTION(nullptr, GetTickCount), nullptr);
}

TEST(SystemFunction, KernelVersionIsWhatNtdllReportsAndFailsWithoutNtdll)
{
    typedef LONG(WINAPI * Fn)(OSVERSIONINFOW*);
    auto direct = reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion"));
    ASSERT_NE(direct, nullptr);
    OSVERSIONINFOW expected = {};
    expected.dwOSVersionInfoSize = sizeof expected;
    ASSERT_EQ(direct(&expected), 0);

    OSVERSIONINFOW info;
    ASSERT_TRUE(gbx::KernelVersion(info));
    EXPECT_EQ(info.dwMajorVersion, expected.dwMajorVersion);
    EXPECT_EQ(info.dwMinorVersion, expected.dwMinorVersion);
    EXPECT_EQ(info.dwBuildNumber, expected.dwBuildNumber);

    gbx::SeamOverride noLibrary(gbx::g_systemLibraryCalls.loadLibraryW, &NoLibrary);
    EXPECT_FALSE(gbx::KernelVersion(info));
}

TEST(SystemFunction, SystemFolderIsTheShellsSystemFolder)
{
    wchar_t folder[gbx::kPathUnits];
    ASSERT_TRUE(gbx::SystemFolder(folder));
    wchar_t expected[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, expected, CSIDL_SYSTEM, FALSE));
    EXPECT_STREQ(folder, expected);
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                                  key_.put(), nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        key_.reset();
        RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
    }
    void Set(const char* name, DWORD type, const void* data, DWORD size)
    {
        ASSERT_EQ(RegSetValueExA(key_.get(), name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }

    static constexpr const char* kKey = "Software\\VxFrameworkTest";
    gbx::UniqueKey key_;
};

TEST_F(Registry, ReadsLeaveTheirDestinationAloneWhenTheyFail)
{
    const std::string padded = std::string("3") + std::string(20, '\0');   // zero-filled field
    const std::string longText(300, 'x');
    const DWORD number = 7;
    Set("text", REG_SZ, "abc", 3);                       // no terminator stored
    Set("padded", REG_SZ, padded.data(), static_cast<DWORD>(padded.size()));
    Set("long", REG_SZ, longText.c_str(), static_cast<DWORD>(longText.size() + 1));
    Set("expand", REG_EXPAND_SZ, "abc", 4);
    Set("number", REG_DWORD, &number, sizeof number);
    Set("short", REG_BINARY, "ab", 2);

    struct Case {
        const char* name;
        size_t capacity;
        bool requireText;
        bool ok;
        const char* text;
    } cases[] = {
        {"text", 16, true, true, "abc"},
        {"padded", 16, true, true, "3"},
        {"long", 260, true, false, nullptr},     // longer than the destination
        {"long", 512, true, true, nullptr},      // 300 characters fit
        {"text", 3, true, false, nullptr},       // no room for the terminator
        {"expand", 16, true, false, nullptr},    // not REG_SZ
        {"expand", 16, false, true, "abc"},
        {"missing", 16, true, false, nullptr},
    };
    for (const Case& c : cases) {
        char destination[512];
        memset(destination, '#', sizeof destination);
        destination[sizeof destination - 1] = 0;
        bool ok = gbx::ReadText(key_.get(), c.name, destination, c.capacity, c.requireText);
        EXPECT_EQ(ok, c.ok) << c.name << " " << c.capacity;
        if (!c.ok)
            EXPECT_EQ(std::string(destination), std::string(511, '#')) << c.name;
        else if (c.text)
            EXPECT_STREQ(destination, c.text) << c.name;
        else
            EXPECT_EQ(std::string(destination), longText);
    }

    DWORD value = 42;
    EXPECT_TRUE(gbx::ReadDword(key_.get(), "number", &value));
    EXPECT_EQ(value, 7u);
    value = 42;
    EXPECT_FALSE(gbx::ReadDword(key_.get(), "short", &value));
    EXPECT_FALSE(gbx::ReadDword(key_.get(), "text", &value));
    EXPECT_FALSE(gbx::ReadDword(key_.get(), "missing", &value));
    EXPECT_EQ(value, 42u);

    EXPECT_TRUE(gbx::ValueExists(key_.get(), "short"));
    EXPECT_FALSE(gbx::ValueExists(key_.get(), "missing"));
}

TEST_F(Registry, WritesStoreExactlyWhatTheyAreGiven)
{
    const char field[10] = "12";
    ASSERT_TRUE(gbx::WriteText(key_.get(), "Level", field, sizeof field));
    ASSERT_TRUE(gbx::WriteDword(key_.get(), "Count", 0x01020304));
    char data[32] = {};
    DWORD type = 0, size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(key_.get(), "Level", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::string(data, size), std::string(field, sizeof field));
    DWORD value = 0;
    EXPECT_TRUE(gbx::ReadDword(key_.get(), "Count", &value));
    EXPECT_EQ(value, 0x01020304u);

    // The 32-bit view: what OpenKey32 opens is the key the test created there.
    gbx::UniqueKey opened;
    ASSERT_EQ(gbx::OpenKey32(HKEY_CURRENT_USER, kKey, KEY_QUERY_VALUE, opened), ERROR_SUCCESS);
    EXPECT_TRUE(gbx::ValueExists(opened.get(), "Count"));
}

TEST(SddlAttributes, OwnTheirDescriptorAndSayWhenTheTextIsBad)
{
    gbx::SddlAttributes good("D:(A;OICI;GA;;;AU)", true);
    ASSERT_TRUE(good.valid());
    EXPECT_EQ(good.get()->nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_EQ(good.get()->bInheritHandle, TRUE);
    EXPECT_EQ(good.get()->lpSecurityDescriptor, good.descriptor());
    EXPECT_TRUE(IsValidSecurityDescriptor(good.descriptor()));

    gbx::SddlAttributes bad("D:(nonsense", false);
    EXPECT_FALSE(bad.valid());
    EXPECT_EQ(bad.get()->lpSecurityDescriptor, nullptr);
    EXPECT_EQ(bad.get()->bInheritHandle, FALSE);
}

TEST(Text, BoundedCopyAlwaysTerminatesAndReportsWhatItCopied)
{
    struct Case {
        size_t capacity;
        const char* source;
        size_t sourceSize;
        size_t copied;
        const char* result;
    } cases[] = {
        {8, "abc", size_t(-1), 3, "abc"},
        {3, "abc", size_t(-1), 2, "ab"},
        {8, "abcdef", 4, 4, "abcd"},       // a field without a terminator
        {1, "abc", size_t(-1), 0, ""},
        {8, nullptr, size_t(-1), 0, ""},
    };
    for (const Case& c : cases) {
        char destination[8];
        memset(destination, '#', sizeof destination);
        EXPECT_EQ(gbx::CopyBounded(destination, c.capacity, c.source, c.sourceSize), c.copied);
        EXPECT_STREQ(destination, c.result);
    }
    char untouched = '#';
    EXPECT_EQ(gbx::CopyBounded(&untouched, 0, "abc"), 0u);
    EXPECT_EQ(untouched, '#');
    wchar_t wide[4];
    EXPECT_EQ(gbx::CopyBounded(wide, 4, L"wide text"), 3u);
    EXPECT_STREQ(wide, L"wid");
}

TEST(Text, DecimalIsPercentD)
{
    const int values[] = {0, 7, -7, 1603, -1, 2147483647, -2147483647 - 1};
    for (int v : values) {
        char narrow[12];
        wchar_t wide[12];
        gbx::FormatDecimal(narrow, v);
        gbx::FormatDecimal(wide, v);
        char expected[16];
        snprintf(expected, sizeof expected, "%d", v);
        EXPECT_STREQ(narrow, expected);
        EXPECT_EQ(std::wstring(wide), std::wstring(expected, expected + strlen(expected)));
    }
}

} // namespace
