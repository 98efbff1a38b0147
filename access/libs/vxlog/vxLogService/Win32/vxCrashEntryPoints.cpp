// The forwarders of crash reporting.
#include "access/libs/vxlog/include/vxlog/vxLogCrash.h"

// Hands each call straight to its operation, adding no checks, state or locking, so arguments such
// as a null name arrive there as given.
int VXLog_EnableMiniDump(const char* name)
{
    return VXLogEnableMiniDump(name);
}

int VXLog_EnableVorlaMiniDump()
{
    return _VXLogEnableVorlaMiniDump();
}

int VXLog_RegisterCrashCallback(VXLogCrashCallback callback)
{
    return VXLogRegisterCrashCallback(callback);
}

int VXLog_RemoveCrashFilter()
{
    return VXLogRemoveCrashFilter();
}

int VXLog_GetDumpPath(char* buffer, size_t size)
{
    return VXLogGetDumpPath(buffer, size);
}
