// Process-wide settings of driver trace logging: how long a switch waits for logman and
// for another switch. Tests shorten them.
#pragma once
#include <windows.h>

struct VXDriverLogState {
    // One logman command normally ends within a second or two; one that has not ended
    // after this is ended, and the switch gives up on the remaining drivers.
    DWORD launchTimeoutMs = 30000;
    // How long a switch waits for one that runs elsewhere on the machine (a dozen logman
    // runs) before it gives up and changes nothing.
    DWORD switchWaitMs = 60000;
};

extern VXDriverLogState g_driverLog;

// The machine-wide lock that serialises switches (session-local, without "Global\", with
// session-local log names). Only administrators and the system may use it.
#define VXLOG_DRIVER_SWITCH_MUTEX_GLOBAL "Global\\VorlaZarevu.LogService.DriverLogs.Mutex.v1"
#define VXLOG_DRIVER_SWITCH_MUTEX_SDDL "D:(A;;GA;;;SY)(A;;GA;;;BA)"
