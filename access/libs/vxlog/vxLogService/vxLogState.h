// Process-wide state of the logging front end: one struct, owned by the front end,
// read by log storage. Storage keeps its own state beside its code.
#pragma once
#include <windows.h>
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogSettings.h"
#include "gbx1/Win32/include/gbx/gbxPath.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"

// Values of processState.
enum : LONG {
    VXLOG_PROCESS_NORMAL = 0,
    VXLOG_PROCESS_NO_SHARED_SETTINGS = 1,
    // 2, 3 and 5 are copied from the block's mode.
    VXLOG_PROCESS_STOPPED_FOR_GOOD = 6,
};

struct VXLogFrontState {
    // Identity, set at start (user, image, pid) or by VXLogSetModuleName; read by every line.
    char userName[gbx::kPathUnits];
    char imageName[gbx::kPathUnits];
    char moduleName[gbx::kPathUnits];
    DWORD processId;
    volatile LONG cachedThreshold;          // refreshed from the block's level by every test
    VXLogOutputCallback outputCallback;

    // Start and stop.
    volatile LONG started;
    volatile LONG processState;
    bool serviceMode;                       // VXLogEnableServiceMode; never switched off
    bool privateMode;                       // VXLogInitWithFile
    bool sizeReadOnce;                      // service mode: "LogSizeInMB" read for an existing block
    char executablePath[gbx::kPathUnits];               // taken once per process
    char privateLogPath[gbx::kPathUnits];
    wchar_t crashDumpPath[gbx::kPathUnits];             // in UTF-16, as the executable's own path
    char defaultPrivilegedLogPath[gbx::kPathUnits];     // VXLogSetDefaultLogPath, or built from the folders

    // The shared settings block and its mutex. `block` is what every reader uses: the
    // view that blockView or privateBlock owns.
    gbx::UniqueHandle blockMapping;
    gbx::UniqueView blockView;
    gbx::UniqueHeapBlock privateBlock;      // VXLogInitWithFile
    VXLogSettings* block;                   // null when no block is mapped
    bool writable;
    bool globalNames;
    gbx::UniqueHandle settingsMutex;
    volatile LONG settingsMutexContested;   // a wait for settingsMutex ran out; cleared when taken
    // A file already marked for deletion whose last handle closes after the mutex is
    // released (CloseAfterUnlock); touched only with the mutex held.
    gbx::UniqueFile closedAfterUnlock;
    // Session-local names only: the global block, published once in globalView for
    // readers without the mutex, owned by globalViewOwner until stop.
    gbx::UniqueHandle globalViewMapping;
    gbx::UniqueView globalViewOwner;
    VXLogSettings* globalView;
    bool globalViewWritable;

    // Known only to this process: the block in use is a heap block of VXLogInitWithFile.
    // The block's own mode field is writable by other processes and is not trusted for this.
    bool blockIsPrivate;

    // Blocks that a restart after an unusable path replaced: a level test reads the block
    // without the mutex and may still be reading one, so they stay mapped (or allocated)
    // until the final stop; with more, the oldest goes first.
    gbx::UniqueView retiredViews[4];
    gbx::UniqueHeapBlock retiredPrivateBlocks[4];
    unsigned retiredCount;

    // The per-executable "Level" found at the last start; informational only, so that
    // the shared level alone decides which lines are written.
    LONG processLevel;
    bool processLevelFound;

    // Set while one thread of the log call stops and starts the log after storage found
    // the log path unusable; the other threads leave the restart to it.
    volatile LONG restarting;
    // The threshold this process had when a restart began: the block that the restart
    // builds takes it, whatever other threads' level tests read from the cleared block.
    LONG thresholdBeforeRestart;
};

extern VXLogFrontState g_log;
