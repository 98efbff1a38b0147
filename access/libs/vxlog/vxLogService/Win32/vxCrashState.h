// Process-wide state of crash reporting. The crash mutex, crash event and callback
// table belong to the log start and stop (g_log); this is the rest.
#pragma once
#include <windows.h>
#include <dbghelp.h>
#include <cstddef>

struct VXCrashState;
extern VXCrashState g_crash;

struct VXCrashState {
    volatile LONG installed;        // either enable operation; interlocked, never cleared
    volatile LONG handlingThread;   // the crash flag: id of the thread that handles the crash
    DWORD dumpType;                 // MINIDUMP_TYPE flags; "CrashDumpType", "EnableMemoryDump"
    // The name VXLogEnableMiniDump settled on. Kept apart from the log start's name
    // (g_log.crashDumpPath), which every start of the log rewrites. In UTF-16, as the
    // executable's path that it is built from.
    bool dumpNameSet;
    wchar_t dumpName[260];
    // The dump file while MiniDumpWriteDump writes it (path first, then the flag), so
    // that another thread that crashes meanwhile sees it grow.
    wchar_t dumpBeingWritten[260];
    volatile LONG dumpWriting;
};

// How long a thread that crashes while another one handles a crash waits before it ends
// the process: at most stallMs without the dump growing (before the dump, after it, or
// while it is stuck), and limitMs in all. Tests shorten them.
struct VXCrashWaits {
    DWORD stallMs = 60000;
    DWORD limitMs = 30 * 60000;
};
extern VXCrashWaits g_crashWaits;

// The calls a test replaces: what the dump file is created with (Wine keeps no access
// list of its own on files, so only the descriptor handed to the call can be seen), and
// the dump writer (none: the system DBGHELP.DLL's), whose pace a test cannot set.
struct VXCrashCalls {
    decltype(&::CreateFileW) createFile = ::CreateFileW;
    decltype(&::MiniDumpWriteDump) writeDump = nullptr;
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
// The dump name for `name` (may be null; ANSI text) from the current dump name, the
// executable's path and the process id; false when it would not fit in 259 characters.
bool BuildCrashDumpName(const char* name, const wchar_t* current, const wchar_t* executablePath, DWORD processId,
                        wchar_t (&result)[260]);

// The crash-dump file name in use.
const wchar_t* CrashDumpName();
// The folder of logPath with the dump's file name; false with an empty buffer when
// logPath is empty, the whole path does not fit or the file name has letters that the
// ANSI code page cannot carry.
bool DumpPathInLogFolder(const char* logPath, char* buffer, size_t size);
// Where a dump goes that cannot be created where it is named: the log folder that this
// process derives itself (OwnLogFolder) with the dump's file name.
bool DumpPathInOwnLogFolder(wchar_t (&path)[260]);

// Installs the filter and VXSignalHandler for SIGABRT; a failed signal() is logged
// under the component.
void InstallCrashHandlers(LPTOP_LEVEL_EXCEPTION_FILTER filter, const char* component);

// The crash flag. True for the thread that starts crash handling.
inline bool BeginCrashHandling()
{
    return InterlockedCompareExchange(&g_crash.handlingThread, static_cast<LONG>(GetCurrentThreadId()), 0) == 0;
}
// A crash on another thread while one is being handled: that thread waits, so that it
// does not end the process in the middle of the dump. It waits as long as the dump keeps
// growing (a full-memory dump takes minutes), but the crashed thread may hold a lock that
// the dump needs, so the wait ends after g_crashWaits.stallMs without growth, and after
// g_crashWaits.limitMs in all. A crash inside the handling itself returns at once. Either
// way the caller then ends the process.
void WaitIfAnotherThreadHandles();
// "Unhandled exception - <code> at <address>" at the level, under the component.
void LogUnhandledException(unsigned level, const char* sourceFile, int sourceLine, const char* component,
                           const EXCEPTION_POINTERS* exception);
// Writes the shared log buffer into the log file; false when the flush failed.
bool FlushLogOnCrash();

// Creates the dump file so that no planted link is written through, readable only by
// the process's user, SYSTEM and administrators. INVALID_HANDLE_VALUE on failure.
HANDLE CreateCrashDumpFile(const wchar_t* path);
// "%s has exited unexpectedly. ..." for a written dump, cut to 259 characters.
void FormatCrashExitMessage(const char* imageName, const wchar_t* dumpPath, wchar_t (&message)[260]);
// After a dump that could not be written the system reports the crash itself; a box of
// ours would only hold an unattended setup. The log keeps the text instead (and is
// flushed again).
void LogFailedDump(const char* sourceFile, int sourceLine, const char* component, DWORD error);
