// Entry points of driver trace logging for callers that bind to the logging library's
// stable names; each forwards to the operation and returns its result unchanged.
#pragma once
#include <windows.h>

bool VXLog_EnableDriverLogging(DWORD enable);
bool VXLog_GetDriverLogging(DWORD* driverLogs);
