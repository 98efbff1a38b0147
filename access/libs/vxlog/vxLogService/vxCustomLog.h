// Side logs inside the library: the public declarations (<vxlog/vxCustomLog.h>) and what
// the side logs' own code and tests share.
#pragma once
#include "access/libs/vxlog/include/vxlog/vxCustomLog.h"

#define VXLOG_EVENTS_LOG_SDDL "D:(A;OICI;GA;;;WD)"

constexpr DWORD kCustomLogRotationSize = 0x100000;   // 1 MiB
constexpr size_t kCustomLogMessageSize = 1024;
constexpr size_t kCustomLogStampSize = 32;

// The side logs' file creation, which a test may replace: not every platform the tests
// run on keeps the descriptor that a file is created with.
struct CustomLogCalls {
    decltype(&::CreateFileA) createFile = ::CreateFileA;
};
extern CustomLogCalls g_customLogCalls;

// The side log's path: the client log's folder and the name, or the bare name when the
// client log path has no folder. False when it does not fit.
bool BuildCustomLogPath(const char* name, char* destination, size_t size);
// "dd/mm/yy hh:mm:ss AM" on the 12-hour clock.
void FormatCustomLogStamp(const SYSTEMTIME& time, char (&stamp)[kCustomLogStampSize]);
