/*
 * Builds the fixed-size request record, enciphers it and exchanges it with the setup service in at
 * most two attempts. The first attempt derives the key from the compatibility version, the second
 * from the true one, so a service that accepts either key can be reached. Each attempt builds the
 * record anew, because enciphering overwrites it in place. The reply is handed back just as the
 * pipe delivered it.
 */
#include "access/installer/service/CalvorinSetupServicePublic.h"
#include "access/installer/service/setupMessageKey.h"
#include "access/installer/service/setupPipeTransaction.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include <string.h>
#include <wchar.h>

namespace {

const char kComponent[] = "CalvorinSetupService::VXSetupServiceInstallPackageRetry()";

// Copies the text with its terminator; an absent text stays empty. A text that does not
// fit is refused, never cut: a cut path names another file.
bool CopyText(WCHAR* destination, size_t capacity, const wchar_t* text)
{
    // The loop leaves one unit for the terminator. With a capacity of 130 it stops at n = 129 at
    // the latest: a text of 129 characters has its terminator there and passes, while one of 130
    // still has a character there and is refused.
    size_t n = 0;
    for (; text && n + 1 < capacity && text[n]; ++n)
        destination[n] = text[n];
    destination[n] = 0;
    if (text && text[n]) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

bool BuildRequest(SetupPipeRequest& request, DWORD type, const wchar_t* text1, const wchar_t* text2)
{
    memset(&request, 0, sizeof(request));
    request.length = kSetupRequestLength;
    request.type = type;
    switch (type) {
    case kSetupRequestInstall:
        // An unknown session does not stop an install: the request then goes out with the session
        // bytes zero.
        if (!VXSetupGetUserSession(&request.body.texts.second.session)) {
            VXLOG_LINE(VXLOG_ERROR, kComponent, "VXSetupGetUserSession failed");
            memset(&request.body.texts.second.session, 0, sizeof(SetupUserSession));
        }
        return CopyText(request.body.texts.text1, kSetupTextUnits, text1);
    case kSetupRequestUninstall:
    case kSetupRequestInstallNoWait:
        return CopyText(request.body.texts.text1, kSetupTextUnits, text1);
    case kSetupRequestProbe:
        // The field's size bounds even the whole-text copy of the probe.
        return CopyText(request.body.probeText, kSetupProbeUnits, text1);
    // The second text occupies the same bytes as the session record, so a request carries one or
    // the other, as its type decides.
    case kSetupRequestRegister:
        return CopyText(request.body.texts.text1, kSetupTextUnits, text1) &&
               CopyText(request.body.texts.second.text2, kSetupTextUnits, text2);
    default:
        return false;
    }
}

} // namespace

BOOL VXSetupServiceInstallPackageRetry(DWORD type, const wchar_t* text1, const wchar_t* text2, DWORD timeoutMs,
                                       void* reply, DWORD replySize, DWORD* bytesRead)
{
    DWORD ignored = 0;
    if (!bytesRead)
        bytesRead = &ignored;
    if (!reply)
        replySize = 0;

    DWORD error = ERROR_SUCCESS;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (reply)
            memset(reply, 0, replySize);
        SetupPipeRequest request;
        // A refused text would be refused again, so this ends the call before the pipe is opened.
        if (!BuildRequest(request, type, text1, text2))
            return FALSE;

        Rc4State cipher;
        DeriveMessageKey(&cipher, SetupKeyWord(),
                         attempt == 1 ? kMessageKeyCompatibleVersion : kMessageKeyTrueVersion);
        Rc4Crypt(&cipher, reinterpret_cast<BYTE*>(&request) + kSetupProtectedOffset, kSetupProtectedLength);
        SecureZeroMemory(&cipher, sizeof(cipher));

        if (SetupPipeTransact(SETUP_SERVICE_PIPE_NAME, &request, sizeof(request), reply, replySize, bytesRead, timeoutMs))
            return TRUE;
        // Saved at once because the next attempt's calls may overwrite it; after two failures the
        // caller sees the second one's error. Each attempt has its own wait of up to timeoutMs.
        error = GetLastError();
    }
    SetLastError(error);
    return FALSE;
}
