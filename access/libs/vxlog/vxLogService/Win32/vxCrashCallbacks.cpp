// The process's crash callbacks: registered under the crash mutex, run once by the
// thread that handles a crash.
#include "access/libs/vxlog/vxLogService/Win32/vxCrashReporting.h"
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLogCrashState.h"
#include <intrin.h>
#include <csetjmp>
#include <excpt.h>

#ifdef _WIN64
namespace {
bool IsNotice(const EXCEPTION_RECORD* record);
}
// x64 handling is table-based: the scope of __try1 names VXLogCrashCallbackFilter, which the system
// asks about an exception that the callback's own handlers left; EXECUTE_HANDLER
// unwinds to __except1. One thread runs the callbacks (the crash's), so one flag serves.
static volatile LONG g_callbackRaised;

extern "C" LONG VXLogCrashCallbackFilter(EXCEPTION_POINTERS* pointers)
{
    if (IsNotice(pointers->ExceptionRecord))
        return EXCEPTION_CONTINUE_EXECUTION;
    InterlockedExchange(&g_callbackRaised, 1);
    return EXCEPTION_EXECUTE_HANDLER;
}

#endif

namespace {

#ifndef _WIN64
// The compiler has no structured exception handling on this target, so each callback is
// called inside a frame handler of our own, registered on the thread's handler chain
// (fs:[0]) for the call. The system offers it only what the callback's own handlers
// (its frames, or a library it calls, such as IsBadReadPtr) left unhandled: an exception
// that the callback handles itself does not end the run. The images have no SafeSEH
// table, which would have to list the handler.
struct CallbackFrame {
    EXCEPTION_REGISTRATION_RECORD registration;   // first: the system hands us its address
    jmp_buf escape;
};
#endif

// Informational and success codes are the system's notices (debug output, thread
// names), which a debugger takes and continues: one that nothing else handled is
// dismissed, and the callback goes on.
bool IsNotice(const EXCEPTION_RECORD* record)
{
    return !(record->ExceptionCode & 0x80000000u) && !(record->ExceptionFlags & EXCEPTION_NONCONTINUABLE);
}

#ifndef _WIN64
EXCEPTION_DISPOSITION NTAPI CallbackFrameHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    if (IsNotice(record))
        return ExceptionContinueExecution;
    // Back into CallInFrame: the C runtime's longjmp first unwinds the handlers above the
    // frame that setjmp saw (the callback's and the dispatcher's), as an __except does.
    longjmp(static_cast<CallbackFrame*>(frame)->escape, 1);
}

#endif
#ifdef _WIN64
// False when the callback ended with an exception that it did not handle itself. In
// .text itself and never inlined: __try1 returns the assembler to .text.
__attribute__((noinline, section(".text"))) bool CallInFrame(VXLogCrashCallback callback)
{
    InterlockedExchange(&g_callbackRaised, 0);
    __try1(VXLogCrashCallbackFilter)
        callback();
    __except1
    return InterlockedCompareExchange(&g_callbackRaised, 0, 0) == 0;
}
#else
// False when the callback ended with an exception that it did not handle itself.
bool CallInFrame(VXLogCrashCallback callback)
{
    CallbackFrame frame;
    frame.registration.Next = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(__readfsdword(0));
    frame.registration.Handler = CallbackFrameHandler;
    __writefsdword(0, reinterpret_cast<DWORD>(&frame.registration));
    bool returned = setjmp(frame.escape) == 0;
    if (returned)
        callback();
    __writefsdword(0, reinterpret_cast<DWORD>(frame.registration.Next));
    return returned;
}
#endif

// Calls the slots in order until one ends with an exception.
void CallSlots()
{
    for (int i = 0; i < kVXLogCrashCallbackSlots; ++i) {
        VXLogCrashCallback callback = reinterpret_cast<VXLogCrashCallback>(
            InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&g_logCrash.callbacks[i]), nullptr, nullptr));
        if (callback && !CallInFrame(callback))
            return;
    }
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
