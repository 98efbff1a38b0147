// Process-wide state of log storage: the log file handle, the buffer mapping and its
// capacity, the log signal event and the default log path. Changed under the settings
// mutex, or while logging starts or stops.
#pragma once
#include <windows.h>
#include "access/libs/vxlog/vxLogService/vxLogBufferPlan.h"
#include "access/libs/vxlog/vxLogService/vxLogSettings.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"

constexpr int kOwnLogPathSlots = 8;

struct VXLogStorageState {
    gbx::UniqueFile logFile;                 // this process's handle to the shared log file
    LONG knownGeneration = 0;                // file generation when this process last opened it
    gbx::UniqueHandle bufferMapping;         // shared log buffer; null while detached
    gbx::UniqueView bufferView;
    DWORD bufferCapacity = kLogBufferDefaultCapacity;   // 0: direct mode
    // How much the buffer grew while this process last waited for the mutex: what others
    // will likely add before its next record, when it forecasts a flush.
    DWORD bufferGrowthWhileWaiting = 0;
    gbx::UniqueHandle logSignalEvent;        // created once, kept for the life of the process
    // The new file that another process started, opened before the wait for the mutex
    // (once per file generation), until the log call takes it under the mutex. Guarded
    // by its own lock: threads prepare without the settings mutex.
    SRWLOCK preopenedLock = SRWLOCK_INIT;
    gbx::UniqueFile preopenedFile;
    volatile LONG preopenedGeneration = 0;   // the block's generation before it was opened
    volatile LONG preopenedTried = 0;        // 1: an open for that generation was tried
    char defaultLogPath[MAX_PATH] = {};
    INIT_ONCE defaultLogPathOnce = INIT_ONCE_STATIC_INIT;
};

extern VXLogStorageState g_logStore;

// The log paths of this process's own making, beside the state above (kept apart only
// so that they start as zeros without taking room in the image).
struct VXLogOwnPathState {
    // The path of the file behind logFile, as this process checked and opened it: the
    // block's copy may have been changed by another user's process since.
    char openedLogPath[MAX_PATH];
    // The log paths this process derives itself (defaults, registry), gathered at every
    // start; a path read from the block is used only when it is one of them.
    char ownLogPaths[kOwnLogPathSlots][MAX_PATH];
    int ownLogPathCount;
    // The path of preopenedFile (see VXLogStorageState).
    char preopenedPath[MAX_PATH];
    // The log folder that this process last gave the low-integrity label: labelled once
    // per process and folder, and again whenever the process creates a folder of the path.
    char labelledFolder[MAX_PATH];
};

extern VXLogOwnPathState g_logOwnPaths;

// The shared settings as storage may use them: null when no block is mapped or the
// block does not carry the right size and magic.
VXLogSettings* StorageSettings();
// This process may change the block (mapped writable, or private settings).
bool IsSettingsWriter();
// The block's log file path, read as at most 259 bytes; empty without settings.
void CopySettingsLogPath(char destination[MAX_PATH]);
