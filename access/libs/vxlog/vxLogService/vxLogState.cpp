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
    "VorlaZarevu.dmp",                  // crashDumpPath
    "C:\\DefaultPrivShareLog.log",      // defaultPrivilegedLogPath
    nullptr, nullptr, false, true,      // blockMapping, block, writable, globalNames
    nullptr,                            // settingsMutex
    0,                                  // settingsMutexContested
    nullptr, nullptr, false,            // globalViewMapping, globalView, globalViewWritable
    nullptr, nullptr, {},               // crashMutex, crashEvent, crashCallbacks
    false,                              // blockIsPrivate
    nullptr, nullptr,                   // logBufferMapping, logBufferView
    0, false,                           // processLevel, processLevelFound
    nullptr, nullptr, nullptr, nullptr, false, // settings monitor
    0,                                  // restarting
};
