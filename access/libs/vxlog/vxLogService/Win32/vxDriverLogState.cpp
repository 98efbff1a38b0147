/*
 * Defines the one process-wide record of driver logging time limits, starting from its defaults.
 */
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogState.h"

VXDriverLogState g_driverLog;
