// Driver trace logging: switching event tracing for the product's four drivers on and
// off machine-wide with the system's logman tool, following the "EnableDriverLogs"
// switch in the registry and in the shared settings. The switch holds the settings
// mutex only while it writes the registry value and the settings field, never while
// logman runs.
#pragma once
#include <windows.h>

// Operations of FindFileAndDoOperation.
enum : int {
    VXLOG_TRACE_FILE_SET_ASIDE = 1,   // rename by appending ".old"
    VXLOG_TRACE_FILE_DELETE = 2,
};

// Writes "EnableDriverLogs" (REG_DWORD, 32-bit view) and switches every driver's trace
// on (nonzero) or off, then records the choice in the shared settings. False when the
// log is not started, the settings are not available, another switch does not end in
// time, or the registry value cannot be written; the drivers' own failures are logged.
bool _VXLogEnableDriverLogging(DWORD enable);
// True and the shared settings' driver logs field (when asked for), or false.
bool VXLogGetDriverLogging(DWORD* driverLogs);

// Always 1: switches every driver of the table on, in order, failures logged.
int StartDriverLogging();
// Always 1: switches every driver of the table off, in order, failures logged.
int StopDriverLogging();
// 1 when every logman command of the driver was launched (and ended in time), else 0.
int StartEventTracingForDriver(const char* traceName, const char* providerGuid);
// 1 when both logman commands (stop, delete) were launched and ended in time, else 0.
int StopEventTracingForDriver(const char* traceName);
// Deletes the trace's set-aside files and sets its current ones aside; 1 when every file
// was handled, else 0.
int RemoveAndRenameEtlFiles(const char* traceName);
// Runs the operation on every file that matches the pattern, always on the file of that
// name in the trace folder. 1 when every match was handled (or none), else 0.
int FindFileAndDoOperation(const char* pattern, int operation);
// Starts the program (and waits, bounded, when asked). 1 when it was created and, when
// waited for, ended in time; the exit code is read into exitCode when given.
int LaunchApplication(const char* application, const char* commandLine, bool wait, DWORD* exitCode);

// Entry points for callers that bind to the logging library's stable names; each
// forwards to the operation and returns its result unchanged.
// _VXLogEnableDriverLogging's result.
bool VXLog_EnableDriverLogging(DWORD enable);
// VXLogGetDriverLogging's result.
bool VXLog_GetDriverLogging(DWORD* driverLogs);
