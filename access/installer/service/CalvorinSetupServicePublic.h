// Client of the legacy setup service behind "\\.\pipe\VorlaSetupService".
#pragma once
#include <windows.h>

// Installs a package and waits up to timeoutMs (1 selects the no-wait request).
// TRUE only when the service answered with result word 0.
BOOL VXSetupServiceInstallPackage(const wchar_t* packagePath, DWORD timeoutMs, DWORD* resultWord);
