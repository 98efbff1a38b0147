// What a crash tells: the message that ends the process after a written dump, and the
// log line after a dump that could not be written.
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include <cstdio>
#include <cwchar>

namespace {

// Both outcomes are told in one sentence that begins alike.
constexpr char kExitedText[] = "%s has exited unexpectedly. Debug information %s";

} // namespace

void FormatCrashExitMessage(const char* imageName, const wchar_t* dumpPath, wchar_t (&message)[260])
{
    // The dump's path may hold letters that the ANSI code page cannot carry: the message
    // is shown in UTF-16.
    char head[600];
    snprintf(head, sizeof head, kExitedText, imageName, "about this issue has been created in ");
    wchar_t wideHead[600];
    if (MultiByteToWideChar(CP_ACP, 0, head, -1, wideHead, 600) <= 0)
        wideHead[0] = 0;
    _snwprintf(message, 260, L"%ls%ls", wideHead, dumpPath);
    message[259] = 0;
}

void LogFailedDump(const char* sourceFile, int sourceLine, const char* component, DWORD error)
{
    char outcome[64];
    snprintf(outcome, sizeof outcome, "was not able to be saved, error 0x%08X", static_cast<unsigned>(error));
    VXLogWrite(VXLOG_PANIC, sourceFile, sourceLine, component, 0, kExitedText, g_log.imageName, outcome);
    FlushLogOnCrash();
}
