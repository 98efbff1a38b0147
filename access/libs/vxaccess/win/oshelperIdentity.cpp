// The user's SID string, the name of the user's access service instance and the user
// switch of the command line.
#include "access/libs/vxaccess/win/oshelper.h"
#include "access/libs/vxaccess/win/oshelperCalls.h"
#include "access/libs/vxaccess/win/oshelperText.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxText.h"
#include <sddl.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

namespace {

constexpr DWORD kAccountChars = 257;   // UNLEN + 1
constexpr DWORD kNameBuffer = 1024;
constexpr char kComponent[] = "oshelper";

} // namespace

int os_getUserSid(char* buffer, DWORD size)
{
    char account[kAccountChars] = {};
    DWORD error = 0;
    switch (SamCompatibleUserNameStep(account, kAccountChars, &error)) {
    case 1:
        VXLOG_FAIL(OS_SID_FAILED, VXLOG_ERROR, kComponent, "unable to load zarevu32.dll, error %d", error);
    case 2:
        VXLOG_FAIL(OS_SID_FAILED, VXLOG_ERROR, kComponent, "unable to find GetUserNameEx, error %d", error);
    case 3:
        VXLOG_FAIL(OS_SID_FAILED, VXLOG_ERROR, kComponent, "unable to get fully qualified user name, error %d", error);
    default:
        break;
    }

    DWORD sidSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use = SidTypeUnknown;
    g_oshelperCalls.lookupAccountNameA(nullptr, account, nullptr, &sidSize, nullptr, &domainSize, &use);
    error = ::GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER)
        VXLOG_FAIL(OS_SID_FAILED, VXLOG_ERROR, kComponent, "unable to look up account name, error %d", error);
    gbx::UniqueLocal sid(::LocalAlloc(LMEM_ZEROINIT, sidSize));
    gbx::UniqueLocal domain(sid ? ::LocalAlloc(LMEM_ZEROINIT, domainSize) : nullptr);
    if (!sid || !domain) {
        error = ::GetLastError();
        VXLOG_FAIL(OS_SID_OUT_OF_MEMORY, VXLOG_ERROR, kComponent, "LocalAlloc failed, error %d", error);
    }
    if (!g_oshelperCalls.lookupAccountNameA(nullptr, account, sid.get(), &sidSize, static_cast<char*>(domain.get()),
                                            &domainSize, &use)) {
        error = ::GetLastError();
        VXLOG_FAIL(OS_SID_FAILED, VXLOG_ERROR, kComponent, "unable to look up account name, error %d", error);
    }
    if (use != SidTypeUser) {
        error = ::GetLastError();
        VXLOG_FAIL(OS_SID_FAILED, VXLOG_ERROR, kComponent, "unable to look up account name (wrong SID type), error %d",
                   error);
    }
    gbx::UniqueLocal text;
    if (!::ConvertSidToStringSidA(sid.get(), reinterpret_cast<char**>(text.put()))) {
        error = ::GetLastError();
        VXLOG_FAIL(OS_SID_FAILED, VXLOG_ERROR, kComponent, "unable to convert the user SID to string, error %d", error);
    }
    // A cut SID would name another account: too small a buffer is a failure, and the
    // buffer is always terminated.
    const char* sidText = static_cast<const char*>(text.get());
    if (!buffer || size == 0)
        return OS_SID_FAILED;
    return gbx::CopyBounded(buffer, size, sidText) == strlen(sidText) ? OS_SID_OK : OS_SID_FAILED;
}

int os_getServiceInstanceName(char* buffer, DWORD size)
{
    char sid[kNameBuffer] = {};
    int result = os_getUserSid(sid, sizeof sid);
    if (result != OS_SID_OK)
        VXLOG_FAIL(OS_FAILED, VXLOG_ERROR, kComponent, "unable to get user ID, error %d", result);
    if (!buffer || size == 0)
        return OS_FAILED;
    int n = snprintf(buffer, size, "VorlaZarevuService.%s", sid);
    buffer[size - 1] = 0;
    // The name is cut at the buffer, as callers expect; a cut name is not the user's
    // instance name, so it is reported as a failure.
    return n >= 0 && static_cast<DWORD>(n) < size ? OS_OK : OS_FAILED;
}

// "-user" or "/user" anywhere, in any letter case, also inside a longer word.
bool os_hasNoUserSwitch()
{
    const wchar_t* line = ::GetCommandLineW();
    for (; line && *line; ++line) {
        if (*line != L'-' && *line != L'/')
            continue;
        int matched = 0;
        while (matched < 4 && line[1 + matched] &&
               (iswupper(line[1 + matched]) ? towlower(line[1 + matched]) : line[1 + matched]) == L"user"[matched])
            ++matched;
        if (matched == 4)
            return false;
    }
    return true;
}
