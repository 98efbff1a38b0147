// The system calls of the legacy setup-service client that a test may replace, and
// the identity the pipe server must have.
#pragma once
#include <windows.h>
#include <shlobj.h>

// The process id of the running setup service; false when it is not running or
// cannot be asked, which makes every pipe server fail the identity check.
typedef bool (*SetupServiceProcessIdFn)(DWORD* processId);

bool QuerySetupServiceProcessId(DWORD* processId);

struct SetupServiceCalls {
    // Machine values of the message key.
    decltype(&::GetSystemInfo) getSystemInfo = ::GetSystemInfo;
    decltype(&::GetVersionExA) getVersionExA = ::GetVersionExA;
    decltype(&::GetVersionExW) getVersionExW = ::GetVersionExW;
    decltype(&::RegOpenKeyExA) regOpenKeyExA = ::RegOpenKeyExA;
    decltype(&::RegQueryValueExA) regQueryValueExA = ::RegQueryValueExA;
    decltype(&::RegOpenKeyExW) regOpenKeyExW = ::RegOpenKeyExW;
    decltype(&::RegQueryValueExW) regQueryValueExW = ::RegQueryValueExW;
    // Opening the pipe: a test sees the impersonation level the client asks for.
    decltype(&::CreateFileW) createFileW = ::CreateFileW;
    // The caller's user session.
    decltype(&::GetProcessWindowStation) getProcessWindowStation = ::GetProcessWindowStation;
    decltype(&::GetUserObjectInformationA) getUserObjectInformationA = ::GetUserObjectInformationA;
    decltype(&::GetThreadDesktop) getThreadDesktop = ::GetThreadDesktop;
    // Who may serve the pipe: the process the service control manager runs as the
    // setup service.
    SetupServiceProcessIdFn setupServiceProcessId = QuerySetupServiceProcessId;
};

extern SetupServiceCalls g_setupServiceCalls;
