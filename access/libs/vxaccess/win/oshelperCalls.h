// The system calls of the host services that a test may replace, and the bound of the
// wait for the access service to end.
#pragma once
#include <windows.h>

struct OshelperCalls {
    // The account lookup of the user's SID (a test sees other account types).
    decltype(&::LookupAccountNameA) lookupAccountNameA = ::LookupAccountNameA;
    // The lookup of the process enumeration in wtsapi32.dll (Wine's list is empty).
    decltype(&::GetProcAddress) getWtsFunction = ::GetProcAddress;
    // How long a stop waits for the service process to end.
    DWORD processExitBoundMs = 30000;
};

extern OshelperCalls g_oshelperCalls;
