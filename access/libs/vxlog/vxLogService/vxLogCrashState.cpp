/*
 * Defines the process-wide crash state, whose callback slots start out null.
 */
#include "access/libs/vxlog/vxLogService/vxLogCrashState.h"

VXLogCrashState g_logCrash;
