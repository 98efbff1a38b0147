// What the crash tests share: the registry values, the child program, reading dumps
// with dbghelp, the shared client log and the access list of a file.
#pragma once
#include <windows.h>
#include "tests/support/testSupport.h"
#include <string>
#include <vector>

#define CRASH_KEY "SOFTWARE\\Vorla Zidade\\Logging"

void SetCrashValueDword(const char* name, DWORD value);
void SetCrashValueText(const char* name, const char* value);
void DeleteCrashValues();

std::string FolderOf(const std::string& path);
std::string ExecutableFolder();
// A fresh, empty folder C:\crashwork\<name>.
std::string FreshWorkFolder(const std::string& name);
DWORD LinkCount(const std::string& path);

// A child run: started suspended so that a test can prepare for its process id.
struct ChildRun {
    DWORD processId = 0;
    DWORD exitCode = 0;
    bool ended = false;
    DWORD startError = 0; // the last failed start's error, if a start failed
};
using BeforeResume = void (*)(DWORD processId, void* context);
// The child is crash_child.exe beside this program, or `program` (a copy elsewhere).
ChildRun RunChild(const std::string& mode, const std::string& work, const std::string& dumpName,
                  BeforeResume before = nullptr, void* context = nullptr, const std::wstring& program = L"");

struct DumpContent {
    bool readable = false;
    DWORD exceptionCode = 0;
    DWORD threadId = 0;
    ULONG64 exceptionAddress = 0;
    bool hasMemoryList = false;     // MiniDumpNormal keeps stacks and a little memory
    bool hasMemory64List = false;   // MiniDumpWithFullMemory keeps all of it
    ULONG64 size = 0;
};
DumpContent ReadDump(const std::string& path);
DumpContent ReadDump(const std::wstring& path);

// The records of the shared client log, each without its record header.
std::vector<std::string> LogLines();
std::vector<std::string> LinesContaining(const std::string& text);

// A read of the address through ECX, a fault where the address is not mapped; the
// handler of a test that catches the fault points ECX at memory of its own and continues.
DWORD ReadThroughEcx(const volatile DWORD* address);
// The code this platform reports for a real access violation: 0xC0000005 on Windows and
// in Wine. Wine under qemu's user-mode emulation (a kernel that runs no 32-bit programs)
// reports 0xC000001D, an illegal instruction; the cases that need the real code skip.
DWORD ReportedAccessViolationCode();
bool AccessViolationsAreReported();
#define SKIP_UNLESS_ACCESS_VIOLATIONS_ARE_REPORTED()                                                           \
    if (!AccessViolationsAreReported())                                                                      \
    GTEST_SKIP() << "This platform reports an access violation as 0x" << std::hex << std::uppercase          \
                 << ReportedAccessViolationCode() << ", not 0xC0000005 (Wine under qemu's user-mode "       \
                 << "emulation): the case needs the real code"

// A descriptor's DACL as the SID strings of its allowing entries; protected tells
// whether it inherits nothing.
std::vector<std::string> DescriptorAllowedSids(PSECURITY_DESCRIPTOR descriptor, bool* isProtected);
