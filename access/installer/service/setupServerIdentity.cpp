#include "access/installer/service/setupServerIdentity.h"
#include "access/installer/service/setupServiceCalls.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include <sddl.h>
#include <wchar.h>

namespace {

constexpr DWORD kImageUnits = 1024;
// The setup service runs as LocalSystem from the product's folder under Program Files.
const wchar_t kLocalSystemSid[] = L"S-1-5-18";
const wchar_t kServiceImageTail[] = L"\\Vorla Zidade\\VorlaSetupService.exe";

bool ServerRunsAsExpectedAccount(HANDLE process)
{
    wchar_t expected[256] = {};
    if (!g_setupServiceCalls.expectedServerAccount(expected, 256))
        return false;
    expected[255] = 0;
    gbx::UniqueLocal expectedSid;
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(expected, &sid))
        return false;
    expectedSid.reset(sid);

    gbx::UniqueHandle token;
    if (!OpenProcessToken(process, TOKEN_QUERY, token.put()))
        return false;
    // TOKEN_USER followed by the SID it points to.
    alignas(8) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof(buffer), &size))
        return false;
    const TOKEN_USER* user = reinterpret_cast<const TOKEN_USER*>(buffer);
    return IsValidSid(user->User.Sid) && EqualSid(user->User.Sid, expectedSid.get());
}

bool ServerImageIsExpected(HANDLE process)
{
    wchar_t expected[kImageUnits] = {};
    if (!g_setupServiceCalls.expectedServerImage(expected, kImageUnits))
        return false;
    expected[kImageUnits - 1] = 0;
    if (!expected[0])
        return false;
    wchar_t image[kImageUnits] = {};
    DWORD size = kImageUnits;
    if (!QueryFullProcessImageNameW(process, 0, image, &size))
        return false;
    return CompareStringOrdinal(image, -1, expected, -1, TRUE) == CSTR_EQUAL;
}

} // namespace

bool DefaultExpectedServerAccount(wchar_t* destination, DWORD capacity)
{
    if (!destination || capacity <= wcslen(kLocalSystemSid))
        return false;
    wcscpy(destination, kLocalSystemSid);
    return true;
}

bool DefaultExpectedServerImage(wchar_t* destination, DWORD capacity)
{
    wchar_t folder[MAX_PATH] = {};
    if (!destination || !SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PROGRAM_FILES, FALSE))
        return false;
    folder[MAX_PATH - 1] = 0;
    size_t folderLength = wcslen(folder);
    size_t tailLength = wcslen(kServiceImageTail);
    if (folderLength == 0 || folderLength + tailLength >= capacity)
        return false;
    wmemcpy(destination, folder, folderLength);
    wmemcpy(destination + folderLength, kServiceImageTail, tailLength + 1);
    return true;
}

bool IsSetupServiceServer(HANDLE pipe)
{
    ULONG serverProcessId = 0;
    if (!GetNamedPipeServerProcessId(pipe, &serverProcessId) || serverProcessId == 0)
        return false;
    gbx::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverProcessId));
    if (!process)
        return false;
    return ServerRunsAsExpectedAccount(process.get()) && ServerImageIsExpected(process.get());
}
