// A process of the shared log that takes over its crash handling and then crashes for
// real, as the driver asks:
//   crash_child <mode> <work folder> <dump name or ->
// Modes: av, abort, second-thread, callback-raises, vorla, disabled, service-abort.
// Every crash callback that runs leaves "callback<N>.mark" in the work folder; the main
// thread's id is left in "thread.txt" before the crash.
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/Win32/vxCrashReporting.h"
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
    Crash();
    return 0;
}
