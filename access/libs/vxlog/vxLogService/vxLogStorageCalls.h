// The system calls of log storage that a test may replace: a write that fails part way
// (a full disk) cannot be produced under every platform the tests run on, the clock
// decides the fallback file name, and the file's size decides a rotation (the benchmark
// times one without writing a megabyte first).
#pragma once
#include <windows.h>

struct LogStorageCalls {
    decltype(&::WriteFile) writeFile = ::WriteFile;
    decltype(&::GetLocalTime) getLocalTime = ::GetLocalTime;
    decltype(&::GetFileSizeEx) getFileSize = ::GetFileSizeEx;
};

extern LogStorageCalls g_logStorageCalls;
