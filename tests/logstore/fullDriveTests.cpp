// The log on a drive that is really full: a write that comes up short must not leave
// part of a record in the file, a setup still gets its results, and logging resumes
// once there is room. The drive is named by VX_FULL_DRIVE (for example "F:"), a small
// drive that this test may fill; without it the test is skipped.
#include "storageFixture.h"
#include "access/installer/client/plugin.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "tests/plugin/nsisStack.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

std::string DriveUnderTest()
{
    const char* drive = getenv("VX_FULL_DRIVE");
    return drive ? drive : "";
}

std::string LogFolder() { return DriveUnderTest() + "\\Vorla Zidade\\Logging"; }
std::string LogFile() { return LogFolder() + "\\VorlaClient.log"; }
std::string FillerFile() { return DriveUnderTest() + "\\filler.bin"; }

// Fills the drive to its last byte with one file; false when the drive never filled.
bool FillDrive()
{
    HANDLE file = CreateFileA(FillerFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    static char block[4096];
    bool full = false;
    for (DWORD size = sizeof block; size > 0 && !full; size /= 2) {
        for (int i = 0; i < (1 << 16); ++i) {
            DWORD written = 0;
            if (!WriteFile(file, block, size, &written, nullptr) || written < size) {
                if (size == 1)
                    full = true;
                break;
            }
        }
    }
    CloseHandle(file);
    return full;
}

void FreeDrive() { DeleteFileA(FillerFile().c_str()); }

// The file read as records: "%05d,%02d " with the line's length, then that line ending
// in CR LF. Returns the lines, or fails the test at the first malformed stretch.
std::vector<std::string> Records(const std::string& content)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < content.size()) {
        const std::string header = content.substr(at, 9);
        bool wellFormed = header.size() == 9 && header[5] == ',' && header[8] == ' ';
        for (int i : {0, 1, 2, 3, 4, 6, 7})
            wellFormed = wellFormed && header[i] >= '0' && header[i] <= '9';
        const size_t length = wellFormed ? std::strtoul(header.c_str(), nullptr, 10) : 0;
        wellFormed = wellFormed && length >= 2 && at + 9 + length <= content.size() &&
                     content.compare(at + 9 + length - 2, 2, "\r\n") == 0;
        if (!wellFormed) {
            ADD_FAILURE() << "malformed record at byte " << at << ": " << content.substr(at, 80);
            return lines;
        }
        lines.push_back(content.substr(at + 9, length - 2));
        at += 9 + length;
    }
    return lines;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void SetLoggingValue(const char* name, const char* text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vorla Zidade\\Logging", 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    LONG r = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                            static_cast<DWORD>(strlen(text) + 1));
    RegCloseKey(key);
    ASSERT_EQ(r, ERROR_SUCCESS);
}

class FullDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (DriveUnderTest().empty())
            GTEST_SKIP() << "VX_FULL_DRIVE names no drive that may be filled";
        MakeFolders(LogFolder());
        DeleteFileA(LogFile().c_str());
    }
    void TearDown() override { FreeDrive(); }
};

// Every export call on the full drive pushes its result; the lines that did not fit are
// missing whole, and once the drive has room again the next lines follow the last whole
// record.
TEST_F(FullDrive, ExportsStillPushTheirResultsAndTheLogHoldsOnlyWholeRecords)
{
    SetLoggingValue("LogFileName", LogFile().c_str());
    SetLoggingValue("Level", "4");
    // The first start creates the file while there is room.
    ASSERT_TRUE(VXLogInit());
    VXLogWrite(VXLOG_INFO, __FILE__, __LINE__, "FullDrive", 0, "before the drive filled");
    ASSERT_TRUE(VXLogUninit());
    const size_t recordsBefore = Records(ReadWholeFile(LogFile())).size();
    ASSERT_TRUE(FillDrive());

    // Each call writes its begin, failure and complete lines, some 12 KB in all: the
    // room left in the file's last block (less than a block) takes some of them, and
    // the others come up short. Which ones fit depends on their lengths alone.
    const int calls = 40;
    HookedLines().clear();
    VXLogSetOutputCallback(CollectingHook);
    for (int i = 0; i < calls; ++i) {
        NsisStack<wchar_t> stack(1024);
        stack.Push(L"C:\\pkgs\\full-drive-" + std::to_wstring(i) + L".msi");
        kp_VXSetupAdvertisePackageW(nullptr, 1024, nullptr, stack.TopAddress(), nullptr);
        EXPECT_EQ(stack.Strings(), std::vector<std::wstring>{L"1"}) << i;
    }
    VXLogSetOutputCallback(nullptr);
    std::vector<std::string> logged;
    for (std::string line : HookedLines()) {
        if (EndsWith(line, "\r\n"))
            line.resize(line.size() - 2);
        logged.push_back(line);
    }
    std::vector<std::string> whileFull = Records(ReadWholeFile(LogFile()));
    ASSERT_GE(whileFull.size(), recordsBefore);
    // The drive really was full: not every line fitted. Those that did are lines the
    // calls logged, whole and in their order.
    const std::vector<std::string> kept(whileFull.begin() + recordsBefore, whileFull.end());
    EXPECT_LT(kept.size(), logged.size());
    auto next = logged.begin();
    for (const std::string& line : kept) {
        next = std::find(next, logged.end(), line);
        ASSERT_NE(next, logged.end()) << "not logged by the calls, or out of order: " << line;
        ++next;
    }

    FreeDrive();
    NsisStack<wchar_t> stack(1024);
    stack.Push(L"C:\\pkgs\\after.msi");
    kp_VXSetupAdvertisePackageW(nullptr, 1024, nullptr, stack.TopAddress(), nullptr);
    EXPECT_EQ(stack.Strings(), std::vector<std::wstring>{L"1"});
    std::vector<std::string> after = Records(ReadWholeFile(LogFile()));
    ASSERT_GT(after.size(), whileFull.size());
    EXPECT_TRUE(EndsWith(after.back(), " - 'InstallerClient' kp_VXSetupAdvertisePackageW complete, result 1"))
        << after.back();
    EXPECT_NE(std::find_if(after.begin() + whileFull.size(), after.end(),
                           [](const std::string& l) { return EndsWith(l, "advertising package C:\\pkgs\\after.msi"); }),
              after.end());
}

class FullDriveBuffer : public StorageTest {
protected:
    void SetUp() override
    {
        if (DriveUnderTest().empty())
            GTEST_SKIP() << "VX_FULL_DRIVE names no drive that may be filled";
        StorageTest::SetUp();
        MakeFolders(LogFolder());
        DeleteFileA(LogFile().c_str());
        SetLogPath(LogFile());
    }
    void TearDown() override
    {
        FreeDrive();
        if (!DriveUnderTest().empty())
            StorageTest::TearDown();
    }
};

// A flush of the shared buffer that comes up short leaves nothing of it in the file and
// keeps the records buffered; they reach the file whole once there is room.
TEST_F(FullDriveBuffer, FlushThatComesUpShortLeavesNoFragment)
{
    SetLogBufferSizeInKB(nullptr);
    g_log.serviceMode = true;
    g_log.globalNames = true;
    void* view = nullptr;
    ASSERT_NE(AttachLogBuffer(VXLOG_BUFFER_NAME, kLogBufferMappingSize, &view), nullptr);
    ASSERT_TRUE(Append("00011,03 ", "first one\r\n"));
    ASSERT_TRUE(FlushLogBuffer());
    const std::string before = ReadWholeFile(LogFile());
    ASSERT_EQ(before, "00011,03 first one\r\n");

    ASSERT_TRUE(FillDrive());
    // Far more than the room in the file's last block.
    std::string buffered;
    for (int i = 0; i < 60; ++i) {
        const std::string line = std::string(100, static_cast<char>('a' + i % 26)) + "\r\n";
        ASSERT_TRUE(Append("00102,03 ", line));
        buffered += "00102,03 " + line;
    }
    EXPECT_FALSE(FlushLogBuffer());
    EXPECT_EQ(ReadWholeFile(LogFile()), before);

    FreeDrive();
    ASSERT_TRUE(FlushLogBuffer());
    EXPECT_EQ(ReadWholeFile(LogFile()), before + buffered);
    Records(ReadWholeFile(LogFile()));
    DetachLogBuffer();
}

} // namespace
