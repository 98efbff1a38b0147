// The process's crash callbacks: registered under the crash mutex, run once by the
// thread that handles a crash.
#include "access/libs/vxlog/vxLogService/Win32/vxCrashReporting.h"
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLogCrashState.h"
#include <csetjmp>

namespace {

// The compiler has no structured exception handling on this target: a first-chance
// handler takes a callback's exception on the running thread back to the runner.
LONG CALLBACK EscapeFromCallback(EXCEPTION_POINTERS* exception)
{
    if (g_crash.callbackThread != GetCurrentThreadId())
        return EXCEPTION_CONTINUE_SEARCH;
    // Informational codes are the system's own notices (debug output, thread names),
    // handled inside the call that raised them.
    if (!(exception->ExceptionRecord->ExceptionCode & 0x80000000u))
        return EXCEPTION_CONTINUE_SEARCH;
    g_crash.callbackThread = 0;
    longjmp(g_crash.callbackEscape, 1);
}

// Calls the slots in order until one raises an exception.
void CallSlots()
{
    void* handler = AddVectoredExceptionHandler(1, EscapeFromCallback);
    if (!handler)
        return;
    if (setjmp(g_crash.callbackEscape) == 0) {
        g_crash.callbackThread = GetCurrentThreadId();
        for (int i = 0; i < kVXLogCrashCallbackSlots; ++i) {
            VXLogCrashCallback callback = reinterpret_cast<VXLogCrashCallback>(
                InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&g_logCrash.callbacks[i]), nullptr, nullptr));
            if (callback)
                callback();
        }
        g_crash.callbackThread = 0;
    }
    RemoveVectoredExceptionHandler(handler);
}

} // namespace

void RunCrashCallbacks()
{
    HANDLE mutex = g_logCrash.mutex.get();
    if (!mutex)
        return;
    DWORD wait = WaitForSingleObject(mutex, 0);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED)
        return;
    CallSlots();
    ReleaseMutex(mutex);
}

int VXLogRegisterCrashCallback(VXLogCrashCallback callback)
{
    if (!g_logCrash.mutex)
        return -1;
    VXLogEnableMiniDump(nullptr);
    HANDLE mutex = g_logCrash.mutex.get();
    DWORD wait = mutex ? WaitForSingleObject(mutex, INFINITE) : WAIT_FAILED;
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED)
        return -2;
    int slot = 0;
    while (slot < kVXLogCrashCallbackSlots && g_logCrash.callbacks[slot] && g_logCrash.callbacks[slot] != callback)
        ++slot;
    if (slot == kVXLogCrashCallbackSlots || g_logCrash.callbacks[slot] == callback) {
        ReleaseMutex(mutex);
        return -3;
    }
    InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&g_logCrash.callbacks[slot]),
                               reinterpret_cast<void*>(callback));
    ReleaseMutex(mutex);
    return slot;
}
