#include "access/installer/service/CalvorinSetupServicePublic.h"
#include "access/installer/service/setupPipeReply.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/gbxTextConversion.h"

namespace {

const char kInstall[] = "CalvorinSetupService::VXSetupServiceInstallPackage()";
const char kInstallNoWait[] = "CalvorinSetupService::VXSetupServiceInstallPackageNoWait()";
const char kUninstall[] = "CalvorinSetupService::VXSetupServiceUninstallPackage";
const char kRegister[] = "CalvorinSetupService::VXSetupServiceRegister";
const char kRunning[] = "CalvorinSetupService::VXSetupServiceRunning";
const char kHandleResult[] = "CalvorinSetupService::HandlePipeResultDWORD()";

constexpr DWORD kProbeTimeoutMs = 10000;
constexpr DWORD kProbeReplyBytes = 64;

} // namespace

BOOL HandlePipeResultDWORD(DWORD bytesRead, DWORD resultWord)
{
    uint32_t word = 0;
    SetupReply reply = ReadSetupResultWord(&resultWord, bytesRead, &word);
    if (reply == SetupReply::TooShort)
        VXLOG_FAIL(FALSE, VXLOG_ERROR, kHandleResult, "Result buffer too small");
    if (reply == SetupReply::ServiceError)
        VXLOG_FAIL(FALSE, VXLOG_ERROR, kHandleResult, "Service reported error %d", static_cast<int>(word));
    VXLOG_LINE(VXLOG_INFO, kHandleResult, "Install successful; Returning TRUE");
    return TRUE;
}

BOOL VXSetupServiceInstallPackage(const wchar_t* packagePath, DWORD timeoutMs, DWORD* resultWord)
{
    DWORD ownWord = 0;
    if (!resultWord)
        resultWord = &ownWord;
    VXLOG_LINE(VXLOG_INFO, kInstall, "Installing:  %s", gbx::WideToAnsiShown(packagePath).c_str());

    DWORD type = kSetupRequestInstall;
    if (timeoutMs == NMPWAIT_NOWAIT) {
        VXLOG_LINE(VXLOG_INFO, kInstall, "Switching to NoWait mode");
        type = kSetupRequestInstallNoWait;
    }
    DWORD bytesRead = 0;
    if (!VXSetupServiceInstallPackageRetry(type, packagePath, nullptr, timeoutMs, resultWord, sizeof(DWORD), &bytesRead))
        VXLOG_FAIL(FALSE, VXLOG_ERROR, kInstall, "CallNamedPipe() failed; %d", static_cast<int>(GetLastError()));
    return HandlePipeResultDWORD(bytesRead, *resultWord);
}

BOOL VXSetupServiceInstallPackageNoWait(const wchar_t* packagePath, DWORD* resultWord)
{
    VXLOG_LINE(VXLOG_INFO, kInstallNoWait, "Installing:  %s", gbx::WideToAnsiShown(packagePath).c_str());
    return VXSetupServiceInstallPackage(packagePath, NMPWAIT_NOWAIT, resultWord);
}

BOOL VXSetupServiceUninstallPackage(const wchar_t* productName, DWORD timeoutMs, DWORD* resultWord)
{
    DWORD ownWord = 0;
    if (!resultWord)
        resultWord = &ownWord;
    VXLOG_LINE(VXLOG_INFO, kUninstall, "Uninstalling Product:  %s", gbx::WideToAnsiShown(productName).c_str());

    DWORD bytesRead = 0;
    if (!VXSetupServiceInstallPackageRetry(kSetupRequestUninstall, productName, nullptr, timeoutMs, resultWord,
                                           sizeof(DWORD), &bytesRead)) {
        *resultWord = GetLastError();
        VXLOG_LINE(VXLOG_ERROR, kUninstall, "CallNamedPipe() %d", static_cast<int>(*resultWord));
        return FALSE;
    }
    return HandlePipeResultDWORD(bytesRead, *resultWord);
}

BOOL VXSetupServiceRegister(const wchar_t* productName, const wchar_t* secondText, DWORD timeoutMs, DWORD* resultWord)
{
    DWORD ownWord = 0;
    if (!resultWord)
        resultWord = &ownWord;
    VXLOG_LINE(VXLOG_INFO, kRegister, "Register: %s", gbx::WideToAnsiShown(productName).c_str());

    if (!productName) {
        *resultWord = ERROR_FILE_NOT_FOUND;
        VXLOG_LINE(VXLOG_ERROR, kRegister, "Invalid ProductName; Returning FALSE (ERROR_FILE_NOT_FOUND)");
        return FALSE;
    }
    DWORD bytesRead = 0;
    if (!VXSetupServiceInstallPackageRetry(kSetupRequestRegister, productName, secondText, timeoutMs, resultWord,
                                           sizeof(DWORD), &bytesRead)) {
        *resultWord = GetLastError();
        VXLOG_LINE(VXLOG_ERROR, kRegister, "CallNamedPipe() failed; %d", static_cast<int>(*resultWord));
        return FALSE;
    }
    return HandlePipeResultDWORD(bytesRead, *resultWord);
}

BOOL VXSetupServiceRunning()
{
    WCHAR reply[kProbeReplyBytes / sizeof(WCHAR)];
    DWORD bytesRead = 0;
    if (!VXSetupServiceInstallPackageRetry(kSetupRequestProbe, SETUP_PROBE_TEXT, nullptr, kProbeTimeoutMs, reply,
                                           sizeof(reply), &bytesRead))
        VXLOG_FAIL(FALSE, VXLOG_ERROR, kRunning, "CallNamedPipe() failed;  %d", static_cast<int>(GetLastError()));
    // The reply was zero-filled, so a 12-character answer is terminated.
    if (IsSetupProbeAnswer(reply, sizeof reply))
        return TRUE;
    VXLOG_LINE(VXLOG_ERROR, kRunning, "Unknown response for are you there");
    return FALSE;
}
