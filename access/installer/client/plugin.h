// The six exports that an NSIS setup script calls as vxInstallerClient::<name>.
// Each pops the package path, runs one request and pushes its result as decimal text.
#pragma once
#include "access/installer/client/pluginState.h"

#define VX_NSIS_EXPORT(name, Char) \
    void __cdecl name(HWND parent, int stringSize, Char* variables, StackRecord** stackTop, void* extra)

extern "C" {
VX_NSIS_EXPORT(kp_VXSetupAdvertisePackage, char);
VX_NSIS_EXPORT(kp_VXSetupAdvertisePackageW, wchar_t);
VX_NSIS_EXPORT(kp_VXSetupUnadvertisePackage, char);
VX_NSIS_EXPORT(kp_VXSetupUnadvertisePackageW, wchar_t);
VX_NSIS_EXPORT(kp_VXSetupServiceInstallPackage, char);
VX_NSIS_EXPORT(kp_VXSetupServiceInstallPackageW, wchar_t);
}
