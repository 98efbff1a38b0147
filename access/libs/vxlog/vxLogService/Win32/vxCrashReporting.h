// Crash reporting inside the logging library: the handlers and their steps. The
// operations that processes call are public (<vxlog/vxLogCrash.h>).
#pragma once
#include <windows.h>
#include "access/libs/vxlog/include/vxlog/vxLogCrash.h"

// The handlers and their steps.
LONG WINAPI TopLevelFilter(EXCEPTION_POINTERS* exception);
LONG WINAPI VorlaTopLevelFilter(EXCEPTION_POINTERS* exception);
void __cdecl VXSignalHandler(int signal);
// False when no dump was written; after a written dump the process ends here.
bool WriteMiniDump(EXCEPTION_POINTERS* exception);
void RunCrashCallbacks();
