/*
 * Defines the shared log pointer, which callers must test for null.
 */
#include "gbx1/Win32/include/gbx/gbxLogHook.h"

namespace gbx {
LogWriteFn g_logWrite = nullptr;
}
