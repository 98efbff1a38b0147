// The front end's process-wide state and its defaults before any start.
#include "access/libs/vxlog/vxLogService/vxLogState.h"

VXLogFrontState g_log = {
    "Unknown_User",                     // userName
    "Unknown.exe",                      // imageName
    "Unknown_Module",                   // moduleName
    0,                                  // processId
    3,                                  // cachedThreshold
    nullptr,                            // outputCallback
    0,                                  // started
    VXLOG_PROCESS_NORMAL,               // processState
    false, false, false,                // serviceMode, privateMode, sizeReadOnce
    "",                                 // executablePath
    "",                                 // privateLogPath
    L"VorlaZarevu.dmp",                 // crashDumpPath
    "C:\\DefaultPrivShareLog.log",      // defaultPrivilegedLogPath
    {}, {}, {}, nullptr, false, true,   // blockMapping, blockView, privateBlock, block, writable, globalNames
    {},                                 // settingsMutex
    0,                                  // settingsMutexContested
    {},                                 // closedAfterUnlock
    {}, {}, nullptr, false,             // globalViewMapping, globalViewOwner, globalView, globalViewWritable
    false,                              // blockIsPrivate
    {}, {}, 0,                          // retiredViews, retiredPrivateBlocks, retiredCount
    0, false,                           // processLevel, processLevelFound
    0,                                  // restarting
    0,                                  // thresholdBeforeRestart
};
