// Reading the shared settings block. Every authenticated user's processes may write it,
// so each field is read as another user's input: the block counts only with the size and
// magic of an initialised one, a text is read within its field, a mode only as one that a
// block can hold. Bytes and a length in, no system call, so that it builds and is fuzzed
// natively as well.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint32_t kVXLogSettingsSize = 1092;
constexpr uint32_t kVXLogSettingsMagic = 0xD5106A91;

// The offsets of the fields read here (VXLogSettings checks its own against them).
namespace vxsettings {
constexpr size_t kSize = 0;
constexpr size_t kMagic = 4;
constexpr size_t kMode = 8;
constexpr size_t kSizeLimit = 28;
constexpr size_t kLogFilePath = 828;
constexpr size_t kPathField = 260;
constexpr uint32_t kModeFallbackFile = 2;
constexpr uint32_t kModeConfiguredFile = 3;
constexpr uint32_t kModePrivate = 5;
constexpr uint32_t kDefaultSizeLimit = 52428800;   // 50 MB
constexpr uint32_t kLeastSharedSizeLimit = 1048576;   // 1 MB, the least "LogSizeInMB" gives
} // namespace vxsettings

// One 32-bit field of a whole block, read once: another process may change it meanwhile.
inline uint32_t SettingsBlockField(const void* block, size_t length, size_t offset)
{
    uint32_t value = 0;
    if (block && length >= kVXLogSettingsSize)
        memcpy(&value, static_cast<const unsigned char*>(block) + offset, sizeof value);
    return value;
}

// `length` bytes at `block` hold a whole block that carries the size and magic of an
// initialised one.
inline bool SettingsBlockUsable(const void* block, size_t length)
{
    return SettingsBlockField(block, length, vxsettings::kSize) == kVXLogSettingsSize &&
           SettingsBlockField(block, length, vxsettings::kMagic) == kVXLogSettingsMagic;
}

// The block's log file path, read within its field: at most capacity - 1 and at most 259
// characters, terminated; its length. Empty when the block is not a whole one.
size_t SettingsBlockLogPath(const void* block, size_t length, char* destination, size_t capacity);

// The block's mode when it is one a block can hold (fallback file, configured file,
// private), else 0.
inline uint32_t SettingsBlockMode(const void* block, size_t length)
{
    uint32_t mode = SettingsBlockField(block, length, vxsettings::kMode);
    return mode == vxsettings::kModeFallbackFile || mode == vxsettings::kModeConfiguredFile ||
                   mode == vxsettings::kModePrivate
               ? mode
               : 0;
}

// The size limit in bytes: 0 (a damaged block) reads as the default, and in a shared
// block, which another user's process may have written, less than 1 MB as 1 MB.
inline uint32_t SettingsBlockSizeLimit(const void* block, size_t length, bool privateBlock)
{
    uint32_t limit = SettingsBlockField(block, length, vxsettings::kSizeLimit);
    if (limit == 0)
        return vxsettings::kDefaultSizeLimit;
    return limit < vxsettings::kLeastSharedSizeLimit && !privateBlock ? vxsettings::kLeastSharedSizeLimit : limit;
}
