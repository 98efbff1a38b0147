// The logman command lines that start and stop one driver's trace. Each is built in a
// bounded buffer; a line that would not fit is not run (a cut line would name another
// trace, file or provider).
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogging.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogSteps.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogFormatting.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include <cstdarg>
#include <cstring>

namespace {

#define START_COMPONENT "StartEventTracingForDriver(): "
#define START_LAUNCH_COMPONENT "StartEventTracingForDriver: "
#define STOP_COMPONENT "StopEventTracingForDriver(): "

// The tool, quoted, in the system's own Windows folder: an elevated process inherits its
// user's environment, whose %windir% would let that user choose the program.
bool LogmanPath(char logman[MAX_PATH])
{
    char windows[MAX_PATH];
    UINT n = GetSystemWindowsDirectoryA(windows, MAX_PATH);
    return n > 0 && n < MAX_PATH &&
           VXLogFormatChecked(logman, MAX_PATH, "\"%s\\System32\\logman.exe\"", windows) >= 0;
}

// 5 when the shared level asks for more than verbose detail, else 4.
unsigned TraceLevel()
{
    VXLogSettings* block = g_log.block;
    return block && static_cast<DWORD>(block->level) > 4 ? 5u : 4u;
}

// Formats the command line and runs it, waiting; false when it does not fit or cannot run.
bool RunLogman(char (&command)[kDriverCommandSize], bool* timedOut, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = VXLogFormatCheckedV(command, sizeof command, format, args);
    va_end(args);
    if (n < 0)
        return false;
    DWORD exitCode = 0;
    // Only the launch counts: logman's answer (a trace that exists already) is its own.
    return LaunchBounded(nullptr, command, true, &exitCode, timedOut) != 0;
}

} // namespace

bool IsPlainTraceName(const char* name)
{
    if (!name || !*name)
        return false;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c)
        if (*c <= ' ' || strchr("\"\\/:*?<>|", *c))
            return false;
    return true;
}

int StartTracing(const char* traceName, const char* providerGuid, bool* timedOut)
{
    if (!traceName || !providerGuid) {
        VXLOG_LINE(VXLOG_ERROR, START_COMPONENT, "FAILED - NULL Trace name%s!!!", " or GUID");
        return 0;
    }
    // The identifier is one argument too: no blank or quote may split it.
    if (!IsPlainTraceName(traceName) || !*providerGuid || strpbrk(providerGuid, " \t\"")) {
        VXLOG_LINE(VXLOG_ERROR, START_COMPONENT, "FAILED - Invalid Trace name%s!!!", " or GUID");
        return 0;
    }
    unsigned level = TraceLevel();
    if (!RemoveAndRenameEtlFiles(traceName)) {
        VXLOG_LINE(VXLOG_ERROR, START_COMPONENT, "Failed in RemoveAndRenameEtlFiles(%s)!!", traceName);
        return 0;
    }
    char logman[MAX_PATH];
    char folder[MAX_PATH];
    bool paths = LogmanPath(logman) && TraceFolder(folder);
    char command[kDriverCommandSize];
    // The failing step's name goes into its line: the lines differ in it alone.
    const char* failure = nullptr;
    if (!paths || !RunLogman(command, timedOut, "%s create trace -f bincirc -max 256 -ft 5 -n %s -v mmddhhmm -o \"%s%s.etl\" -nb 128 640 -bs 4096", logman, traceName, folder, traceName))
        failure = "create trace cmd";
    else if (!RunLogman(command, timedOut, "%s update trace -n %s -p %s 2147483647 %u", logman, traceName, providerGuid, level))
        failure = "update trace cmd";
    else if (!RunLogman(command, timedOut, "%s start -n %s", logman, traceName))
        failure = "start cmd";
    if (failure) {
        VXLOG_LINE(VXLOG_ERROR, START_LAUNCH_COMPONENT, "LaunchApplication(logman %s) FAILED!!!", failure);
        return 0;
    }
    return 1;
}

int StopTracing(const char* traceName, bool* timedOut)
{
    if (!traceName) {
        VXLOG_LINE(VXLOG_ERROR, STOP_COMPONENT, "FAILED - NULL Trace name%s!!!", "");
        return 0;
    }
    if (!IsPlainTraceName(traceName)) {
        VXLOG_LINE(VXLOG_ERROR, STOP_COMPONENT, "FAILED - Invalid Trace name%s!!!", "");
        return 0;
    }
    char logman[MAX_PATH];
    char command[kDriverCommandSize];
    const char* failure = nullptr;
    if (!LogmanPath(logman) || !RunLogman(command, timedOut, "%s stop -n %s", logman, traceName))
        failure = "stop cmd";
    else if (!RunLogman(command, timedOut, "%s delete -n %s", logman, traceName))
        failure = "delete cmd";
    if (failure) {
        VXLOG_LINE(VXLOG_ERROR, STOP_COMPONENT, "LaunchApplication(logman %s) FAILED!!!\n", failure);
        return 0;
    }
    return 1;
}
