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
    if (!g_setupServiceCalls.getVersionExW(&version))
        version.dwMajorVersion = 0;
    if (version.dwMajorVersion < 6) {
        VXLogWrite(VXLOG_INFO, __FILE__, __LINE__, kComponent, 0, "not vista");
        return TRUE;
    }
    if (!session) {
        VXLogWrite(VXLOG_ERROR, __FILE__, __LINE__, kComponent, 0, "session is nulld");
        return FALSE;
    }

    DWORD sessionId = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &sessionId);

    HWINSTA station = g_setupServiceCalls.getProcessWindowStation();
    if (!station) {
        VXLogWrite(VXLOG_ERROR, __FILE__, __LINE__, kComponent, 0, "GetProcessWindowStation() %d", static_cast<int>(GetLastError()));
        return FALSE;
    }
    char stationName[260];
    if (!ObjectName(station, stationName)) {
        VXLogWrite(VXLOG_ERROR, __FILE__, __LINE__, kComponent, 0, "GetUserObjectInformation() %d", static_cast<int>(GetLastError()));
        return FALSE;
    }
    HDESK desktop = g_setupServiceCalls.getThreadDesktop(GetCurrentThreadId());
    if (!desktop) {
        VXLogWrite(VXLOG_ERROR, __FILE__, __LINE__, kComponent, 0, "GetThreadDesktop() %d", static_cast<int>(GetLastError()));
        return FALSE;
    }
    char desktopName[260];
    if (!ObjectName(desktop, desktopName)) {
        VXLogWrite(VXLOG_ERROR, __FILE__, __LINE__, kComponent, 0, "GetUserObjectInformation() %d", static_cast<int>(GetLastError()));
        return FALSE;
    }

    // "%d" of the id, written by hand to keep the C runtime's formatter out.
    char digits[12] = {};
    gbx::FormatDecimal(digits, static_cast<int>(sessionId));
    memset(session, 0, sizeof(*session));
    Append(session->sessionId, 0, sizeof(session->sessionId), digits);
    size_t used = Append(session->desktopName, 0, sizeof(session->desktopName), stationName);
    used = Append(session->desktopName, used, sizeof(session->desktopName), "\\");
    Append(session->desktopName, used, sizeof(session->desktopName), desktopName);

    VXLogWrite(VXLOG_INFO, __FILE__, __LINE__, kComponent, 0, "session->sessionId: %s, session->desktopName %s",
               session->sessionId, session->desktopName);
    return TRUE;
}
