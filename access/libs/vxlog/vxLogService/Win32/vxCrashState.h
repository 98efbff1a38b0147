// Process-wide state of crash reporting. The crash mutex, crash event and callback
// table belong to the log start and stop (g_log); this is the rest.
#pragma once
#include <windows.h>
#include <csetjmp>
#include <cstddef>

struct VXCrashState;
extern VXCrashState g_crash;

struct VXCrashState {
    volatile LONG installed;        // either enable operation; interlocked, never cleared
    volatile LONG handlingThread;   // the crash flag: id of the thread that handles the crash
    DWORD dumpType;                 // MINIDUMP_TYPE flags; "CrashDumpType", "EnableMemoryDump"
    // The name VXLogEnableMiniDump settled on. Kept apart from the log start's name
    // (g_log.crashDumpPath), which every start of the log rewrites.
    bool dumpNameSet;
    char dumpName[260];
    // A callback that raises a structured exception returns here (RunCrashCallbacks).
    jmp_buf callbackEscape;
    volatile DWORD callbackThread;
};


// The one call a test replaces: what the dump file is created with. Wine keeps no access
// list of its own on files, so only the descriptor handed to the call can be seen.
struct VXCrashCalls {
    decltype(&::CreateFileA) createFile = ::CreateFileA;
};
extern VXCrashCalls g_crashCalls;

// Registry and name rules.
struct VXCrashDumpSettings {
    bool keyOpened;
    bool disabled;
    bool dumpTypeFound;
    DWORD dumpType;
};
VXCrashDumpSettings ReadCrashDumpSettings();
// The dump name for `name` (may be null) from the current dump name, the executable's
// path and the process id; false when it would not fit in 259 characters.
bool BuildCrashDumpName(const char* name, const char* current, const char* executablePath, DWORD processId,
                        char (&result)[260]);

// The crash-dump file name in use.
const char* CrashDumpName();
// The folder of logPath with the dump's file name; false with an empty buffer when
// logPath is empty or the whole path does not fit.
bool DumpPathInLogFolder(const char* logPath, char* buffer, size_t size);

// Installs the filter and VXSignalHandler for SIGABRT; a failed signal() is logged
// under the component.
void InstallCrashHandlers(LPTOP_LEVEL_EXCEPTION_FILTER filter, const char* component);

// The crash flag. True for the thread that starts crash handling.
inline bool BeginCrashHandling()
{
    return InterlockedCompareExchange(&g_crash.handlingThread, static_cast<LONG>(GetCurrentThreadId()), 0) == 0;
}
// A crash on another thread while one is being handled: that thread waits for the
// process to end, so that it does not end it in the middle of the dump. The wait is
// bounded, because the crashed thread may hold a lock that the dump needs; a crash inside
// the handling itself returns at once. Either way the caller then ends the process.
constexpr DWORD kSecondCrashWaitMs = 60000;
inline void WaitIfAnotherThreadHandles()
{
    if (static_cast<DWORD>(g_crash.handlingThread) != GetCurrentThreadId())
        Sleep(kSecondCrashWaitMs);
}
// "Unhandled exception - <code> at <address>" at the level, under the component.
void LogUnhandledException(unsigned level, const char* sourceFile, int sourceLine, const char* component,
                           const EXCEPTION_POINTERS* exception);
// Writes the shared log buffer into the log file; false when the flush failed.
bool FlushLogOnCrash();

// Creates the dump file so that no planted link is written through, readable only by
// the process's user, SYSTEM and administrators. INVALID_HANDLE_VALUE on failure.
HANDLE CreateCrashDumpFile(const char* path);
// "%s has exited unexpectedly. ..." for a written dump, cut to 259 characters.
void FormatCrashExitMessage(const char* imageName, const char* dumpPath, char (&message)[260]);
// After a dump that could not be written the system reports the crash itself; a box of
// ours would only hold an unattended setup. The log keeps the text instead (and is
// flushed again).
void LogFailedDump(const char* sourceFile, int sourceLine, const char* component, DWORD error);
