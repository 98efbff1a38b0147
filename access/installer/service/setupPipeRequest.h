// The fixed binary record sent to the legacy setup service over its named pipe.
#pragma once
#include <windows.h>
#include <stddef.h>
#include "access/installer/service/setupPipeReply.h"
#include "gbx1/Win32/include/gbx/gbxSharedLayout.h"

#define SETUP_SERVICE_PIPE_NAME L"\\\\.\\pipe\\VorlaSetupService"

enum : DWORD {
    kSetupRequestInstall = 1,
    kSetupRequestUnsupported = 2,  // never sent
    kSetupRequestUninstall = 3,
    kSetupRequestProbe = 4,
    kSetupRequestRegister = 5,
    kSetupRequestInstallNoWait = 6,
};

constexpr DWORD kSetupRequestLength = 796;
constexpr DWORD kSetupTextUnits = 130;    // a text field holds at most 129 characters
constexpr DWORD kSetupProbeUnits = 260;
// Everything after the length field is enciphered.
constexpr DWORD kSetupProtectedOffset = 4;
constexpr DWORD kSetupProtectedLength = kSetupRequestLength - kSetupProtectedOffset;

#define SETUP_PROBE_TEXT L"" SETUP_PROBE_ANSWER

// The caller's session, 8-bit text.
struct SetupUserSession {
    char sessionId[8];      // "%d" of the Terminal Services session id
    char desktopName[260];  // "<window station>\<desktop>"
};

struct SetupPipeRequest {
    DWORD length;  // always 796, in clear
    DWORD type;
    union {
        struct {
            WCHAR text1[kSetupTextUnits];
            union {
                SetupUserSession session;  // install (type 1)
                WCHAR text2[kSetupTextUnits];  // register (type 5)
            } second;
        } texts;
        WCHAR probeText[kSetupProbeUnits];  // probe (type 4)
    } body;
    BYTE reserved[260];  // always zero
};

// Both the client and the service may be of either bitness.
GBX_SHARED_LAYOUT(SetupUserSession, 268);
GBX_SHARED_FIELD(SetupUserSession, sessionId, 0, 8);
GBX_SHARED_FIELD(SetupUserSession, desktopName, 8, 260);
GBX_SHARED_LAYOUT(SetupPipeRequest, kSetupRequestLength);
GBX_SHARED_FIELD(SetupPipeRequest, length, 0, 4);
GBX_SHARED_FIELD(SetupPipeRequest, type, 4, 4);
GBX_SHARED_RECORD_FIELD(SetupPipeRequest, body, 8, 528);
GBX_SHARED_FIELD(SetupPipeRequest, body.texts.text1, 8, 260);
GBX_SHARED_FIELD(SetupPipeRequest, body.probeText, 8, 520);
GBX_SHARED_RECORD_FIELD(SetupPipeRequest, body.texts.second.session, 268, 268);
GBX_SHARED_FIELD(SetupPipeRequest, body.texts.second.text2, 268, 260);
GBX_SHARED_FIELD(SetupPipeRequest, reserved, 536, 260);
