/*
 * Sets up the conditions for a crash, runs it in a child process and reads back what it left
 * behind. A typical path clears the registry values, empties a work folder, passes that folder to
 * RunChild, and then checks the dump with ReadDump and the log with LinesContaining. Most helpers
 * keep no state and report failure through default or empty results instead of throwing. The
 * exception is the access violation probe at the end, which shares globals with its vectored
 * handler and caches its answer for the life of the process.
 */
#include "crashSupport.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include <dbghelp.h>
#include <sddl.h>
#include <cstdio>

namespace {
// Opens the key, creating it if it is absent, and leaves closing it to the caller. KEY_WOW64_32KEY
// makes 32-bit and 64-bit builds of the tests use the same registry view.
HKEY CreateCrashKey()
{
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, CRASH_KEY, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key,
                    nullptr);
    return key;
}
} // namespace

void SetCrashValueDword(const char* name, DWORD value)
{
    HKEY key = CreateCrashKey();
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

void SetCrashValueText(const char* name, const char* value)
{
    HKEY key = CreateCrashKey();
    // The size of a REG_SZ value includes the terminating null: "6" is stored as 2 bytes, "" as 1.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(strlen(value) + 1));
    RegCloseKey(key);
}

void DeleteCrashValues()
{
    HKEY key = CreateCrashKey();
    // A value that is not there only makes its deletion fail, which is harmless. The key itself
    // stays.
    for (const char* name : {"DisableCrashDump", "EnableMemoryDump", "CrashDumpType"})
        RegDeleteValueA(key, name);
    RegCloseKey(key);
}

std::string FolderOf(const std::string& path)
{
    // "C:\a\b.txt" gives "C:\a". Without a backslash find_last_of returns npos, and the whole path
    // comes back.
    return path.substr(0, path.find_last_of('\\'));
}

std::string ExecutableFolder()
{
    return FolderOf(BesideThisProgram(""));
}

std::string FreshWorkFolder(const std::string& name)
{
    CreateDirectoryA("C:\\crashwork", nullptr);
    std::string folder = "C:\\crashwork\\" + name;
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const std::string& f : FolderEntries(folder))
        DeleteFileA((folder + "\\" + f).c_str());
    return folder;
}

DWORD LinkCount(const std::string& path)
{
    // Access 0 is enough to query file information, and the full sharing mode avoids conflicts
    // with handles open elsewhere.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    bool ok = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    // An existing file has at least one link, so 0 means that it could not be opened or queried.
    return ok ? info.nNumberOfLinks : 0;
}

ChildRun RunChild(const std::string& mode, const std::string& work, const std::string& dumpName,
                  BeforeResume before, void* context, const std::wstring& program)
{
    ChildRun run;
    // The child receives three arguments: the mode, the quoted work folder and the quoted dump
    // name. "-" holds the third place when no dump name is given.
    std::wstring command = L"\"" + (program.empty() ? AnsiToWide(BesideThisProgram("crash_child.exe")) : program) + L"\" " +
                           AnsiToWide(mode + " \"" + work + "\" \"" + (dumpName.empty() ? "-" : dumpName) + "\"");
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // A start can fail for a moment on a loaded machine (seen once among hundreds of starts):
    // the child is started again before the run counts as failed, and the error is kept.
    const std::wstring folder = AnsiToWide(work);
    for (int attempt = 0;; ++attempt) {
        // CreateProcessW may write into its command line buffer, so each attempt gets a fresh
        // copy.
        std::wstring line = command;
        if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, folder.c_str(), &si,
                           &pi))
            break;
        run.startError = GetLastError();
        fprintf(stderr, "crash_child.exe did not start, error %lu\n", static_cast<unsigned long>(run.startError));
        // Attempts 0, 1 and 2 make three starts, a second apart. After the last failure processId
        // is still 0 and ended is false. startError alone does not mean failure, because it
        // survives a later successful start.
        if (attempt == 2)
            return run;
        Sleep(1000);
    }
    run.processId = pi.dwProcessId;
    if (before)
        before(pi.dwProcessId, context);
    ResumeThread(pi.hThread);
    // Bounded against a hang only: a full-memory dump of a Wine process is about 190 MB
    // and takes a minute and more on a loaded machine.
    if (WaitForSingleObject(pi.hProcess, 180000) == WAIT_OBJECT_0) {
        // exitCode has meaning only when ended is true; after a timeout it keeps its default 0.
        run.ended = true;
        GetExitCodeProcess(pi.hProcess, &run.exitCode);
    } else {
        TerminateProcess(pi.hProcess, 255);
        // Termination is asynchronous, so this gives the child time to be gone before the caller
        // looks at its files.
        WaitForSingleObject(pi.hProcess, 10000);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return run;
}

DumpContent ReadDump(const std::string& path)
{
    return ReadDump(AnsiToWide(path));
}

DumpContent ReadDump(const std::wstring& path)
{
    DumpContent dump;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return dump;
    LARGE_INTEGER size = {};
    GetFileSizeEx(file, &size);
    dump.size = static_cast<ULONG64>(size.QuadPart);
    // An empty file cannot be mapped, so it skips the mapping and is reported with size 0 and
    // readable false.
    HANDLE mapping = size.QuadPart ? CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr) : nullptr;
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    // The signature reads "MDMP".
    if (view && static_cast<const MINIDUMP_HEADER*>(view)->Signature == 0x504D444Du) {
        MINIDUMP_DIRECTORY* entry = nullptr;
        void* stream = nullptr;
        ULONG streamSize = 0;
        // readable requires a complete exception stream. A dump without one still gets its memory
        // list flags filled in below.
        if (MiniDumpReadDumpStream(view, ExceptionStream, &entry, &stream, &streamSize) &&
            streamSize >= sizeof(MINIDUMP_EXCEPTION_STREAM)) {
            auto* exception = static_cast<MINIDUMP_EXCEPTION_STREAM*>(stream);
            dump.readable = true;
            dump.threadId = exception->ThreadId;
            dump.exceptionCode = exception->ExceptionRecord.ExceptionCode;
            dump.exceptionAddress = exception->ExceptionRecord.ExceptionAddress;
        }
        dump.hasMemoryList = MiniDumpReadDumpStream(view, MemoryListStream, &entry, &stream, &streamSize) != FALSE;
        dump.hasMemory64List = MiniDumpReadDumpStream(view, Memory64ListStream, &entry, &stream, &streamSize) != FALSE;
    }
    // The stream pointers lead into the view, so it is unmapped only after the needed fields have
    // been copied.
    if (view)
        UnmapViewOfFile(view);
    if (mapping)
        CloseHandle(mapping);
    CloseHandle(file);
    return dump;
}

std::vector<std::string> LogLines()
{
    char path[MAX_PATH] = {};
    VXLogGetLogPath(path, sizeof path);
    std::string text = ReadWholeFile(path);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        // A last record without its line end is left out.
        if (end == std::string::npos)
            break;
        // The record keeps its "\r\n". The prefix is 5 + 1 + 2 + 1 = 9 characters, so "00042,07
        // text\r\n" becomes "text\r\n".
        std::string record = text.substr(at, end + 2 - at);
        // "%05d,%02d " precedes every line.
        lines.push_back(record.size() > 9 ? record.substr(9) : record);
        at = end + 2;
    }
    return lines;
}

std::vector<std::string> LinesContaining(const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& line : LogLines())
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

std::vector<std::string> DescriptorAllowedSids(PSECURITY_DESCRIPTOR sd, bool* isProtected)
{
    std::vector<std::string> sids;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    if (isProtected)
        *isProtected = (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    // An absent or null DACL yields an empty list, although a null DACL grants everyone access.
    for (DWORD i = 0; present && dacl && i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)))
            continue;
        if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            // The placeholder keeps the entry's position, so a comparison with an exact SID list
            // fails on a denying entry.
            sids.push_back("not an allowing entry");
            continue;
        }
        char* text = nullptr;
        // The SID is stored inside the entry, beginning at SidStart; the string is allocated by
        // the system and freed with LocalFree.
        ConvertSidToStringSidA(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text);
        sids.push_back(text ? text : "?");
        LocalFree(text);
    }
    return sids;
}

// The address is tied to one known register so that an exception handler can replace it in the
// saved context. Continuing then repeats the same load from the new address.
DWORD ReadThroughEcx(const volatile DWORD* address)
{
    DWORD value;
#ifdef _WIN64
    __asm__ volatile("movl (%%rcx), %%eax" : "=a"(value) : "c"(address) : "memory");
#else
    __asm__ volatile("movl (%%ecx), %%eax" : "=a"(value) : "c"(address) : "memory");
#endif
    return value;
}

namespace {

volatile DWORD g_probeTarget;
DWORD g_probeThread;
DWORD g_probeCode;

LONG CALLBACK CatchProbe(EXCEPTION_POINTERS* exception)
{
    // A vectored handler sees exceptions from the whole process; those of other threads are passed
    // on.
    if (GetCurrentThreadId() != g_probeThread)
        return EXCEPTION_CONTINUE_SEARCH;
    g_probeCode = exception->ExceptionRecord->ExceptionCode;
#ifdef _WIN64
    exception->ContextRecord->Rcx = reinterpret_cast<DWORD64>(&g_probeTarget);
#else
    exception->ContextRecord->Ecx = reinterpret_cast<DWORD>(&g_probeTarget);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

DWORD ReportedAccessViolationCode()
{
    // The static initializer runs the probe once, on the first call; later calls return the stored
    // code.
    static DWORD code = [] {
        g_probeThread = GetCurrentThreadId();
        // The handler must be in place before the read and, being registered first in the chain,
        // takes the fault before frame handlers see it.
        void* handler = AddVectoredExceptionHandler(1, CatchProbe);
        ReadThroughEcx(reinterpret_cast<const volatile DWORD*>(0x10));   // never mapped
        RemoveVectoredExceptionHandler(handler);
        g_probeThread = 0;
        return g_probeCode;
    }();
    return code;
}

bool AccessViolationsAreReported()
{
    return ReportedAccessViolationCode() == EXCEPTION_ACCESS_VIOLATION;
}
