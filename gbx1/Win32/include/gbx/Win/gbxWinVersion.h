// Whether the system is Windows 11 or later, from the kernel's own version query
// (gbxKernelVersion.h), which the compatibility layer does not bend.
#pragma once
#include <windows.h>
#include "../gbxKernelVersion.h"
#include "../gbxLogHook.h"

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
    if (!gbx::g_kernelVersionCalls.queryKernelVersion(&info, &status)) {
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
