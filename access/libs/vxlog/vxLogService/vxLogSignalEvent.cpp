// The log signal event: created once per process in the namespace of the settings.
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "gbx1/Win32/include/gbx/gbxSddl.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include <sddl.h>

bool EnsureLogSignalEvent()
{
    if (g_logStore.logSignalEvent)
        return true;
    gbx::SddlAttributes sa(VXLOG_SIGNAL_EVENT_SDDL, true);
    if (!sa.valid())
        return false;
    g_logStore.logSignalEvent.reset(CreateEventA(
        sa.get(), TRUE, FALSE,
        g_log.globalNames ? VXLOG_SIGNAL_EVENT_GLOBAL_NAME : VXLOG_SIGNAL_EVENT_LOCAL_NAME));
    return true;
}
