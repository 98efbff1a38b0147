// The system call of driver trace logging that a test may replace: one launch of logman
// that fails while the next succeeds cannot be arranged on the platform the tests run on.
#pragma once
#include <windows.h>

struct DriverLogCalls {
    decltype(&::CreateProcessA) createProcess = ::CreateProcessA;
};

extern DriverLogCalls g_driverLogCalls;
