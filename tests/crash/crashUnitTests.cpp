// Crash reporting's parts inside this process: the dump's name, the registry values, the
// callback table and its runner, the dump file, the exit message.
#include "crashSupport.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogCrashState.h"
#include "access/libs/vxlog/vxLogService/Win32/vxCrashReporting.h"
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxZidadeCalls.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include <gtest/gtest.h>
#include <intrin.h>
#include <excpt.h>
#include <cwchar>
#include <string>
#include <utility>

// Installing happens once per process: this test changes this process for good.
TEST(CrashInstall, TheFirstFilterStaysAndRemovalTakesOnlyTheFilter)
{
    DeleteCrashValues();
    EXPECT_EQ(VXLog_EnableMiniDump("unit.dmp"), 1);
    LPTOP_LEVEL_EXCEPTION_FILTER installed = SetUnhandledExceptionFilter(nullptr);
    EXPECT_EQ(installed, &TopLevelFilter);
    SetUnhandledExceptionFilter(installed);
    EXPECT_EQ(std::wstring(CrashDumpName()),
              AnsiToWide(ExecutableFolder() + "\\unit.exe." + std::to_string(GetCurrentProcessId()) + ".dmp"));

    EXPECT_EQ(VXLogEnableMiniDump("other.dmp"), 1);
    EXPECT_EQ(_VXLogEnableVorlaMiniDump(), 1);
    EXPECT_EQ(SetUnhandledExceptionFilter(installed), &TopLevelFilter);
    EXPECT_NE(std::wstring(CrashDumpName()).find(L"\\unit.exe."), std::wstring::npos);

    EXPECT_EQ(VXLog_RemoveCrashFilter(), 1);
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), nullptr);
    // A log start no longer renames the dump.
    VXLogUninit();
    VXLogInit();
    EXPECT_NE(std::wstring(CrashDumpName()).find(L"\\unit.exe."), std::wstring::npos);
}

TEST(CrashDumpName, FollowsTheNameRules)
{
    struct Case {
        const char* name;
        const char* current;
        const char* executable;
        const char* expected;   // null: refused, the name stays
    };
    const std::string longName = "C:\\" + std::string(250, 'a') + ".dmp";     // 253 + ".exe.4242.dmp" > 259
    const std::string longRelative = std::string(252, 'r') + ".dmp";          // fits alone, not with the folder
    const Case cases[] = {
        {"crash.dmp", "C:\\Apps\\setup.DMP", "C:\\Apps\\setup.exe", "C:\\Apps\\crash.exe.4242.dmp"},
        {"\\Dumps\\x.dmp", "C:\\Apps\\setup.DMP", "C:\\Apps\\setup.exe", "C:\\Dumps\\x.exe.4242.dmp"},
        {"D:\\d\\y.dmp", "C:\\Apps\\setup.DMP", "C:\\Apps\\setup.exe", "D:\\d\\y.exe.4242.dmp"},
        {"\\\\server\\share\\z.dmp", "C:\\Apps\\setup.DMP", "C:\\Apps\\setup.exe", "\\\\server\\share\\z.exe.4242.dmp"},
        {nullptr, "C:\\Apps\\setup.DMP", "C:\\Apps\\setup.exe", "C:\\Apps\\setup.exe.4242.dmp"},
        {"", "C:\\Apps\\setup.DMP", "C:\\Apps\\setup.exe", "C:\\Apps\\setup.exe.4242.dmp"},
        {"crash", "C:\\Apps\\setup.DMP", "C:\\Apps\\setup.exe", "C:\\Apps\\crash.exe.4242.dmp"},
        // Only a full stop in the file name starts the extension.
        {"sub.d\\crash", "C:\\Apps\\setup.DMP", "C:\\Apps\\setup.exe", "C:\\Apps\\sub.d\\crash.exe.4242.dmp"},
        // No backslash, or no drive colon, in the executable's path: the name stays.
        {"crash.dmp", "VorlaZarevu.dmp", "setup.exe", "VorlaZarevu.exe.4242.dmp"},
        {"\\x.dmp", "\\\\srv\\s\\app.DMP", "\\\\srv\\s\\app.exe", "\\\\srv\\s\\app.exe.4242.dmp"},
        {longName.c_str(), "C:\\Apps\\setup.DMP", "C:\\Apps\\setup.exe", nullptr},
        {longRelative.c_str(), "C:\\Apps\\setup.DMP", "C:\\Apps\\setup.exe", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        wchar_t result[260] = L"untouched";
        bool built = BuildCrashDumpName(c.name, AnsiToWide(c.current).c_str(), AnsiToWide(c.executable).c_str(), 4242, result);
        EXPECT_EQ(built, c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(std::wstring(result), AnsiToWide(c.expected));
        }
    }
}

// Shows which registry value wins. DisableCrashDump and EnableMemoryDump count by being present,
// so the test stores an empty text and a 0 to prove that their data is ignored. CrashDumpType
// counts when it is a REG_DWORD, and then overrides the memory dump setting even with 0. In the
// last row the type 6 is set but not reported, because disabling comes first.
TEST(CrashDumpSettings, PresenceAndDwordTypeDecide)
{
    struct Case {
        const char* label;
        bool disable, memory;
        int typeKind;   // 0 none, 1 REG_DWORD, 2 REG_SZ
        DWORD type;
        bool disabled, found;
        DWORD expected;
    };
    const Case cases[] = {
        {"nothing", false, false, 0, 0, false, false, 0},
        {"memory dump", false, true, 0, 0, false, true, 2},
        {"dword type", false, false, 1, 0x21, false, true, 0x21},
        {"dword 0 over memory dump", false, true, 1, 0, false, true, 0},
        {"text type ignored", false, false, 2, 0, false, false, 0},
        {"text type ignored, memory dump", false, true, 2, 0, false, true, 2},
        {"disabled", true, true, 1, 6, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row starts from no values, otherwise a value of the row before would still be
        // present and count.
        DeleteCrashValues();
        if (c.disable)
            SetCrashValueText("DisableCrashDump", "");
        if (c.memory)
            SetCrashValueDword("EnableMemoryDump", 0);
        if (c.typeKind == 1)
            SetCrashValueDword("CrashDumpType", c.type);
        if (c.typeKind == 2)
            SetCrashValueText("CrashDumpType", "6");
        VXCrashDumpSettings s = ReadCrashDumpSettings();
        // Holds even for the row without values, because DeleteCrashValues creates the key.
        EXPECT_TRUE(s.keyOpened);
        EXPECT_EQ(s.disabled, c.disabled);
        EXPECT_EQ(s.dumpTypeFound, c.found);
        if (c.found) {
            EXPECT_EQ(s.dumpType, c.expected);
        }
    }
    // The key is shared by the whole machine, so the last row's values would affect whatever reads
    // the settings next.
    DeleteCrashValues();
}

TEST(CrashExitMessage, NamesTheDumpAndIsCutTo259)
{
    wchar_t message[260];
    FormatCrashExitMessage("setup.exe", L"C:\\Apps\\setup.exe.4242.dmp", message);
    EXPECT_EQ(std::wstring(message), L"setup.exe has exited unexpectedly. Debug information about this issue has been "
                                     L"created in C:\\Apps\\setup.exe.4242.dmp");
    // A folder the ANSI code page cannot carry is named as it is.
    FormatCrashExitMessage("setup.exe", L"C:\\\u0422\u0435\u0441\u0442\\setup.exe.4242.dmp", message);
    EXPECT_EQ(std::wstring(message), L"setup.exe has exited unexpectedly. Debug information about this issue has been "
                                     L"created in C:\\\u0422\u0435\u0441\u0442\\setup.exe.4242.dmp");
    std::wstring longPath = L"C:\\" + std::wstring(250, L'p');
    FormatCrashExitMessage("setup.exe", longPath.c_str(), message);
    EXPECT_EQ(wcslen(message), 259u);
}

namespace {

// Crash callbacks take no argument, so their counts have to live in a global. The fixture clears
// them before each test.
int g_calls[3];
void First() { ++g_calls[0]; }
void Raising()
{
    // Counted before raising, so that the test can tell a callback that was entered from one that
    // was skipped.
    ++g_calls[1];
    RaiseException(0xE0001234, 0, 0, nullptr);
}
void Third() { ++g_calls[2]; }

// The table refuses a function it already holds, so filling it takes many functions with different
// addresses. Each N instantiates another one.
template <int N>
void Distinct() {}

// Expands the sequence 0 to N-1 into a list of pointers; a sequence of 65 yields Distinct<0> up to
// Distinct<64>.
template <int... N>
std::vector<VXLogCrashCallback> MakeCallbacks(std::integer_sequence<int, N...>)
{
    return {&Distinct<N>...};
}

// Takes the crash mutex on a thread of its own: a mutex lets its owner in again, so a test holding
// it itself would block nothing. The first event reports that the mutex is held, the second asks
// for its release. The wait is bounded so that a failed test cannot leave it held for good, and
// the release must come from this same thread.
DWORD WINAPI HoldMutex(void* events)
{
    HANDLE* e = static_cast<HANDLE*>(events);
    WaitForSingleObject(g_logCrash.mutex.get(), INFINITE);
    SetEvent(e[0]);
    WaitForSingleObject(e[1], 10000);
    ReleaseMutex(g_logCrash.mutex.get());
    return 0;
}

// Each test starts with a fresh callback table (a log start clears it).
struct CrashCallbacks : ::testing::Test {
    void SetUp() override
    {
        VXLogUninit();
        // A failed start ends the test before its body, which needs the crash mutex that comes
        // with the log.
        ASSERT_TRUE(VXLogInit());
        memset(g_calls, 0, sizeof g_calls);
    }
};

} // namespace

// A successful registration returns the slot's index, 0 to 63. The negative results are -1 without
// a log, -2 when the mutex cannot be waited on, and -3 for both a duplicate and a full table.
TEST_F(CrashCallbacks, RegistrationResults)
{
    std::vector<VXLogCrashCallback> callbacks = MakeCallbacks(std::make_integer_sequence<int, 65>());
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(VXLogRegisterCrashCallback(callbacks[i]), i);
    EXPECT_EQ(VXLogRegisterCrashCallback(callbacks[5]), -3);    // already registered
    EXPECT_EQ(VXLogRegisterCrashCallback(callbacks[64]), -3);   // the 65th
    EXPECT_EQ(VXLog_RegisterCrashCallback(callbacks[64]), -3);

    // The next start clears the table.
    VXLogUninit();
    EXPECT_EQ(VXLogRegisterCrashCallback(callbacks[0]), -1);    // no log, no crash mutex
    ASSERT_TRUE(VXLogInit());
    // The callback refused as the 65th now gets slot 0, which shows that it was refused for lack
    // of room.
    EXPECT_EQ(VXLogRegisterCrashCallback(callbacks[64]), 0);
    EXPECT_EQ(VXLogRegisterCrashCallback(callbacks[64]), -3);
    EXPECT_EQ(VXLogRegisterCrashCallback(callbacks[1]), 1);

    // A crash mutex that cannot be waited on.
    HANDLE closed = CreateMutexA(nullptr, FALSE, nullptr);
    CloseHandle(closed);
    // release hands over the live handle without closing it, so it can be put back at the end.
    HANDLE saved = g_logCrash.mutex.release();
    g_logCrash.mutex.reset(closed);
    EXPECT_EQ(VXLogRegisterCrashCallback(callbacks[2]), -2);
    // The planted handle is already closed. Letting reset close it again could hit an unrelated
    // handle that has since been given the same value.
    g_logCrash.mutex.release();
    g_logCrash.mutex.reset(saved);
}

namespace {
void Faulting()
{
    ++g_calls[1];
    ReadThroughEcx(reinterpret_cast<const volatile DWORD*>(0x10));
}
void Breaking()
{
    ++g_calls[1];
    __asm__ volatile("int3");
}
// A notice that may not be continued is no notice to dismiss.
void RaisingAFinalNotice()
{
    ++g_calls[1];
    RaiseException(DBG_PRINTEXCEPTION_C, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}
} // namespace

TEST_F(CrashCallbacks, AnExceptionInACallbackEndsTheRun)
{
    struct Case {
        const char* label;
        VXLogCrashCallback raising;
    } cases[] = {
        {"raised", Raising},
        {"real fault", Faulting},
        {"breakpoint", Breaking},
        {"notice that may not be continued", RaisingAFinalNotice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VXLogUninit();
        ASSERT_TRUE(VXLogInit());
        memset(g_calls, 0, sizeof g_calls);
        ASSERT_EQ(VXLogRegisterCrashCallback(First), 0);
        ASSERT_EQ(VXLogRegisterCrashCallback(c.raising), 1);
        ASSERT_EQ(VXLogRegisterCrashCallback(Third), 2);
        RunCrashCallbacks();
        EXPECT_EQ(g_calls[0], 1);
        EXPECT_EQ(g_calls[1], 1);
        EXPECT_EQ(g_calls[2], 0);
        // The run released the crash mutex and can run again.
        RunCrashCallbacks();
        EXPECT_EQ(g_calls[0], 2);
        EXPECT_EQ(g_calls[1], 2);
    }
}

namespace {

int g_wentOn;
DWORD g_ownCode;
volatile DWORD g_readable = 7;

// Callbacks that handle an exception of their own, as one built with another compiler
// (__try/__except) does, in the handling of the build's target.
#ifndef _WIN64
// 32-bit code registers a frame handler of its own on fs:[0] for the part that raises.
struct OwnFrame {
    EXCEPTION_REGISTRATION_RECORD registration;
    OwnFrame(PEXCEPTION_ROUTINE handler)
    {
        registration.Next = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(__readfsdword(0));
        registration.Handler = handler;
        __writefsdword(0, reinterpret_cast<DWORD>(&registration));
    }
    ~OwnFrame() { __writefsdword(0, reinterpret_cast<DWORD>(registration.Next)); }
};

// Takes its raised access violation and goes on after RaiseException.
EXCEPTION_DISPOSITION NTAPI TakeRaised(EXCEPTION_RECORD* record, void*, CONTEXT*, void*)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND) ||
        record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return ExceptionContinueSearch;
    g_ownCode = record->ExceptionCode;
    return ExceptionContinueExecution;
}
// Takes its real fault, whatever code the platform reports, and repeats the read from
// memory of its own.
EXCEPTION_DISPOSITION NTAPI TakeFault(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    g_ownCode = record->ExceptionCode;
    context->Ecx = reinterpret_cast<DWORD>(&g_readable);
    return ExceptionContinueExecution;
}

void HandlesItsRaisedAccessViolation()
{
    {
        OwnFrame frame(TakeRaised);
        RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
    }
    ++g_wentOn;
}
void HandlesItsRealFault()
{
    DWORD value;
    {
        OwnFrame frame(TakeFault);
        value = ReadThroughEcx(reinterpret_cast<const volatile DWORD*>(0x10));
    }
    if (value == 7)
        ++g_wentOn;
}
#endif

} // namespace

#ifdef _WIN64
// 64-bit code names a filter in its function's unwind table for the part that raises.
// One scope serves both callbacks (the assembler's labels of __try1 exist once in a
// file); the filter takes what g_ownTakesFault says, as TakeRaised and TakeFault do.
static bool g_ownTakesFault;
static DWORD g_ownRead;

extern "C" LONG CrashTestOwnFilter(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if (!g_ownTakesFault && record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    g_ownCode = record->ExceptionCode;
    if (g_ownTakesFault)
        pointers->ContextRecord->Rcx = reinterpret_cast<DWORD64>(&g_readable);
    return EXCEPTION_CONTINUE_EXECUTION;
}

__attribute__((noinline, section(".text"))) static void WithOwnFilter(void (*part)())
{
    __try1(CrashTestOwnFilter)
        part();
    __except1
}

namespace {
void RaiseAccessViolation() { RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr); }
void ReadTheBadAddress() { g_ownRead = ReadThroughEcx(reinterpret_cast<const volatile DWORD*>(0x10)); }

void HandlesItsRaisedAccessViolation()
{
    g_ownTakesFault = false;
    WithOwnFilter(RaiseAccessViolation);
    ++g_wentOn;
}
void HandlesItsRealFault()
{
    g_ownTakesFault = true;
    g_ownRead = 0;
    WithOwnFilter(ReadTheBadAddress);
    if (g_ownRead == 7)
        ++g_wentOn;
}
} // namespace
#endif

namespace {

// The system's own probe, handled inside IsBadReadPtr.
void ProbesABadAddress()
{
    if (IsBadReadPtr(reinterpret_cast<const void*>(0x10), 4))
        ++g_wentOn;
}
// A notice that nothing handles: debug output raised by hand, with no debugger to take it.
void RaisesANotice()
{
    const char text[] = "notice\n";
    ULONG_PTR arguments[2] = {sizeof text, reinterpret_cast<ULONG_PTR>(text)};
    RaiseException(DBG_PRINTEXCEPTION_C, 0, 2, arguments);
    ++g_wentOn;
}
// The system's debug output, which handles its own notice.
void WritesDebugOutput()
{
    OutputDebugStringA("crash callback\n");
    ++g_wentOn;
}

} // namespace

// The run ends only with an exception that the callback does not handle itself: one that
// it handles is none of the runner's business, and the next slot runs.
TEST_F(CrashCallbacks, ACallbackThatHandlesItsOwnExceptionGoesOnAndTheNextOneRuns)
{
    struct Case {
        const char* label;
        VXLogCrashCallback callback;
        DWORD ownCode;   // what its own handler saw; 0: none of its own
    } cases[] = {
        {"raised access violation", HandlesItsRaisedAccessViolation, EXCEPTION_ACCESS_VIOLATION},
        {"real fault", HandlesItsRealFault, ReportedAccessViolationCode()},
        {"notice nothing handles", RaisesANotice, 0},
        {"debug output", WritesDebugOutput, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VXLogUninit();
        ASSERT_TRUE(VXLogInit());
        ASSERT_EQ(VXLogRegisterCrashCallback(c.callback), 0);
        ASSERT_EQ(VXLogRegisterCrashCallback(Third), 1);
        g_wentOn = 0;
        g_ownCode = 0;
        g_calls[2] = 0;
        RunCrashCallbacks();
        EXPECT_EQ(g_wentOn, 1);
        EXPECT_EQ(g_ownCode, c.ownCode);
        EXPECT_EQ(g_calls[2], 1);
    }
}

TEST_F(CrashCallbacks, ACallbackThatProbesABadAddressGoesOn)
{
    // IsBadReadPtr handles only the access violation's own code.
    SKIP_UNLESS_ACCESS_VIOLATIONS_ARE_REPORTED();
    ASSERT_EQ(VXLogRegisterCrashCallback(ProbesABadAddress), 0);
    ASSERT_EQ(VXLogRegisterCrashCallback(Third), 1);
    g_wentOn = 0;
    RunCrashCallbacks();
    EXPECT_EQ(g_wentOn, 1);
    EXPECT_EQ(g_calls[2], 1);
}

// A crash may happen while another thread holds the mutex, so the runner must give up at once
// instead of waiting. The callback runs once with the mutex free, then the same call is made with
// it held and must leave the count at 1.
TEST_F(CrashCallbacks, RunnerDoesNotWaitForTheCrashMutex)
{
    ASSERT_EQ(VXLogRegisterCrashCallback(First), 0);
    RunCrashCallbacks();
    ASSERT_EQ(g_calls[0], 1);   // it would have run

    // Both are manual-reset events, initially not signalled, so a signal stays visible however
    // late the other thread begins to wait.
    HANDLE events[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE holder = CreateThread(nullptr, 0, HoldMutex, events, 0, nullptr);
    // Without this the runner could get to the mutex before the holder does, and the test would
    // prove nothing.
    ASSERT_EQ(WaitForSingleObject(events[0], 10000), WAIT_OBJECT_0);
    DWORD start = GetTickCount();
    RunCrashCallbacks();
    // The holder keeps the mutex for up to 10 seconds, so a runner that waited for it would exceed
    // these 5. The unsigned difference stays right when the tick count wraps.
    EXPECT_LT(GetTickCount() - start, 5000u);
    EXPECT_EQ(g_calls[0], 1);
    // The holder must have released the mutex and finished with both events before they are
    // closed.
    SetEvent(events[1]);
    WaitForSingleObject(holder, 10000);
    CloseHandle(holder);
    CloseHandle(events[0]);
    CloseHandle(events[1]);
}

TEST(CrashDumpPath, LogFolderWithTheDumpFileName)
{
    char log[MAX_PATH] = {};
    ASSERT_TRUE(VXLogGetLogPath(log, sizeof log));
    std::wstring name = CrashDumpName();
    std::string expected = FolderOf(log) + ToUtf8(name.substr(name.find_last_of(L'\\')).c_str());
    char path[MAX_PATH] = "untouched";
    EXPECT_EQ(VXLogGetDumpPath(path, sizeof path), 1);
    EXPECT_EQ(std::string(path), expected);
    EXPECT_EQ(VXLog_GetDumpPath(path, expected.size() + 1), 1);
    // A path that does not fit is refused, not cut.
    EXPECT_EQ(VXLogGetDumpPath(path, expected.size()), 0);
    EXPECT_STREQ(path, "");
}

TEST(CrashDumpFile, PlantedHardLinkIsNotWrittenThrough)
{
    std::string work = FreshWorkFolder("unit-link");
    std::string victim = work + "\\victim.txt";
    std::string dump = work + "\\crash.exe.1.dmp";
    WriteWholeFile(victim, "victim");
    ASSERT_TRUE(CreateHardLinkA(dump.c_str(), victim.c_str(), nullptr));
    ASSERT_EQ(LinkCount(victim), 2u);

    HANDLE h = CreateCrashDumpFile(AnsiToWide(dump).c_str());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, "dump", 4, &n, nullptr);
    CloseHandle(h);
    EXPECT_EQ(ReadWholeFile(victim), "victim");
    EXPECT_EQ(ReadWholeFile(dump), "dump");
    EXPECT_EQ(LinkCount(victim), 1u);
    EXPECT_EQ(LinkCount(dump), 1u);
}

namespace {
// The replaced function has a fixed signature without room for a context, so what it sees is kept
// in a global. A further call overwrites the disposition.
struct CreatedWith {
    bool called = false;
    DWORD disposition = 0;
    bool isProtected = false;
    std::vector<std::string> sids;
} g_created;

HANDLE WINAPI RecordingCreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE model)
{
    g_created.called = true;
    g_created.disposition = disposition;
    if (security && security->lpSecurityDescriptor)
        g_created.sids = DescriptorAllowedSids(security->lpSecurityDescriptor, &g_created.isProtected);
    return CreateFileW(name, access, share, security, disposition, flags, model);
}
} // namespace

TEST(CrashDumpFile, ReplacesAnOldFileAndLetsOnlyUserSystemAndAdministratorsIn)
{
    std::string work = FreshWorkFolder("unit-acl");
    std::string dump = work + "\\crash.exe.2.dmp";
    WriteWholeFile(dump, "an older dump");
    {
        gbx::SeamOverride seam(g_crashCalls.createFile, &RecordingCreateFile);
        HANDLE h = CreateCrashDumpFile(AnsiToWide(dump).c_str());
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }
    EXPECT_EQ(ReadWholeFile(dump), "");
    ASSERT_TRUE(g_created.called);
    EXPECT_EQ(g_created.disposition, static_cast<DWORD>(CREATE_NEW));   // never opens what stands there
    EXPECT_TRUE(g_created.isProtected);                                 // inherits nothing from the folder
    EXPECT_EQ(g_created.sids, (std::vector<std::string>{ProcessUserSid(), "S-1-5-18", "S-1-5-32-544"}));
}

TEST(CrashDumpFile, RefusesWhatCannotBeCreatedAsNamed)
{
    std::string work = FreshWorkFolder("unit-refused");
    EXPECT_EQ(CreateCrashDumpFile(AnsiToWide(work + "\\missing\\x.dmp").c_str()), INVALID_HANDLE_VALUE);
    std::string tooLong = work + "\\" + std::string(260 - work.size(), 'n');
    EXPECT_EQ(CreateCrashDumpFile(AnsiToWide(tooLong).c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateCrashDumpFile(L""), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateCrashDumpFile(nullptr), INVALID_HANDLE_VALUE);
}


namespace {
// Works like HoldMutex, but for the settings mutex and with a limit of 30 seconds. That lies
// beyond the 15 the test allows, so a flush that returns in time did so by its own limit and not
// because the mutex came free.
DWORD WINAPI HoldSettingsMutex(void* events)
{
    HANDLE* e = static_cast<HANDLE*>(events);
    WaitForSingleObject(g_log.settingsMutex.get(), INFINITE);
    SetEvent(e[0]);
    WaitForSingleObject(e[1], 30000);
    ReleaseMutex(g_log.settingsMutex.get());
    return 0;
}
} // namespace

TEST(CrashFlush, DoesNotWaitWithoutEndForASettingsMutexHeldElsewhere)
{
    g_log.settingsMutexContested = 0;   // the first wait after a taken mutex is the long one
    HANDLE events[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE holder = CreateThread(nullptr, 0, HoldSettingsMutex, events, 0, nullptr);
    // Timing starts once the mutex is surely taken; before that the flush could find it free and
    // fall below the lower bound.
    ASSERT_EQ(WaitForSingleObject(events[0], 10000), WAIT_OBJECT_0);
    DWORD start = GetTickCount();
    FlushLogOnCrash();
    DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 4000u);   // it did wait for the holder a while
    EXPECT_LT(elapsed, 15000u);
    SetEvent(events[1]);
    WaitForSingleObject(holder, 10000);
    CloseHandle(holder);
    CloseHandle(events[0]);
    CloseHandle(events[1]);
}

namespace {
std::vector<std::wstring> g_dumpCreations;
// Records where a dump file would be created, and creates none: a dump written here
// would end this program before its summary (the child tests write real ones).
HANDLE WINAPI RefusingCreateFile(LPCWSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)
{
    g_dumpCreations.push_back(name);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}
} // namespace

// The fallback folder comes from the shared settings, which other users may write: it is
// the folder of a log path that this process derives itself, or the product's default
// log folder for an empty path and for the bare fallback name; never the current folder,
// and none for a path that this process does not derive, even one in the log's own folder.
TEST(CrashDump, FallbackGoesOnlyIntoAFolderThisProcessDerives)
{
    char ownPath[MAX_PATH] = {};
    ASSERT_TRUE(VXLogGetLogPath(ownPath, sizeof ownPath));
    const std::string defaultFolder = "C:\\users\\Public\\Vorla Zidade\\Logging";
    CreateDirectoryA("C:\\Elsewhere", nullptr);
    const std::wstring named = L"C:\\crashwork\\missing\\x.exe.1.dmp";
    struct Case {
        std::string logPath;
        std::string fallback;   // empty: none
    } cases[] = {
        {ownPath, FolderOf(ownPath) + "\\x.exe.1.dmp"},
        {"", defaultFolder + "\\x.exe.1.dmp"},
        {"NonPrivShareLog.log", defaultFolder + "\\x.exe.1.dmp"},
        {"C:\\Elsewhere\\VorlaClient.log", ""},
        {FolderOf(ownPath) + "\\Planted.log", ""},
    };
    VXCrashState saved = g_crash;
    char savedPath[sizeof g_log.block->logFilePath];
    memcpy(savedPath, g_log.block->logFilePath, sizeof savedPath);
    wcscpy(g_crash.dumpName, named.c_str());
    g_crash.dumpNameSet = true;
    {
        gbx::SeamOverride seam(g_crashCalls.createFile, &RefusingCreateFile);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.logPath);
            strcpy(g_log.block->logFilePath, c.logPath.c_str());
            g_dumpCreations.clear();
            EXPECT_FALSE(WriteMiniDump(nullptr));
            std::vector<std::wstring> expected{named};
            if (!c.fallback.empty())
                expected.push_back(AnsiToWide(c.fallback));
            EXPECT_EQ(g_dumpCreations, expected);
        }
    }
    memcpy(g_log.block->logFilePath, savedPath, sizeof savedPath);
    g_crash = saved;
}

namespace {
std::wstring g_junction;
// Reports one folder as a junction: Wine cannot make one.
HANDLE WINAPI FindWithJunction(LPCWSTR path, LPWIN32_FIND_DATAW data)
{
    HANDLE h = FindFirstFileW(path, data);
    if (h != INVALID_HANDLE_VALUE && _wcsicmp(path, g_junction.c_str()) == 0) {
        data->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        data->dwReserved0 = 0xA0000003;   // IO_REPARSE_TAG_MOUNT_POINT
    }
    return h;
}
DWORD WINAPI AttributesWithJunction(LPCWSTR path)
{
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && _wcsicmp(path, g_junction.c_str()) == 0)
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes;
}
} // namespace

TEST(CrashDumpFile, NothingIsCreatedThroughAJunctionOnThePath)
{
    std::string work = FreshWorkFolder("unit-junction");
    std::string sub = work + "\\sub";
    CreateDirectoryA(sub.c_str(), nullptr);
    std::string dump = sub + "\\crash.exe.3.dmp";
    g_junction = AnsiToWide(work);
    {
        gbx::SeamOverride seam(g_zidadeCalls.findFirstFileW, &FindWithJunction);
        gbx::SeamOverride attributes(g_zidadeCalls.getFileAttributesW, &AttributesWithJunction);
        EXPECT_EQ(CreateCrashDumpFile(AnsiToWide(dump).c_str()), INVALID_HANDLE_VALUE);
    }
    EXPECT_FALSE(FileExists(dump));
    // The same path without the junction is fine.
    HANDLE h = CreateCrashDumpFile(AnsiToWide(dump).c_str());
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}
