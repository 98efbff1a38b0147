/*
 * Defines the process's single table of replaceable system calls, which initially holds the real
 * CreateProcessA.
 */
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogCalls.h"

DriverLogCalls g_driverLogCalls;
