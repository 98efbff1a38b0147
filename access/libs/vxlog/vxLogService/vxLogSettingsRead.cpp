/*
 * Copies the log file path out of the block's raw bytes, ending the destination first so that a
 * missing or short block leaves empty text.
 */
#include "access/libs/vxlog/vxLogService/vxLogSettingsRead.h"
#include "gbx1/Win32/include/gbx/gbxText.h"

size_t SettingsBlockLogPath(const void* block, size_t length, char* destination, size_t capacity)
{
    if (!destination || capacity == 0)
        return 0;
    destination[0] = 0;
    if (!block || length < kVXLogSettingsSize)
        return 0;
    const char* field = static_cast<const char*>(block) + vxsettings::kLogFilePath;
    return gbx::CopyBounded(destination, capacity, field, vxsettings::kPathField - 1);
}
