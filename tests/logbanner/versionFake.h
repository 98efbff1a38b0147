// A kernel version query that answers what a test sets, and counts how often it is asked.
#pragma once
#include <windows.h>
#include <cwchar>

// Plays the kernel's version query: a test fills the one record behind Fake(), and
// FakeQueryKernelVersion copies it into the caller's structure. It returns false for a missing
// query and true with a nonzero status for a failing one; in both cases the caller's version
// fields stay untouched.
struct FakeKernelVersion {
    bool present = true;
    LONG status = 0;
    DWORD major = 0, minor = 0, build = 0, platform = VER_PLATFORM_WIN32_NT;
    WORD servicePackMajor = 0, servicePackMinor = 0;
    BYTE productType = VER_NT_WORKSTATION;
    const wchar_t* servicePack = L"";
    volatile LONG calls = 0;
    DWORD lastRecordSize = 0;
};

inline FakeKernelVersion& Fake()
{
    static FakeKernelVersion fake;
    return fake;
}

inline bool FakeQueryKernelVersion(OSVERSIONINFOW* info, LONG* status)
{
    FakeKernelVersion& f = Fake();
    // Interlocked, since several threads may ask at the same time.
    InterlockedIncrement(&f.calls);
    f.lastRecordSize = info->dwOSVersionInfoSize;
    if (!f.present)
        return false;
    *status = f.status;
    if (f.status != 0)
        return true;
    info->dwMajorVersion = f.major;
    info->dwMinorVersion = f.minor;
    info->dwBuildNumber = f.build;
    info->dwPlatformId = f.platform;
    wcsncpy(info->szCSDVersion, f.servicePack, 127);
    // The caller's size tells which record it passed; writing the extended fields into the
    // 276-byte one would run past its end.
    if (info->dwOSVersionInfoSize >= sizeof(OSVERSIONINFOEXW)) {
        auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
        ex->wServicePackMajor = f.servicePackMajor;
        ex->wServicePackMinor = f.servicePackMinor;
        ex->wProductType = f.productType;
    }
    return true;
}
