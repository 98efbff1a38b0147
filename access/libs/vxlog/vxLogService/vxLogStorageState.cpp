/*
 * Holds storage's own state and validates the front end's settings block by size and magic; the
 * writer test and the path copy both rely on that check.
 */
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"

VXLogStorageState g_logStore;
// Zeros at start: placed in the image's uninitialised data, not stored in the file.
__attribute__((section(".bss"))) VXLogOwnPathState g_logOwnPaths;

VXLogSettings* StorageSettings()
{
    VXLogSettings* s = g_log.block;
    if (!s || static_cast<DWORD>(s->size) != kVXLogSettingsSize ||
        static_cast<DWORD>(s->magic) != kVXLogSettingsMagic)
        return nullptr;
    return s;
}

bool IsSettingsWriter()
{
    // VXLogInitWithFile leaves writable false, so privateMode is what admits a private block.
    return StorageSettings() && (g_log.writable || g_log.privateMode);
}

void CopySettingsLogPath(char destination[MAX_PATH])
{
    VXLogSettings* s = StorageSettings();
    // Stays an empty string when no valid block is attached.
    destination[0] = 0;
    if (s)
        CopyPathText(destination, kLogPathSize, s->logFilePath, sizeof s->logFilePath);
}
