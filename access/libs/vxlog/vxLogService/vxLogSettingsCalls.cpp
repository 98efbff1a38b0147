/*
 * Defines the process-wide call table, which starts with the system function.
 */
#include "access/libs/vxlog/vxLogService/vxLogSettingsCalls.h"

LogSettingsCalls g_logSettingsCalls;
