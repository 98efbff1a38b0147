// The log signal event: created once per process in the namespace of the settings.
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "gbx1/Win32/include/gbx/gbxSddl.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include <sddl.h>

bool EnsureLogSignalEvent()
{
    if (g_logStore.logSignalEvent)
        return true;
    gbx::UniqueLocal descriptor;
    if (!gbx::DescriptorFromSddl("D:(A;OICI;GA;;;AU)", descriptor))
        return false;
    PSECURITY_DESCRIPTOR sd = descriptor.get();
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, TRUE};
    g_logStore.logSignalEvent.reset(CreateEventA(
        &sa, TRUE, FALSE,
        g_log.globalNames ? VXLOG_SIGNAL_EVENT_GLOBAL_NAME : VXLOG_SIGNAL_EVENT_LOCAL_NAME));
    return true;
}
