// The settings block that every process of the product on this machine maps and
// shares. Its offsets are a contract with every other process: never reorder.
#pragma once
#include <windows.h>
#include <cstddef>
#include "access/libs/vxlog/vxLogService/vxLogSettingsRead.h"

// Values of the mode field.
enum : DWORD {
    VXLOG_MODE_UNSET = 0,
    VXLOG_MODE_FALLBACK_FILE = 2,   // "NonPrivShareLog.log"
    VXLOG_MODE_CONFIGURED_FILE = 3,
    VXLOG_MODE_PRIVATE = 5,
};

// Values of the file state field.
enum : DWORD {
    VXLOG_FILE_NEVER_SET_UP = 0,
    VXLOG_FILE_READY = 1,
    VXLOG_FILE_CHANGING = 2,
};

#pragma pack(push, 4)
struct VXLogSettings {
    volatile LONG size;                  // 0
    volatile LONG magic;                 // 4
    volatile LONG mode;                  // 8
    volatile LONG fileState;             // 12
    DWORD reserved1;                     // 16
    volatile LONG lineCounter;           // 20
    volatile LONG lineCounterAtChange;   // 24
    volatile LONG sizeLimit;             // 28, bytes
    volatile LONG level;                 // 32
    volatile LONG levelChangeCount;      // 36
    DWORD creatorProcessId;              // 40
    char creatorImagePath[260];          // 44
    char reserved2[260];                 // 304
    char debugLogPath[260];              // 564
    DWORD driverLogs;                    // 824
    char logFilePath[260];               // 828
    volatile LONG fileGeneration;        // 1088
};
#pragma pack(pop)

static_assert(sizeof(VXLogSettings) == kVXLogSettingsSize, "settings block is 1092 bytes");
static_assert(offsetof(VXLogSettings, magic) == 4, "layout");
static_assert(offsetof(VXLogSettings, mode) == 8, "layout");
static_assert(offsetof(VXLogSettings, fileState) == 12, "layout");
static_assert(offsetof(VXLogSettings, lineCounter) == 20, "layout");
static_assert(offsetof(VXLogSettings, lineCounterAtChange) == 24, "layout");
static_assert(offsetof(VXLogSettings, sizeLimit) == 28, "layout");
static_assert(offsetof(VXLogSettings, level) == 32, "layout");
static_assert(offsetof(VXLogSettings, levelChangeCount) == 36, "layout");
static_assert(offsetof(VXLogSettings, creatorProcessId) == 40, "layout");
static_assert(offsetof(VXLogSettings, creatorImagePath) == 44, "layout");
static_assert(offsetof(VXLogSettings, reserved2) == 304, "layout");
static_assert(offsetof(VXLogSettings, debugLogPath) == 564, "layout");
static_assert(offsetof(VXLogSettings, driverLogs) == 824, "layout");
static_assert(offsetof(VXLogSettings, logFilePath) == 828, "layout");
static_assert(offsetof(VXLogSettings, fileGeneration) == 1088, "layout");
// What the block's reader reads.
static_assert(offsetof(VXLogSettings, size) == vxsettings::kSize && offsetof(VXLogSettings, magic) == vxsettings::kMagic &&
                  offsetof(VXLogSettings, mode) == vxsettings::kMode &&
                  offsetof(VXLogSettings, sizeLimit) == vxsettings::kSizeLimit &&
                  offsetof(VXLogSettings, logFilePath) == vxsettings::kLogFilePath &&
                  sizeof(VXLogSettings::logFilePath) == vxsettings::kPathField,
              "reader's layout");
static_assert(VXLOG_MODE_FALLBACK_FILE == vxsettings::kModeFallbackFile &&
                  VXLOG_MODE_CONFIGURED_FILE == vxsettings::kModeConfiguredFile &&
                  VXLOG_MODE_PRIVATE == vxsettings::kModePrivate,
              "modes");
