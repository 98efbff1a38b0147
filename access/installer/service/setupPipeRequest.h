// The fixed binary record sent to the legacy setup service over its named pipe.
#pragma once
#include <windows.h>
#include <stddef.h>
#include "access/installer/service/setupPipeReply.h"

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

static_assert(sizeof(SetupUserSession) == 268, "session record size");
static_assert(offsetof(SetupUserSession, desktopName) == 8, "session record layout");
static_assert(sizeof(SetupPipeRequest) == kSetupRequestLength, "request size");
static_assert(offsetof(SetupPipeRequest, length) == 0, "request layout");
static_assert(offsetof(SetupPipeRequest, type) == 4, "request layout");
static_assert(offsetof(SetupPipeRequest, body.texts.text1) == 8, "request layout");
static_assert(offsetof(SetupPipeRequest, body.probeText) == 8, "request layout");
static_assert(sizeof(SetupPipeRequest::body.probeText) == 520, "request layout");
static_assert(offsetof(SetupPipeRequest, body.texts.second.session) == 268, "request layout");
static_assert(offsetof(SetupPipeRequest, body.texts.second.text2) == 268, "request layout");
static_assert(sizeof(SetupPipeRequest::body.texts.second.text2) == 260, "request layout");
static_assert(offsetof(SetupPipeRequest, reserved) == 536, "request layout");
