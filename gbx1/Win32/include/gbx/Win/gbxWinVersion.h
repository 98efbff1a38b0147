// The kernel's own version query (RtlGetVersion): unlike GetVersionEx it is not bent by
// the compatibility layer. Every part of the product that needs the true version asks here.
#pragma once
#include <windows.h>
#include "gbx1/Win32/include/gbx/gbxLogHook.h"

namespace gbx {

// Calls RtlGetVersion of ntdll from the system folder with the caller's record (its size
// field set). False when the function cannot be looked up; else *status is its result.
bool QueryKernelVersion(OSVERSIONINFOW* info, LONG* status);

// The version query as the product calls it; a test may replace it.
struct WinVersionCalls {
    decltype(&QueryKernelVersion) queryKernelVersion = QueryKernelVersion;
};
extern WinVersionCalls g_winVersionCalls;

} // namespace gbx

// True when the kernel reports 10.0 with a build of 22000 or more.
bool IsWindows11OrLater();

// The same test, logged under "gbxWinVersion".
inline bool IsWindows11OrHigher()
{
    static const char kComponent[] = "gbxWinVersion";
    // The header's own name: __FILE__ would carry the folders of whichever build
    // compiled the inline copy that the linker kept.
    static const char kFile[] = "gbxWinVersion.h";
    gbx::LogWriteFn log = gbx::g_logWrite;
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    LONG status = 0;
    if (!gbx::g_winVersionCalls.queryKernelVersion(&info, &status)) {
        if (log)
            log(1, kFile, __LINE__, kComponent, 0, "%s(): Failed to get RtlGetVersion function pointer",
                "operator ()");
        return false;
    }
    if (status != 0) {
        if (log)
            log(1, kFile, __LINE__, kComponent, 0, "%s(): RtlGetVersion failed with status: %ld", "operator ()",
                static_cast<long>(status));
        return false;
    }
    bool eleven = info.dwMajorVersion == 10 && info.dwMinorVersion == 0 && info.dwBuildNumber >= 22000;
    if (log)
        log(3, kFile, __LINE__, kComponent, 0, "%s(): OS Version: %lu.%lu.%lu - Windows 11 or Higher: '%s'",
            "operator ()", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, eleven ? "'Yes'" : "'No'");
    return eleven;
}
