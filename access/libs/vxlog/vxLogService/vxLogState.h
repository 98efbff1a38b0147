// Process-wide state of the logging front end: one struct, owned by the front end,
// read by log storage. Storage keeps its own state beside its code.
#pragma once
#include <windows.h>
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogSettings.h"

// Values of processState.
enum : LONG {
    VXLOG_PROCESS_NORMAL = 0,
    VXLOG_PROCESS_NO_SHARED_SETTINGS = 1,
    // 2, 3 and 5 are copied from the block's mode.
    VXLOG_PROCESS_STOPPED_FOR_GOOD = 6,
};

constexpr int kVXLogCrashCallbackSlots = 64;
typedef void (*VXLogCrashCallback)();

struct VXLogFrontState {
    // Identity, set at start (user, image, pid) or by VXLogSetModuleName; read by every line.
    char userName[260];
    char imageName[260];
    char moduleName[260];
    DWORD processId;
    volatile LONG cachedThreshold;          // refreshed from the block's level by every test
    VXLogOutputCallback outputCallback;

    // Start and stop.
    volatile LONG started;
    volatile LONG processState;
    bool serviceMode;                       // VXLogEnableServiceMode; never switched off
    bool privateMode;                       // VXLogInitWithFile
    bool sizeReadOnce;                      // service mode: "LogSizeInMB" read for an existing block
    char executablePath[260];               // taken once per process
    char privateLogPath[260];
    char crashDumpPath[260];
    char defaultPrivilegedLogPath[260];     // VXLogSetDefaultLogPath, or built from the folders

    // The shared settings block and its mutex.
    HANDLE blockMapping;
    VXLogSettings* block;                   // null when no block is mapped
    bool writable;
    bool globalNames;
    HANDLE settingsMutex;
    volatile LONG settingsMutexContested;   // a wait for settingsMutex ran out; cleared when taken
    HANDLE globalViewMapping;               // session-local names only
    VXLogSettings* globalView;
    bool globalViewWritable;

    // Crash reporting's objects, created or cleared by every start.
    HANDLE crashMutex;
    HANDLE crashEvent;
    VXLogCrashCallback crashCallbacks[kVXLogCrashCallbackSlots];

    // Known only to this process: the block in use is a heap block of VXLogInitWithFile.
    // The block's own mode field is writable by other processes and is not trusted for this.
    bool blockIsPrivate;
    // What AttachLogBuffer returned; storage owns and releases it (DetachLogBuffer).
    HANDLE logBufferMapping;
    void* logBufferView;

    // The per-executable "Level" found at the last start; informational only, so that
    // the shared level alone decides which lines are written.
    LONG processLevel;
    bool processLevelFound;

    // Settings monitor (service mode only).
    HKEY monitorKey;
    HANDLE monitorChangeEvent;
    HANDLE monitorStopEvent;
    HANDLE monitorThread;
    bool monitorStarted;

    // Set while one thread of the log call stops and starts the log after storage found
    // the log path unusable; the other threads leave the restart to it.
    volatile LONG restarting;
};

extern VXLogFrontState g_log;
