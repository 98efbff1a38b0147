// The system calls of driver trace logging that a test may replace: one launch of logman
// that fails while the next succeeds cannot be arranged on the platform the tests run on,
// and nothing outside a process tells that its switch waits for another one.
#pragma once
#include <windows.h>

struct DriverLogCalls {
    decltype(&::CreateProcessA) createProcess = ::CreateProcessA;
    decltype(&::WaitForSingleObject) waitForSwitchLock = ::WaitForSingleObject;
};

extern DriverLogCalls g_driverLogCalls;
