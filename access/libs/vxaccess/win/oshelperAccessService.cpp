// Starting the user-mode access service after checking its signature, and waiting
// until the user's service process has ended.
#include "access/libs/vxaccess/win/oshelper.h"
#include "access/libs/vxaccess/win/oshelperCalls.h"
#include "access/libs/vxaccess/win/oshelperText.h"
#include "access/libs/vxaccess/win/verify.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxSystemLibrary.h"
#include <wtsapi32.h>
#include <stdio.h>
#include <string.h>

OshelperCalls g_oshelperCalls;

namespace {

constexpr wchar_t kServiceExecutable[] = L"\\Vorla Zidade\\ZEFA\\VorlaZarevuService.exe";
constexpr DWORD kAccountChars = 257;
constexpr DWORD kPollMs = 500;
// The room for the image name of the started process, and how long its end is awaited
// after it has been told to end.
constexpr DWORD kImageChars = 1024;
constexpr DWORD kEndedMs = 5000;
// The exit code of a started process that is not the checked file (ERROR_INVALID_IMAGE_HASH).
constexpr UINT kRefusedExitCode = 577;

// The accepted signers of the service executable: build settings.
constexpr const char* kSigners[5] = {VX_SIGNER_NAME_1, VX_SIGNER_NAME_2, VX_SIGNER_NAME_3, VX_SIGNER_NAME_4,
                                     VX_SIGNER_NAME_5};

// The components of the log lines: the service's start, the search for its process,
// the end of the wait.
constexpr char kStart[] = "AccessClient";
constexpr char kWait[] = "os_helper";
constexpr char kWaitEnd[] = "IpcContext";

// The first entry of the enumeration that is the image, runs as the account and is
// not this process; 0 when there is none.
DWORD FindServiceProcess(const WTS_PROCESS_INFOA* entries, DWORD count, const char* image, const char* account)
{
    const DWORD self = ::GetCurrentProcessId();
    for (DWORD i = 0; i < count; ++i) {
        const WTS_PROCESS_INFOA& entry = entries[i];
        if (!entry.pProcessName || strcmp(entry.pProcessName, image) != 0 || entry.ProcessId == self)
            continue;
        char name[kAccountChars] = {};
        char domain[kAccountChars] = {};
        DWORD nameChars = kAccountChars;
        DWORD domainChars = kAccountChars;
        SID_NAME_USE use;
        if (!entry.pUserSid ||
            !::LookupAccountSidA(nullptr, entry.pUserSid, name, &nameChars, domain, &domainChars, &use)) {
            // One process whose owner cannot be named does not hide the user's own.
            DWORD error = ::GetLastError();
            VXLOG_LINE(VXLOG_ERROR, kWait, "unable to lookup account user name, errro %d", error);
            continue;
        }
        char owner[kAccountChars] = {};
        snprintf(owner, sizeof owner, "%s\\%s", domain, name);
        if (strcmp(owner, account) == 0)
            return entry.ProcessId;
    }
    return 0;
}

// The image of the started process is the file held open: same volume, same file.
// The image is reopened by the name the system gave the process, since no handle to it
// can be had; while the checked file is held it cannot be moved away from its name.
bool ImageIsHeldFile(HANDLE process, HANDLE held)
{
    wchar_t image[kImageChars];
    DWORD chars = kImageChars;
    if (!::QueryFullProcessImageNameW(process, 0, image, &chars))
        return false;
    gbx::UniqueFile opened(::CreateFileW(image, FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION started;
    BY_HANDLE_FILE_INFORMATION checked;
    return opened && ::GetFileInformationByHandle(opened.get(), &started) &&
           ::GetFileInformationByHandle(held, &checked) &&
           started.dwVolumeSerialNumber == checked.dwVolumeSerialNumber &&
           started.nFileIndexHigh == checked.nFileIndexHigh && started.nFileIndexLow == checked.nFileIndexLow;
}

bool SignedByAnAcceptedSigner(HANDLE executable, const wchar_t* path)
{
    return vxVerifySignatureOfOpenFile(executable, path, kSigners[0], kSigners[1], kSigners[2], kSigners[3],
                                       kSigners[4]);
}

} // namespace

int os_startAccessService()
{
    VXLOG_LINE(VXLOG_INFO, kStart, "starting user mode Access Service...");
    wchar_t path[MAX_PATH];
    if (!AppDataPath(kServiceExecutable, path, MAX_PATH))
        return OS_NOT_STARTED;

    // Held from before the check until the process runs: while it is open nobody can
    // write, replace, rename or delete the file.
    gbx::UniqueFile executable(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    // The folders on the path belong to the user: through a link on it the start would
    // look up another file than the one checked.
    if (executable && !HandleIsAtW(executable.get(), path))
        VXLOG_FAIL(OS_BAD_SIGNATURE, VXLOG_ERROR, kStart, "access service executable is reached through a link, not started");
    if (!executable || !SignedByAnAcceptedSigner(executable.get(), path))
        VXLOG_FAIL(OS_BAD_SIGNATURE, VXLOG_ERROR, kStart, "invalid signature detected on acccess service");

    gbx::WideText commandLine = QuotedCommandLine(path);
    if (commandLine.empty())
        return OS_NOT_STARTED;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    // Suspended: not one instruction of it runs before its image is known to be the
    // checked file, since the path is looked up once more here.
    if (!g_oshelperCalls.createProcessW(path, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                        nullptr, &startup, &started))
        return OS_NOT_STARTED;
    gbx::ProcessInformation process(started);
    if (!ImageIsHeldFile(process.process.get(), executable.get())) {
        ::TerminateProcess(process.process.get(), kRefusedExitCode);
        ::WaitForSingleObject(process.process.get(), kEndedMs);
        VXLOG_FAIL(OS_BAD_SIGNATURE, VXLOG_ERROR, kStart, "started access service is not the checked executable, ended");
    }
    if (::ResumeThread(process.thread.get()) == static_cast<DWORD>(-1)) {
        ::TerminateProcess(process.process.get(), kRefusedExitCode);
        return OS_NOT_STARTED;
    }
    return OS_OK;
}

ServiceWait WaitForServiceProcess(const char* imageName, const char* account)
{
    gbx::UniqueLibrary wtsapi32(gbx::LoadSystemLibrary("wtsapi32.dll"));
    if (!wtsapi32) {
        DWORD error = ::GetLastError();
        VXLOG_FAIL(ServiceWait::Failed, VXLOG_ERROR, kWait, "unable to load library on wtsapi32.dll, error %d", error);
    }
    auto enumerate = reinterpret_cast<decltype(&::WTSEnumerateProcessesA)>(
        reinterpret_cast<void*>(g_oshelperCalls.getWtsFunction(wtsapi32.get(), "WTSEnumerateProcessesA")));
    if (!enumerate) {
        DWORD error = ::GetLastError();
        VXLOG_FAIL(ServiceWait::Failed, VXLOG_ERROR, kWait, "error getting procedure WTSEnumerateProcessesA, error %d", error);
    }
    auto freeMemory = reinterpret_cast<decltype(&::WTSFreeMemory)>(
        reinterpret_cast<void*>(g_oshelperCalls.getWtsFunction(wtsapi32.get(), "WTSFreeMemory")));
    if (!freeMemory) {
        DWORD error = ::GetLastError();
        VXLOG_FAIL(ServiceWait::Failed, VXLOG_ERROR, kWait, "error getting procedure pfnWTSFreeMemory, error %d", error);
    }
    WTS_PROCESS_INFOA* entries = nullptr;
    DWORD count = 0;
    if (!enumerate(WTS_CURRENT_SERVER_HANDLE, 0, 1, &entries, &count)) {
        DWORD error = ::GetLastError();
        VXLOG_FAIL(ServiceWait::Failed, VXLOG_ERROR, kWait, "WTSEnumProcesses failed, error %d", error);
    }
    DWORD pid = FindServiceProcess(entries, count, imageName ? imageName : "", account ? account : "");
    freeMemory(entries);
    if (pid == 0)
        VXLOG_FAIL(ServiceWait::NoProcess, VXLOG_ERROR, kWait, "unable to find process matching current name/user");

    // One handle for the whole wait: it ends when that process ends, even while others
    // still hold it open, and a later process with the same id is never waited for.
    gbx::UniqueHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pid));
    const DWORD bound = g_oshelperCalls.processExitBoundMs;
    const ULONGLONG start = ::GetTickCount64();
    while (process) {
        // Alertable: queued asynchronous procedure calls run on this thread meanwhile.
        DWORD waited = ::WaitForSingleObjectEx(process.get(), kPollMs, TRUE);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_FAILED)
            break;
        if (::GetTickCount64() - start >= bound)
            VXLOG_FAIL(ServiceWait::Abandoned, VXLOG_ERROR, kWaitEnd, "process pid/%d still running after %u ms, wait abandoned",
                       static_cast<int>(pid), static_cast<unsigned>(bound));
    }
    VXLOG_LINE(VXLOG_ERROR, kWaitEnd, "process pid/%d not found, wait completed", static_cast<int>(pid));
    return ServiceWait::Ended;
}

bool os_waitForProcessExit(const char* imageName, const char* account)
{
    WaitForServiceProcess(imageName, account);
    return false;
}
