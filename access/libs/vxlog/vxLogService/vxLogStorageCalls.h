// The system calls of log storage that a test may replace: a write that fails part way
// (a full disk) cannot be produced under every platform the tests run on, and the clock
// decides the fallback file name.
#pragma once
#include <windows.h>

struct LogStorageCalls {
    decltype(&::WriteFile) writeFile = ::WriteFile;
    decltype(&::GetLocalTime) getLocalTime = ::GetLocalTime;
};

extern LogStorageCalls g_logStorageCalls;
