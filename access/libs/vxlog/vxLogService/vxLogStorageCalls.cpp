/*
 * Defines the process's one call table, preset to the real Windows functions.
 */
#include "access/libs/vxlog/vxLogService/vxLogStorageCalls.h"

LogStorageCalls g_logStorageCalls;
