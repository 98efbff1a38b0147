/*
 * Binds the export table to the real services: three installer-service fronts and one
 * setup-service pipe call.
 */
#include "access/installer/client/pluginServices.h"
#include "access/installer/client/vxInstallerClientDll.h"
#include "access/installer/service/CalvorinSetupServicePublic.h"

PluginServices g_pluginServices = {
    InstallPackageFront,
    AdvertisePackageFront,
    UnadvertisePackageFront,
    VXSetupServiceInstallPackage,
};
