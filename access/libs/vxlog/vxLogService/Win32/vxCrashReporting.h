// Crash reporting: a process hands its unhandled exceptions and SIGABRT to the logging
// library, which flushes the log, writes a minidump and runs the process's callbacks.
#pragma once
#include <windows.h>
#include <cstddef>
#include "access/libs/vxlog/vxLogService/vxLogState.h"

// Installs TopLevelFilter and the SIGABRT handler once per process, unless the registry
// switches crash dumps off. name: dump file name or path, or null for the default. 1.
int VXLogEnableMiniDump(const char* name);
// Installs VorlaTopLevelFilter (the log is flushed, the dump left to the system). 1.
int _VXLogEnableVorlaMiniDump();
// Slot index 0..63; -1 log never started; -2 crash mutex not taken; -3 already
// registered or no slot left.
int VXLogRegisterCrashCallback(VXLogCrashCallback callback);
// Removes the process's top-level filter; the SIGABRT handler stays. 1.
int VXLogRemoveCrashFilter();
// The log file's folder with the dump's file name. 1, or 0 with an empty buffer when
// there is no log path or the whole path does not fit.
int VXLogGetDumpPath(char* buffer, size_t size);

// The handlers and their steps.
LONG WINAPI TopLevelFilter(EXCEPTION_POINTERS* exception);
LONG WINAPI VorlaTopLevelFilter(EXCEPTION_POINTERS* exception);
void __cdecl VXSignalHandler(int signal);
// False when no dump was written; after a written dump the process ends here.
bool WriteMiniDump(EXCEPTION_POINTERS* exception);
void RunCrashCallbacks();
