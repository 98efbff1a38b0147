// Entry points of crash reporting for callers that bind to the logging library's stable
// names; each forwards to the operation and returns its result unchanged.
#pragma once
#include <cstddef>
#include "access/libs/vxlog/vxLogService/Win32/vxCrashReporting.h"

int VXLog_EnableMiniDump(const char* name);
int VXLog_EnableVorlaMiniDump();
int VXLog_RegisterCrashCallback(VXLogCrashCallback callback);
int VXLog_RemoveCrashFilter();
int VXLog_GetDumpPath(char* buffer, size_t size);
