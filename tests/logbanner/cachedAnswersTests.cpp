// The platform answers are asked once per process, however many threads ask first, and
// the banner marks a 64-bit system also when the process is native on ARM64.
// Its own program: the first question of the process is what is under test.
#include "access/libs/vxlog/vxLogService/Win32/vxWinLogserviceApiLib.h"
#include "access/libs/vxlog/vxLogService/Win32/vxWinPlatformCalls.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/Win/gbxWinVersion.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include "versionFake.h"
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile LONG g_wow64Calls = 0;
volatile LONG g_nativeCalls = 0;
BOOL g_wow64 = FALSE;
USHORT g_native = 0xAA64;

BOOL WINAPI FakeIsWow64Process(HANDLE, BOOL* wow64)
{
    InterlockedIncrement(&g_wow64Calls);
    Sleep(20);   // keeps the other first callers waiting on the one-time initialisation
    *wow64 = g_wow64;
    return TRUE;
}

bool FakeQueryNativeMachine(USHORT* native)
{
    InterlockedIncrement(&g_nativeCalls);
    Sleep(20);
    *native = g_native;
    return true;
}

std::vector<std::string> g_hooked;

int Hook(const char* format, ...)
{
    char line[8192];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_hooked.push_back(line);
    return 0;
}

TEST(CachedAnswers, ConcurrentFirstCallsAskOnceAndKeepTheAnswer)
{
    gbx::SeamOverride wow64(g_winPlatformCalls.isWow64Process, &FakeIsWow64Process);
    gbx::SeamOverride native(g_winPlatformCalls.queryNativeMachine, &FakeQueryNativeMachine);
    gbx::SeamOverride<decltype(&gbx::QueryKernelVersion)> version(gbx::g_kernelVersionCalls.queryKernelVersion,
                                                                  &FakeQueryKernelVersion);
    Fake().major = 10;
    Fake().minor = 0;
    Fake().build = 22631;

    std::vector<std::thread> threads;
    volatile LONG answers = 0;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&answers] {
            if (!IsWow64ProcessCached() && IsNativeArm64Cached() && IsWindows11OrLaterCached())
                InterlockedIncrement(&answers);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(answers, 8);
    EXPECT_EQ(g_wow64Calls, 1);
    EXPECT_EQ(g_nativeCalls, 1);
    EXPECT_EQ(Fake().calls, 1);

    // Later changes of the system calls do not reach the answers.
    g_wow64 = TRUE;
    g_native = 0x014C;
    Fake().build = 19045;
    EXPECT_FALSE(IsWow64ProcessCached());
    EXPECT_TRUE(IsNativeArm64Cached());
    EXPECT_TRUE(IsWindows11OrLaterCached());
    EXPECT_EQ(g_wow64Calls, 1);
    EXPECT_EQ(g_nativeCalls, 1);
    EXPECT_EQ(Fake().calls, 1);

    // Native ARM64 without the 32-bit emulation layer is a 64-bit system too.
    Fake().build = 22631;
    ASSERT_TRUE(VXLogInit());
    VXLogSetOutputCallback(&Hook);
    VXLogBanner("t", "p", "b");
    VXLogSetOutputCallback(nullptr);
    VXLogUninit();
    ASSERT_EQ(g_hooked.size(), 15u);
    const std::string& line = g_hooked[6];
    std::string tail = "'***'     Operating System: Windows 11 (64bit)\r\n\n";
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
}

} // namespace
