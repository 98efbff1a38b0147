/*
 * Starts out with the real system calls as member defaults.
 */
#include "access/libs/vxlog/vxLogService/vxZidadeCalls.h"

ZidadeFileCalls g_zidadeCalls;
