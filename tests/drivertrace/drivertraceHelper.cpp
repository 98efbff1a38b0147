// A second process of the shared log, started by the driver trace tests. The answer is
// the exit code.
//   log <text>                      writes one line at level 1 and stops the log: 0 when it was stored
//   switch <0|1> [<waiting event>]  switches the driver traces: 1 when the switch returned true;
//                                   sets the named event when the switch waits for the switch lock
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogCalls.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogging.h"
#include <cstdlib>
#include <cstring>

namespace {

HANDLE g_waiting;

DWORD WINAPI AnnouncedWait(HANDLE lock, DWORD milliseconds)
{
    SetEvent(g_waiting);
    return WaitForSingleObject(lock, milliseconds);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && !strcmp(argv[1], "switch")) {
        g_waiting = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
        if (!g_waiting)
            return 103;
        g_driverLogCalls.waitForSwitchLock = AnnouncedWait;
    }
    if (argc < 3 || !VXLogInit())
        return 100;
    VXLogSetModuleName("drivertraceHelper");
    int result = 101;
    if (!strcmp(argv[1], "log"))
        result = VXLogWrite(VXLOG_ERROR, __FILE__, __LINE__, "Helper", 0, "%s", argv[2]) > 0 ? 0 : 102;
    else if (!strcmp(argv[1], "switch"))
        result = _VXLogEnableDriverLogging(strtoul(argv[2], nullptr, 10)) ? 1 : 0;
    VXLogUninit();
    return result;
}
