// The log signal event: created once per process in the namespace of the settings.
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include <sddl.h>

bool EnsureLogSignalEvent()
{
    if (g_logStore.logSignalEvent)
        return true;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;OICI;GA;;;AU)", SDDL_REVISION_1,
                                                              &sd, nullptr)) {
        return false;
    }
    gbx::UniqueLocal descriptor(sd);
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, TRUE};
    g_logStore.logSignalEvent.reset(CreateEventA(
        &sa, TRUE, FALSE,
        g_log.globalNames ? VXLOG_SIGNAL_EVENT_GLOBAL_NAME : VXLOG_SIGNAL_EVENT_LOCAL_NAME));
    return true;
}
