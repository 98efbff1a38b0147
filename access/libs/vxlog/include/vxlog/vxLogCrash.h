// Crash reporting: after starting the log, a process of the product hands its unhandled
// exceptions and SIGABRT to the logging library, which logs the crash, flushes the
// shared log, writes a minidump and runs the process's crash callbacks.
#pragma once
#include <cstddef>

// Run by the thread that handles a crash, after the dump; it must not wait for locks.
typedef void (*VXLogCrashCallback)();

// Installs the dump-writing filter and the SIGABRT handler once per process (with
// _VXLogEnableVorlaMiniDump), unless the registry switches crash dumps off. name: the
// dump's file name or path, or null for the executable's name. 1.
int VXLogEnableMiniDump(const char* name);
// Stops COM from swallowing exceptions in calls this process serves (every call), then
// once per process installs the post-mortem filter: the log is flushed, the crash and
// its dump left to the system. 1.
int _VXLogEnableVorlaMiniDump();
// Slot index 0..63; -1 the log was never started; -2 the crash mutex was not taken;
// -3 already registered or no slot left. Installs crash handling with the default name.
int VXLogRegisterCrashCallback(VXLogCrashCallback callback);
// Removes the process's top-level filter; the SIGABRT handler stays. 1.
int VXLogRemoveCrashFilter();
// The log file's folder with the dump's file name. 1, or 0 with an empty buffer when
// there is no log path, the whole path does not fit, or the ANSI code page cannot carry
// the dump's file name.
int VXLogGetDumpPath(char* buffer, size_t size);

// Forwarders for callers that bind to the logging library's stable names; each returns
// the operation's result unchanged.
int VXLog_EnableMiniDump(const char* name);
int VXLog_EnableVorlaMiniDump();
int VXLog_RegisterCrashCallback(VXLogCrashCallback callback);
int VXLog_RemoveCrashFilter();
int VXLog_GetDumpPath(char* buffer, size_t size);
