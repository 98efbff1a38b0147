/*
 * Fills the session record with the caller's session id and the joined names of its window station
 * and desktop, as 8-bit text. On systems before version 6 it succeeds without touching the record,
 * so the caller has to zero it beforehand. The names are all fetched before the record is written.
 */
#include "access/installer/service/CalvorinSetupServicePublic.h"
#include "gbx1/Win32/include/gbx/gbxText.h"
#include "access/installer/service/setupServiceCalls.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include <string.h>

namespace {

const char kComponent[] = "CalvorinSetupService::VXSetupGetUserSession";

// Appends text, keeping at most capacity - 1 characters in total.
size_t Append(char* destination, size_t used, size_t capacity, const char* text)
{
    while (*text && used + 1 < capacity)
        destination[used++] = *text++;
    destination[used] = 0;
    return used;
}

bool ObjectName(HANDLE object, char (&name)[260])
{
    memset(name, 0, sizeof(name));
    DWORD needed = 0;
    // One byte less than the array is offered, so the last byte remains free for the terminator.
    if (!g_setupServiceCalls.getUserObjectInformationA(object, UOI_NAME, name, sizeof(name) - 1, &needed))
        return false;
    name[sizeof(name) - 1] = 0;
    return true;
}

} // namespace

BOOL VXSetupGetUserSession(SetupUserSession* session)
{
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    // A failed version query counts as version 0 and so takes the early successful return below.
    if (!g_setupServiceCalls.getVersionExW(&version))
        version.dwMajorVersion = 0;
    if (version.dwMajorVersion < 6) {
        VXLOG_LINE(VXLOG_INFO, kComponent, "not vista");
        return TRUE;
    }
    if (!session)
        VXLOG_FAIL(FALSE, VXLOG_ERROR, kComponent, "session is nulld");

    DWORD sessionId = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &sessionId);

    // This handle and the thread's desktop handle below are borrowed from the system and must not
    // be closed here.
    HWINSTA station = g_setupServiceCalls.getProcessWindowStation();
    if (!station)
        VXLOG_FAIL(FALSE, VXLOG_ERROR, kComponent, "GetProcessWindowStation() %d", static_cast<int>(GetLastError()));
    char stationName[260];
    if (!ObjectName(station, stationName))
        VXLOG_FAIL(FALSE, VXLOG_ERROR, kComponent, "GetUserObjectInformation() %d", static_cast<int>(GetLastError()));
    HDESK desktop = g_setupServiceCalls.getThreadDesktop(GetCurrentThreadId());
    if (!desktop)
        VXLOG_FAIL(FALSE, VXLOG_ERROR, kComponent, "GetThreadDesktop() %d", static_cast<int>(GetLastError()));
    char desktopName[260];
    if (!ObjectName(desktop, desktopName))
        VXLOG_FAIL(FALSE, VXLOG_ERROR, kComponent, "GetUserObjectInformation() %d", static_cast<int>(GetLastError()));

    // "%d" of the id, written by hand to keep the C runtime's formatter out.
    char digits[12] = {};
    gbx::FormatDecimal(digits, static_cast<int>(sessionId));
    // Clears the whole record, so the bytes behind each terminator are zero rather than leftovers
    // when it travels inside a request.
    memset(session, 0, sizeof(*session));
    Append(session->sessionId, 0, sizeof(session->sessionId), digits);
    // Append returns the terminator's index, where the next piece begins. For "WinSta0" that is 7,
    // so the backslash goes to index 7 and the desktop name starts at 8.
    size_t used = Append(session->desktopName, 0, sizeof(session->desktopName), stationName);
    used = Append(session->desktopName, used, sizeof(session->desktopName), "\\");
    Append(session->desktopName, used, sizeof(session->desktopName), desktopName);

    VXLOG_LINE(VXLOG_INFO, kComponent, "session->sessionId: %s, session->desktopName %s",
               session->sessionId, session->desktopName);
    return TRUE;
}
