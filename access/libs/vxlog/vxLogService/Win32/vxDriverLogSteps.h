// The steps of a driver log switch as the switch itself runs them: each also tells
// whether a logman run had to be ended at the time limit, so that the switch stops there.
#pragma once
#include <windows.h>
#include "access/libs/vxlog/vxLogService/vxLog.h"

constexpr size_t kDriverCommandSize = 1024;   // one logman command line

// LaunchApplication that also tells whether the run had to be ended at the time limit.
int LaunchBounded(const char* application, const char* commandLine, bool wait, DWORD* exitCode, bool* timedOut);
int StartTracing(const char* traceName, const char* providerGuid, bool* timedOut);
int StopTracing(const char* traceName, bool* timedOut);

// "<ProgramData>\Vorla Zidade\Logging\", the ProgramData folder as the system names it;
// false when it does not fit or does not name a folder by its full path.
bool TraceFolder(char folder[MAX_PATH]);
// A trace name is a file-name stem and a single logman argument: not empty, and no
// blank, control character, quote, wildcard or path separator that would change what
// the command or the trace file names.
bool IsPlainTraceName(const char* name);
