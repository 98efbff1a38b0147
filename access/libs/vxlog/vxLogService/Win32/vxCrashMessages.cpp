// What a crash tells: the message that ends the process after a written dump, and the
// log line after a dump that could not be written.
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include <cstdio>

namespace {

// Both outcomes are told in one sentence that begins alike.
constexpr char kExitedText[] = "%s has exited unexpectedly. Debug information %s";

} // namespace

void FormatCrashExitMessage(const char* imageName, const char* dumpPath, char (&message)[260])
{
    char outcome[300];
    snprintf(outcome, sizeof outcome, "about this issue has been created in %s", dumpPath);
    snprintf(message, sizeof message, kExitedText, imageName, outcome);
}

void LogFailedDump(const char* sourceFile, int sourceLine, const char* component, DWORD error)
{
    char outcome[64];
    snprintf(outcome, sizeof outcome, "was not able to be saved, error 0x%08X", static_cast<unsigned>(error));
    VXLogWrite(VXLOG_PANIC, sourceFile, sourceLine, component, 0, kExitedText, g_log.imageName, outcome);
    FlushLogOnCrash();
}
