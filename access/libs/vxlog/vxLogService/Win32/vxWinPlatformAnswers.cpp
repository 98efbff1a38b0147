// Answers about the platform that cannot change while the process runs: asked once, on
// first use, whichever thread gets there first.
#include "access/libs/vxlog/vxLogService/Win32/vxWinLogserviceApiLib.h"
#include "access/libs/vxlog/vxLogService/Win32/vxWinPlatformCalls.h"
#include "gbx1/Win32/include/gbx/Win/gbxWinVersion.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxSystemLibrary.h"

WinPlatformCalls g_winPlatformCalls;

namespace {

constexpr USHORT kMachineArm64 = 0xAA64;   // IMAGE_FILE_MACHINE_ARM64

// Process-wide: each answer with the one-time initialisation that computes it.
struct WinPlatformAnswers {
    INIT_ONCE wow64Once = INIT_ONCE_STATIC_INIT;
    bool wow64 = false;
    INIT_ONCE arm64Once = INIT_ONCE_STATIC_INIT;
    bool arm64 = false;
    INIT_ONCE windows11Once = INIT_ONCE_STATIC_INIT;
    bool windows11 = false;
};
WinPlatformAnswers g_answers;

BOOL CALLBACK ComputeWow64(INIT_ONCE*, void*, void**)
{
    BOOL wow64 = FALSE;
    g_answers.wow64 = g_winPlatformCalls.isWow64Process(GetCurrentProcess(), &wow64) && wow64;
    return TRUE;
}

BOOL CALLBACK ComputeArm64(INIT_ONCE*, void*, void**)
{
    USHORT native = 0;
    g_answers.arm64 = g_winPlatformCalls.queryNativeMachine(&native) && native == kMachineArm64;
    return TRUE;
}

BOOL CALLBACK ComputeWindows11(INIT_ONCE*, void*, void**)
{
    g_answers.windows11 = IsWindows11OrLater();
    return TRUE;
}

} // namespace

bool QueryNativeMachine(USHORT* nativeMachine)
{
    gbx::UniqueLibrary kernel32(gbx::LoadSystemLibrary(L"kernel32.dll"));
    // Declared by the platform only for builds that require Windows 10.
    using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
    auto isWow64Process2 = gbx::GetFunction<IsWow64Process2Fn>(kernel32.get(), "IsWow64Process2");
    USHORT process = 0;
    return isWow64Process2 && isWow64Process2(GetCurrentProcess(), &process, nativeMachine);
}

bool IsWow64ProcessCached()
{
    InitOnceExecuteOnce(&g_answers.wow64Once, ComputeWow64, nullptr, nullptr);
    return g_answers.wow64;
}

bool IsNativeArm64Cached()
{
    InitOnceExecuteOnce(&g_answers.arm64Once, ComputeArm64, nullptr, nullptr);
    return g_answers.arm64;
}

bool IsWindows11OrLaterCached()
{
    InitOnceExecuteOnce(&g_answers.windows11Once, ComputeWindows11, nullptr, nullptr);
    return g_answers.windows11;
}
