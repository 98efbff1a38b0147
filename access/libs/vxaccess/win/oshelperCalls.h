// The system calls of the host services that a test may replace, and the bound of the
// wait for the access service to end.
#pragma once
#include <windows.h>

// AddDllDirectory and RemoveDllDirectory, which a Windows 7 without the loader update
// lacks (both null then).
struct DllDirectoryCalls {
    decltype(&::AddDllDirectory) add;
    decltype(&::RemoveDllDirectory) remove;
};
DllDirectoryCalls LookUpDllDirectoryCalls();

struct OshelperCalls {
    // The account lookup of the user's SID (a test sees other account types).
    decltype(&::LookupAccountNameA) lookupAccountNameA = ::LookupAccountNameA;
    // The lookup of the process enumeration in wtsapi32.dll (Wine's list is empty).
    decltype(&::GetProcAddress) getWtsFunction = ::GetProcAddress;
    // How long a stop waits for the service process to end.
    DWORD processExitBoundMs = 30000;
    // The start of the access service (a test changes the path between the check and
    // the start).
    decltype(&::CreateProcessW) createProcessW = ::CreateProcessW;
    // The probe of the instance mutex (a test sees one that cannot be opened).
    decltype(&::OpenMutexA) openMutexA = ::OpenMutexA;
    // The loader settings of os_loadLibrary (a test records them, or sees a system
    // without the narrowed search).
    decltype(&::SetDllDirectoryW) setDllDirectoryW = ::SetDllDirectoryW;
    decltype(&::LoadLibraryExW) loadLibraryExW = ::LoadLibraryExW;
    decltype(&LookUpDllDirectoryCalls) dllDirectoryCalls = LookUpDllDirectoryCalls;
};

extern OshelperCalls g_oshelperCalls;
