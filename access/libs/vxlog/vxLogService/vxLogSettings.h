// The settings block that every process of the product on this machine maps and
// shares. Its offsets are a contract with every other process: never reorder.
#pragma once
#include <windows.h>
#include <cstddef>
#include "access/libs/vxlog/vxLogService/vxLogSettingsRead.h"
#include "gbx1/Win32/include/gbx/gbxSharedLayout.h"

// Values of the mode field.
enum : DWORD {
    // A new mapping's memory is all zeros, so a block whose mode nobody has written reads as
    // unset. SettingsBlockMode returns the same 0 for a number that is none of the three below.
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
// Fields have fixed widths and the texts lie inside the block, since a pointer would mean nothing
// in another process. The numbers that change are volatile LONG so that the Interlocked calls take
// them directly.
struct VXLogSettings {
    volatile LONG size;                  // 0
    volatile LONG magic;                 // 4
    volatile LONG mode;                  // 8
    volatile LONG fileState;             // 12
    DWORD reserved1;                     // 16
    volatile LONG lineCounter;           // 20
    volatile LONG lineCounterAtChange;   // 24
    // Signed here but a full 32-bit count: the largest value VXLogSetLogSize stores, 4095 MB or
    // 4293918720, is negative as a LONG. Read it as unsigned, as SettingsBlockSizeLimit does.
    volatile LONG sizeLimit;             // 28, bytes
    volatile LONG level;                 // 32
    volatile LONG levelChangeCount;      // 36
    DWORD creatorProcessId;              // 40
    char creatorImagePath[260];          // 44
    char reserved2[260];                 // 304
    char debugLogPath[260];              // 564
    DWORD driverLogs;                    // 824
    // Any process that may write the block can leave this without a terminator, so read it through
    // SettingsBlockLogPath and not as a plain C string.
    char logFilePath[260];               // 828
    // The last field: 1088 + 4 gives the 1092 bytes of kVXLogSettingsSize, which an initialised
    // block also carries in its size field.
    volatile LONG fileGeneration;        // 1088
};
#pragma pack(pop)

// The layout every process of either bitness maps.
GBX_SHARED_LAYOUT(VXLogSettings, kVXLogSettingsSize);
GBX_SHARED_FIELD(VXLogSettings, size, 0, 4);
GBX_SHARED_FIELD(VXLogSettings, magic, 4, 4);
GBX_SHARED_FIELD(VXLogSettings, mode, 8, 4);
GBX_SHARED_FIELD(VXLogSettings, fileState, 12, 4);
GBX_SHARED_FIELD(VXLogSettings, reserved1, 16, 4);
GBX_SHARED_FIELD(VXLogSettings, lineCounter, 20, 4);
GBX_SHARED_FIELD(VXLogSettings, lineCounterAtChange, 24, 4);
GBX_SHARED_FIELD(VXLogSettings, sizeLimit, 28, 4);
GBX_SHARED_FIELD(VXLogSettings, level, 32, 4);
GBX_SHARED_FIELD(VXLogSettings, levelChangeCount, 36, 4);
GBX_SHARED_FIELD(VXLogSettings, creatorProcessId, 40, 4);
GBX_SHARED_FIELD(VXLogSettings, creatorImagePath, 44, 260);
GBX_SHARED_FIELD(VXLogSettings, reserved2, 304, 260);
GBX_SHARED_FIELD(VXLogSettings, debugLogPath, 564, 260);
GBX_SHARED_FIELD(VXLogSettings, driverLogs, 824, 4);
GBX_SHARED_FIELD(VXLogSettings, logFilePath, 828, 260);
GBX_SHARED_FIELD(VXLogSettings, fileGeneration, 1088, 4);
// What the block's reader reads.
static_assert(offsetof(VXLogSettings, size) == vxsettings::kSize && offsetof(VXLogSettings, magic) == vxsettings::kMagic &&
                  offsetof(VXLogSettings, mode) == vxsettings::kMode &&
                  offsetof(VXLogSettings, sizeLimit) == vxsettings::kSizeLimit &&
                  offsetof(VXLogSettings, logFilePath) == vxsettings::kLogFilePath &&
                  sizeof(VXLogSettings::logFilePath) == vxsettings::kPathField,
              "reader's layout");
// The reader has its own copies of these numbers so that it builds without the Windows headers;
// changing one side alone stops the build here.
static_assert(VXLOG_MODE_FALLBACK_FILE == vxsettings::kModeFallbackFile &&
                  VXLOG_MODE_CONFIGURED_FILE == vxsettings::kModeConfiguredFile &&
                  VXLOG_MODE_PRIVATE == vxsettings::kModePrivate,
              "modes");
