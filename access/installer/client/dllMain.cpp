// DLL entry point: remembers our own module handle, which the installer service
// client needs to find vxIpc.dll beside us.
#include "access/installer/client/pluginState.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_plugin.ownModule = instance;
    return TRUE;
}
