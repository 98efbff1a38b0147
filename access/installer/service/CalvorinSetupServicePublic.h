// Client of the legacy setup service behind "\\.\pipe\VorlaSetupService".
#pragma once
#include <windows.h>
#include "access/installer/service/setupPipeRequest.h"

// Installs a package and waits up to timeoutMs (1 selects the no-wait request).
// TRUE only when the service answered with result word 0.
BOOL VXSetupServiceInstallPackage(const wchar_t* packagePath, DWORD timeoutMs, DWORD* resultWord);
BOOL VXSetupServiceInstallPackageNoWait(const wchar_t* packagePath, DWORD* resultWord);
BOOL VXSetupServiceUninstallPackage(const wchar_t* productName, DWORD timeoutMs, DWORD* resultWord);
BOOL VXSetupServiceRegister(const wchar_t* productName, const wchar_t* secondText, DWORD timeoutMs, DWORD* resultWord);
// The presence probe.
BOOL VXSetupServiceRunning();

// The one transaction routine: builds the request of the type, enciphers it and sends
// it; on failure once more under the other key. The reply is left in the buffer and
// its length in *bytesRead.
BOOL VXSetupServiceInstallPackageRetry(DWORD type, const wchar_t* text1, const wchar_t* text2, DWORD timeoutMs,
                                       void* reply, DWORD replySize, DWORD* bytesRead);
BOOL VXSetupGetUserSession(SetupUserSession* session);
BOOL HandlePipeResultDWORD(DWORD bytesRead, DWORD resultWord);
