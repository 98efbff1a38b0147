// What the logging library knows about the operating system: its version and name from
// the kernel's own version query, and answers that cannot change while a process runs.
#pragma once
#include <windows.h>

// Indexes of the OS name table.
enum : DWORD {
    kOsUnknown = 0,
    kOsWindows2000 = 1,
    kOsWindowsXP = 2,
    kOsWindowsVista = 3,
    kOsWindows7 = 4,
    kOsWindows8 = 5,
    kOsWindows81 = 6,
    kOsWindows10 = 7,
    kOsWindows11 = 8,
    kOsWindowsServer = 9,
    kOsWindowsServer2003 = 10,
    kOsWindowsServer2008 = 11,
    kOsWindowsServer2008R2 = 12,
    kOsWindowsServer2012 = 13,
    kOsWindowsServer2012R2 = 14,
    kOsWindowsServer2016 = 15,
    kOsWindowsServer2019 = 16,
    kOsWindowsServer2022 = 17,
    kOsNameCount = 22,
};
extern const char* const kOsNames[kOsNameCount];

// The system's version as the kernel reports it; kind 0 when it cannot be asked.
struct OsVersionInfo {
    OsVersionInfo();
    DWORD kind;
    DWORD major;
    DWORD minor;
    DWORD build;
    DWORD platform;
    DWORD servicePackMajor;
    DWORD servicePackMinor;
    wchar_t servicePack[128];
    bool server;
};

// The name of a kind; "Unknown OS" for a kind outside the table.
const char* OsName(DWORD kind);

// Answers that cannot change while a process runs, each computed once, on first use,
// whichever thread asks first.
bool IsWow64ProcessCached();        // true for a 32-bit process on a 64-bit Windows
bool IsNativeArm64Cached();         // true when the machine's own architecture is ARM64
bool IsWindows11OrLaterCached();    // true on Windows 11 or later (IsWindows11OrLater)
