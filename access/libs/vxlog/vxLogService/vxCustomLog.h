// Side logs inside the library: the public declarations (<vxlog/vxCustomLog.h>) and what
// the side logs' own code and tests share.
#pragma once
#include "access/libs/vxlog/include/vxlog/vxCustomLog.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"

#define VXLOG_EVENTS_LOG_SDDL "D:(A;OICI;GA;;;WD)"

constexpr DWORD kCustomLogRotationSize = 0x100000;   // 1 MiB
constexpr size_t kCustomLogMessageSize = 1024;
constexpr size_t kCustomLogStampSize = 32;

// The side logs' file creation, which a test may replace: not every platform the tests
// run on keeps the descriptor that a file is created with.
struct CustomLogCalls {
    decltype(&::CreateFileW) createFile = ::CreateFileW;
};
extern CustomLogCalls g_customLogCalls;

// Where the side log of that name is written: in the folder that the process derives
// itself (OwnLogFolder), in UTF-16. False when the side log may not be written there,
// or the path does not fit.
bool BuildCustomLogPath(const char* name, wchar_t (&path)[kLogPathSize]);
// "dd/mm/yy hh:mm:ss AM" on the 12-hour clock.
void FormatCustomLogStamp(const SYSTEMTIME& time, char (&stamp)[kCustomLogStampSize]);
