// A library that one variant of the vxIpc.dll double imports, so that a test can see
// where the loader found a dependency of vxIpc.dll. The decoy has the same name and
// lives elsewhere (for example in the current folder of the test).
#include <windows.h>

extern "C" __declspec(dllexport) int VxIpcPartOrigin()
{
#ifdef VXIPC_PART_DECOY
    return 2;
#else
    return 1;
#endif
}
