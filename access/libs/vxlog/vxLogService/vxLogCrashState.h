// Process-wide state of crash reporting: its mutex, its event and the callbacks that a
// crash runs. Created or cleared by every start of the log, released by its stop.
#pragma once
#include <windows.h>
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"

constexpr int kVXLogCrashCallbackSlots = 64;
typedef void (*VXLogCrashCallback)();

struct VXLogCrashState {
    gbx::UniqueHandle mutex;
    gbx::UniqueHandle event;
    VXLogCrashCallback callbacks[kVXLogCrashCallbackSlots] = {};
};

extern VXLogCrashState g_logCrash;
