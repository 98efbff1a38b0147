// The system calls of the legacy setup-service client that a test may replace, and
// the identity the pipe server must have.
#pragma once
#include <windows.h>
#include <shlobj.h>

// Fills the expected value (a SID string or a full image path); false when it cannot
// be had, which makes every server fail the identity check.
typedef bool (*ExpectedServerValueFn)(wchar_t* destination, DWORD capacity);

bool DefaultExpectedServerAccount(wchar_t* destination, DWORD capacity);
bool DefaultExpectedServerImage(wchar_t* destination, DWORD capacity);

struct SetupServiceCalls {
    // Machine values of the message key.
    decltype(&::GetSystemInfo) getSystemInfo = ::GetSystemInfo;
    decltype(&::GetVersionExA) getVersionExA = ::GetVersionExA;
    decltype(&::GetVersionExW) getVersionExW = ::GetVersionExW;
    decltype(&::RegOpenKeyExA) regOpenKeyExA = ::RegOpenKeyExA;
    decltype(&::RegQueryValueExA) regQueryValueExA = ::RegQueryValueExA;
    decltype(&::RegOpenKeyExW) regOpenKeyExW = ::RegOpenKeyExW;
    decltype(&::RegQueryValueExW) regQueryValueExW = ::RegQueryValueExW;
    // System library loading.
    decltype(&::SHGetSpecialFolderPathW) shGetSpecialFolderPathW = ::SHGetSpecialFolderPathW;
    decltype(&::LoadLibraryW) loadLibraryW = ::LoadLibraryW;
    // The caller's user session.
    decltype(&::GetProcessWindowStation) getProcessWindowStation = ::GetProcessWindowStation;
    decltype(&::GetUserObjectInformationA) getUserObjectInformationA = ::GetUserObjectInformationA;
    decltype(&::GetThreadDesktop) getThreadDesktop = ::GetThreadDesktop;
    // Who may serve the pipe: the account SID and the image of the setup service.
    ExpectedServerValueFn expectedServerAccount = DefaultExpectedServerAccount;
    ExpectedServerValueFn expectedServerImage = DefaultExpectedServerImage;
};

extern SetupServiceCalls g_setupServiceCalls;
