// Writing the minidump of a crashing process with the system's DBGHELP.DLL, then ending
// the process with a message that names the dump.
#include "access/libs/vxlog/vxLogService/Win32/vxCrashReporting.h"
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxSystemLibrary.h"
#include <windows.h>
#include <dbghelp.h>
#include <cwchar>

namespace {

// What the system itself reports for an aborted program: a dump written from the SIGABRT
// handler carries it, so that the dump's exception stream tells an abort apart.
constexpr DWORD kAbortExceptionCode = 0x40000015;   // STATUS_FATAL_APP_EXIT

// A dump taken outside an exception (SIGABRT) describes the handler's own thread.
struct AbortException {
    EXCEPTION_RECORD record;
    CONTEXT context;
    EXCEPTION_POINTERS pointers;
};

EXCEPTION_POINTERS* DescribeAbort(AbortException& abort)
{
    ZeroMemory(&abort, sizeof abort);
    abort.context.ContextFlags = CONTEXT_FULL;
    RtlCaptureContext(&abort.context);
    abort.record.ExceptionCode = kAbortExceptionCode;
    abort.record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
#ifdef _WIN64
    abort.record.ExceptionAddress = reinterpret_cast<void*>(static_cast<UINT_PTR>(abort.context.Rip));
#else
    abort.record.ExceptionAddress = reinterpret_cast<void*>(static_cast<UINT_PTR>(abort.context.Eip));
#endif
    abort.pointers.ExceptionRecord = &abort.record;
    abort.pointers.ContextRecord = &abort.context;
    return &abort.pointers;
}

} // namespace

bool WriteMiniDump(EXCEPTION_POINTERS* exception)
{
    RevertToSelf();

    // By full path from the system folder of this process's own bitness: a 32-bit process
    // gets the 32-bit DBGHELP.DLL, a 64-bit one the 64-bit DBGHELP.DLL it can load.
    gbx::UniqueLibrary dbghelp(gbx::LoadSystemLibrary("DBGHELP.DLL"));
    auto writeDump = g_crashCalls.writeDump ? g_crashCalls.writeDump : GBX_GET_FUNCTION(dbghelp.get(), MiniDumpWriteDump);
    if (!writeDump)
        return false;

    wchar_t path[MAX_PATH];
    gbx::UniqueFile file;
    if (CopyWidePath(path, CrashDumpName()))
        file.reset(CreateCrashDumpFile(path));
    if (!file) {
        // Into the log folder, but only one that this process derives itself: the log
        // path comes from the shared settings, which other users' processes can write.
        if (!DumpPathInOwnLogFolder(path))
            return false;
        file.reset(CreateCrashDumpFile(path));
        if (!file)
            return false;
    }

    AbortException abort;
    MINIDUMP_EXCEPTION_INFORMATION info;
    info.ThreadId = GetCurrentThreadId();
    info.ExceptionPointers = exception ? exception : DescribeAbort(abort);
    info.ClientPointers = FALSE;
    wmemcpy(g_crash.dumpBeingWritten, path, MAX_PATH);
    InterlockedExchange(&g_crash.dumpWriting, 1);
    bool written = writeDump(GetCurrentProcess(), GetCurrentProcessId(), file.get(),
                             static_cast<MINIDUMP_TYPE>(g_crash.dumpType), &info, nullptr, nullptr) != FALSE;
    DWORD error = GetLastError();
    InterlockedExchange(&g_crash.dumpWriting, 0);

    wchar_t message[260];
    FormatCrashExitMessage(g_log.imageName, path, message);
    RunCrashCallbacks();
    file.reset();
    dbghelp.reset();
    if (written) {
        FatalAppExitW(0, message);
        return true;
    }
    SetLastError(error);
    return false;
}
