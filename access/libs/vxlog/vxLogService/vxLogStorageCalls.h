// The system calls of log storage that a test may replace: a write that fails part way
// (a full disk) cannot be produced under every platform the tests run on.
#pragma once
#include <windows.h>

struct LogStorageCalls {
    decltype(&::WriteFile) writeFile = ::WriteFile;
};

extern LogStorageCalls g_logStorageCalls;
