// The system calls behind the cached platform answers and the banner that a test may
// replace: the emulation layer, the machine's architecture and the system folder cannot
// be switched under a running test.
#pragma once
#include <windows.h>

// The machine's native architecture from IsWow64Process2 of kernel32 (system folder);
// false where the system lacks the function or the call fails.
bool QueryNativeMachine(USHORT* nativeMachine);

struct WinPlatformCalls {
    decltype(&::IsWow64Process) isWow64Process = ::IsWow64Process;
    decltype(&QueryNativeMachine) queryNativeMachine = QueryNativeMachine;
    decltype(&::GetSystemDirectoryA) getSystemDirectory = ::GetSystemDirectoryA;
};
extern WinPlatformCalls g_winPlatformCalls;
