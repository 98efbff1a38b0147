// DLL entry point: remembers our own module handle, which the installer service
// client needs to find vxIpc.dll beside us.
#include "access/installer/client/pluginState.h"
#include <cstdlib>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_plugin.ownModule = instance;
    return TRUE;
}

// The C++ runtime's default terminate handler prints the exception's demangled type,
// and the demangler alone is about 46 KB of every installer that embeds us. Nobody
// reads the console of a setup: end the process the way terminate would anyway.
namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    abort();
}
} // namespace __gnu_cxx
