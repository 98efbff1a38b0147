// A process of the shared log that takes over its crash handling and then crashes for
// real, as the driver asks:
//   crash_child <mode> <work folder> <dump name or ->
// Modes: av, abort, second-thread, callback-raises, vorla, disabled, service-abort, and
// those that crash with a breakpoint (which every platform reports as itself):
//   breakpoint         as av
//   planted-fallback   another user's process wrote the fallback name "NonPrivShareLog.log"
//                      into the shared settings just before the crash
//   slow-dump          the dump is written in 30 steps of 250 ms, and a second thread
//                      crashes as it begins ("second-thread.txt"); "dump-written.txt" at
//                      its end
//   stuck-dump         the same, but the dump stops after its first step
// Every crash callback that runs leaves "callback<N>.mark" in the work folder; the main
// thread's id is left in "thread.txt" before the crash.
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/Win32/vxCrashReporting.h"
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char g_work[MAX_PATH];

void Mark(const char* name)
{
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\%s", g_work, name);
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
}

void WriteNumber(const char* name, unsigned long value)
{
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\%s", g_work, name);
    if (FILE* f = fopen(path, "w")) {
        fprintf(f, "%lu", value);
        fclose(f);
    }
}

void Crash()
{
    *static_cast<volatile int*>(nullptr) = 1;
}

void Break()
{
    __asm__ volatile("int3");
}

HANDLE g_dumpBegun;

DWORD WINAPI CrashingWhenTheDumpBegins(void*)
{
    if (WaitForSingleObject(g_dumpBegun, 60000) != WAIT_OBJECT_0)
        return 1;
    WriteNumber("second-thread.txt", GetCurrentThreadId());
    Break();
    return 0;
}

// A dump whose pace the test knows: steps that a thread waiting for it sees the file grow by.
template <int Steps>
BOOL WINAPI PacedDump(HANDLE, DWORD, HANDLE file, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                      PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION)
{
    SetEvent(g_dumpBegun);
    for (int i = 0; i < 30; ++i) {
        if (i < Steps) {
            char step[16];
            int n = snprintf(step, sizeof step, "step %02d\n", i);
            DWORD written = 0;
            WriteFile(file, step, static_cast<DWORD>(n), &written, nullptr);
        }
        Sleep(250);
    }
    WriteNumber("dump-written.txt", 1);
    return TRUE;
}

DWORD WINAPI CrashingThread(void*)
{
    WriteNumber("second-thread.txt", GetCurrentThreadId());
    Crash();
    return 0;
}

void MarkFirst() { Mark("callback0.mark"); }
void MarkSecond() { Mark("callback1.mark"); }
void MarkThenRaise()
{
    Mark("callback0.mark");
    Crash();
}
// The second crash comes while the first thread is still inside crash handling.
void StartSecondCrash()
{
    Mark("callback0.mark");
    HANDLE thread = CreateThread(nullptr, 0, CrashingThread, nullptr, 0, nullptr);
    if (thread) {
        WaitForSingleObject(thread, 1500);
        CloseHandle(thread);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const char* mode = argv[1];
    snprintf(g_work, sizeof g_work, "%s", argv[2]);
    const char* name = strcmp(argv[3], "-") == 0 ? nullptr : argv[3];

    if (strcmp(mode, "service-abort") == 0)
        VXLogEnableServiceMode();
    if (!VXLogInit())
        return 3;
    VXLogSetModuleName("crash_child");
    for (int i = 1; i <= 3; ++i)
        VXLogWrite(VXLOG_INFO, __FILE__, __LINE__, "Child", 0, "buffered line %d before the crash", i);
    WriteNumber("thread.txt", GetCurrentThreadId());

    if (strcmp(mode, "vorla") == 0) {
        _VXLogEnableVorlaMiniDump();
        Crash();
    }
    if (strcmp(mode, "disabled") == 0) {
        VXLogEnableMiniDump(name);
        _VXLogEnableVorlaMiniDump();
        Crash();
    }

    VXLogEnableMiniDump(name);
    bool paced = strcmp(mode, "slow-dump") == 0 || strcmp(mode, "stuck-dump") == 0;
    if (paced) {
        g_crashWaits.stallMs = 3000;
        g_crashCalls.writeDump = strcmp(mode, "slow-dump") == 0 ? PacedDump<30> : PacedDump<1>;
        g_dumpBegun = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        CloseHandle(CreateThread(nullptr, 0, CrashingWhenTheDumpBegins, nullptr, 0, nullptr));
    }
    if (strcmp(mode, "second-thread") == 0) {
        VXLogRegisterCrashCallback(StartSecondCrash);
    } else if (strcmp(mode, "callback-raises") == 0) {
        VXLogRegisterCrashCallback(MarkThenRaise);
    } else {
        VXLogRegisterCrashCallback(MarkFirst);
    }
    VXLogRegisterCrashCallback(MarkSecond);

    if (strcmp(mode, "abort") == 0 || strcmp(mode, "service-abort") == 0)
        abort();
    if (strcmp(mode, "planted-fallback") == 0)
        strcpy(g_log.block->logFilePath, VXLOG_FALLBACK_LOG_FILE_NAME);
    if (paced || strcmp(mode, "breakpoint") == 0 || strcmp(mode, "planted-fallback") == 0)
        Break();
    Crash();
    return 0;
}
