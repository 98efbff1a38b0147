// The OS version record and its names over a kernel version query that the test sets,
// and the logged Windows 11 test.
#include "access/libs/vxlog/vxLogService/Win32/vxWinLogserviceApiLib.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "gbx1/Win32/include/gbx/Win/gbxWinVersion.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include "versionFake.h"
#include "tests/support/testSupport.h"
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace {

// Tests the OS version record, its names and the Windows 11 checks against a replaced kernel
// version query, so the results do not depend on the machine that runs them. The fixture's seam
// points the query at FakeQueryKernelVersion; a test fills Fake() first and then builds an
// OsVersionInfo or calls a check, because the fields are read at the moment of the query. Fake()
// is one object for the whole process, so it is put back to its defaults before each test. The
// logged check also needs a started log and the collecting hook.
class OsVersion : public ::testing::Test {
protected:
    // The assignment also clears the call counter and the last record size, so nothing one test
    // leaves behind reaches the next.
    void SetUp() override { Fake() = FakeKernelVersion(); }
    gbx::SeamOverride<decltype(&gbx::QueryKernelVersion)> query_{gbx::g_kernelVersionCalls.queryKernelVersion,
                                                                  &FakeQueryKernelVersion};
};

// Rows sit on both sides of a boundary: workstation build 21999 is still kind 7, "Windows 10", and
// 22000 is kind 8, "Windows 11". The product type decides as well: build 26100 gives kind 8 on a
// workstation and kind 9 on a server.
TEST_F(OsVersion, KindAndNameByVersion)
{
    struct Case {
        bool present;
        LONG status;
        DWORD major, minor, build;
        BYTE productType;
        // 0 is expected both for a version that has no kind and for a query that gives no answer.
        DWORD kind;
        const char* name;
    } cases[] = {
        {true, 0, 10, 0, 14393, VER_NT_SERVER, 15, "Windows Server 2016"},
        {true, 0, 10, 0, 17763, VER_NT_SERVER, 16, "Windows Server 2019"},
        {true, 0, 10, 0, 20348, VER_NT_DOMAIN_CONTROLLER, 17, "Windows Server 2022"},
        {true, 0, 10, 0, 26100, VER_NT_SERVER, 9, "Windows Server"},
        {true, 0, 10, 0, 19045, VER_NT_WORKSTATION, 7, "Windows 10"},
        {true, 0, 10, 0, 21999, VER_NT_WORKSTATION, 7, "Windows 10"},
        {true, 0, 10, 0, 22000, VER_NT_WORKSTATION, 8, "Windows 11"},
        {true, 0, 10, 0, 26100, VER_NT_WORKSTATION, 8, "Windows 11"},
        {true, 0, 5, 0, 2195, VER_NT_WORKSTATION, 1, "Windows 2000"},
        {true, 0, 5, 0, 2195, VER_NT_SERVER, 1, "Windows 2000"},
        {true, 0, 5, 1, 2600, VER_NT_WORKSTATION, 2, "Windows XP"},
        {true, 0, 5, 2, 3790, VER_NT_WORKSTATION, 2, "Windows XP"},
        {true, 0, 5, 2, 3790, VER_NT_SERVER, 10, "Windows Server 2003"},
        {true, 0, 6, 0, 6002, VER_NT_WORKSTATION, 3, "Windows Vista"},
        {true, 0, 6, 0, 6002, VER_NT_SERVER, 11, "Windows Server 2008"},
        {true, 0, 6, 1, 7601, VER_NT_WORKSTATION, 4, "Windows 7"},
        {true, 0, 6, 1, 7601, VER_NT_SERVER, 12, "Windows Server 2008 R2"},
        {true, 0, 6, 2, 9200, VER_NT_WORKSTATION, 5, "Windows 8"},
        {true, 0, 6, 2, 9200, VER_NT_SERVER, 13, "Windows Server 2012"},
        {true, 0, 6, 3, 9600, VER_NT_WORKSTATION, 6, "Windows 8.1"},
        {true, 0, 6, 3, 9600, VER_NT_SERVER, 14, "Windows Server 2012 R2"},
        {true, 0, 6, 4, 9841, VER_NT_WORKSTATION, 0, "Unknown OS"},
        {true, 0, 10, 1, 22000, VER_NT_WORKSTATION, 0, "Unknown OS"},
        {true, 0, 11, 0, 30000, VER_NT_WORKSTATION, 0, "Unknown OS"},
        {true, 0, 4, 0, 1381, VER_NT_SERVER, 0, "Unknown OS"},
        {false, 0, 10, 0, 22000, VER_NT_WORKSTATION, 0, "Unknown OS"},               // query missing
        {true, static_cast<LONG>(0xC0000001), 10, 0, 22000, VER_NT_WORKSTATION, 0, "Unknown OS"},   // failing
    };
    for (const Case& c : cases) {
        Fake().present = c.present;
        Fake().status = c.status;
        Fake().major = c.major;
        Fake().minor = c.minor;
        Fake().build = c.build;
        Fake().productType = c.productType;
        // The constructor asks the query, so the fake has to be filled before this line.
        OsVersionInfo info;
        // 284 bytes is the size of OSVERSIONINFOEXW. The fake fills in the product type only for a
        // record of that size, and without it servers could not be told from workstations.
        EXPECT_EQ(Fake().lastRecordSize, 284u);
        EXPECT_EQ(info.kind, c.kind) << c.major << "." << c.minor << "." << c.build << " type " << int(c.productType);
        EXPECT_STREQ(OsName(info.kind), c.name) << c.major << "." << c.minor << "." << c.build;
        // In the rows with a missing or failing query the fake still holds 10.0.22000; none of it
        // may show up in the record.
        bool answered = c.present && c.status == 0;
        EXPECT_EQ(info.major, answered ? c.major : 0u);
        // A domain controller counts as a server too; only VER_NT_WORKSTATION gives false.
        EXPECT_EQ(info.server, answered && c.productType != VER_NT_WORKSTATION);
    }
    // No row above yields these kinds, so their names are asked for directly. 22 has no name of
    // its own and gives the same text as kind 0.
    EXPECT_STREQ(OsName(21), "ChromeOs");
    EXPECT_STREQ(OsName(18), "Macintosh");
    EXPECT_STREQ(OsName(22), "Unknown OS");
}

TEST_F(OsVersion, RecordCarriesTheKernelsNumbersAndServicePack)
{
    Fake().major = 6;
    Fake().minor = 1;
    Fake().build = 7601;
    Fake().platform = 2;
    Fake().servicePackMajor = 1;
    Fake().servicePackMinor = 3;
    Fake().servicePack = L"Service Pack 1";
    OsVersionInfo info;
    EXPECT_EQ(info.build, 7601u);
    EXPECT_EQ(info.platform, 2u);
    // Major and minor differ on purpose: with 1 and 3, two exchanged fields would fail here.
    EXPECT_EQ(info.servicePackMajor, 1u);
    EXPECT_EQ(info.servicePackMinor, 3u);
    EXPECT_STREQ(info.servicePack, L"Service Pack 1");
    EXPECT_FALSE(info.server);
}

// The check accepts version 10.0 with build 22000 or higher and nothing else, so 10.1.22000 and
// 11.0.22000 are false. A missing query and a nonzero status are false too.
TEST_F(OsVersion, Windows11TestAsksWithTheBasicRecord)
{
    struct Case {
        bool present;
        LONG status;
        DWORD major, minor, build;
        bool eleven;
    } cases[] = {
        {true, 0, 10, 0, 21999, false}, {true, 0, 10, 0, 22000, true}, {true, 0, 10, 1, 22000, false},
        {true, 0, 11, 0, 22000, false}, {false, 0, 10, 0, 22000, false}, {true, -1, 10, 0, 22000, false},
    };
    for (const Case& c : cases) {
        Fake().present = c.present;
        Fake().status = c.status;
        Fake().major = c.major;
        Fake().minor = c.minor;
        Fake().build = c.build;
        EXPECT_EQ(IsWindows11OrLater(), c.eleven) << c.major << "." << c.minor << "." << c.build;
        // 276 bytes is the size of OSVERSIONINFOW, which has no product type, so this check cannot
        // separate servers from workstations.
        EXPECT_EQ(Fake().lastRecordSize, 276u);
    }
}

// Each call writes one line: at level 1 when the query is missing or fails, at level 3 with the
// version when it answers.
TEST_F(OsVersion, Windows11OrHigherLogsItsThreeOutcomes)
{
    ASSERT_TRUE(VXLogInit());
    VXLogSetModuleName("version test");
    // The threshold has to be at least 3, or the two lines with an answer would never reach the
    // hook.
    ASSERT_TRUE(VXLogSetLevel(false, true, 3));
    VXLogSetOutputCallback(&CollectingHook);
    struct Case {
        bool present;
        LONG status;
        DWORD build;
        bool result;
        unsigned level;
        // The status is printed as a signed number: 0xC0000001 is 3221225473, and minus 4294967296
        // that is -1073741823.
        const char* message;
    } cases[] = {
        {false, 0, 22000, false, 1, "operator ()(): Failed to get RtlGetVersion function pointer"},
        {true, static_cast<LONG>(0xC0000001), 22000, false, 1,
         "operator ()(): RtlGetVersion failed with status: -1073741823"},
        {true, 0, 22621, true, 3, "operator ()(): OS Version: 10.0.22621 - Windows 11 or Higher: ''Yes''"},
        {true, 0, 19045, false, 3, "operator ()(): OS Version: 10.0.19045 - Windows 11 or Higher: ''No''"},
    };
    std::vector<std::string> positions;
    for (const Case& c : cases) {
        Fake().present = c.present;
        Fake().status = c.status;
        Fake().major = 10;
        Fake().minor = 0;
        Fake().build = c.build;
        HookedLines().clear();
        EXPECT_EQ(IsWindows11OrHigher(), c.result);
        ASSERT_EQ(HookedLines().size(), 1u) << c.message;
        const std::string& line = HookedLines()[0];
        std::smatch m;
        // The position is taken from the line itself, because the number in it moves with edits of
        // the header. It is kept for the comparison of the places below.
        ASSERT_TRUE(std::regex_search(line, m, std::regex(R"( (gbxWinVersion\.h:\d+) - )"))) << line;
        positions.push_back(m[1]);
        char head[1024];
        snprintf(head, sizeof head, " %1u %s %s %s p%04d t%-3X %s - ", c.level, g_log.userName, g_log.imageName,
                 g_log.moduleName, static_cast<int>(GetCurrentProcessId()),
                 static_cast<unsigned>(GetCurrentThreadId()), m[1].str().c_str());
        // The first 23 characters are the time stamp, which differs on every run, so the
        // comparison starts behind it.
        EXPECT_EQ(line.substr(23), std::string(head) + "'gbxWinVersion' " + c.message + "\r\n");
    }
    // One line each: the two failures and the answer are written from three places.
    EXPECT_NE(positions[0], positions[1]);
    EXPECT_NE(positions[1], positions[2]);
    // "Yes" and "No" come from the same place.
    EXPECT_EQ(positions[2], positions[3]);
    VXLogSetOutputCallback(nullptr);
    VXLogUninit();
}

} // namespace
