#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"

VXLogStorageState g_logStore;
// Zeros at start: placed in the image's uninitialised data, not stored in the file.
__attribute__((section(".bss"))) VXLogOwnPathState g_logOwnPaths;

VXLogSettings* StorageSettings()
{
    VXLogSettings* s = g_log.block;
    return SettingsBlockUsable(s, sizeof *s) ? s : nullptr;
}

bool IsSettingsWriter()
{
    // VXLogInitWithFile leaves writable false, so privateMode is what admits a private block.
    return StorageSettings() && (g_log.writable || g_log.privateMode);
}

void CopySettingsLogPath(char destination[MAX_PATH])
{
    VXLogSettings* s = StorageSettings();
    destination[0] = 0;
    if (s)
        SettingsBlockLogPath(s, sizeof *s, destination, kLogPathSize);
}
