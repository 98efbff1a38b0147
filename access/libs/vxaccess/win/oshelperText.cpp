#include "access/libs/vxaccess/win/oshelperText.h"
#include "gbx1/Win32/include/gbx/gbxSystemLibrary.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#define SECURITY_WIN32
#include <security.h>
#include <secext.h>
#include <shlobj.h>
#include <stdio.h>

bool AppDataPath(const char* suffix, char* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return false;
    buffer[0] = 0;
    char folder[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, folder)))
        return false;
    int n = snprintf(buffer, size, "%s%s", folder, suffix);
    // snprintf returns the length needed without the terminator: with size 10, a text of 10
    // characters gives 10 and counts as cut.
    if (n < 0 || static_cast<DWORD>(n) >= size) {
        buffer[0] = 0;
        return false;
    }
    return true;
}

int SamCompatibleUserNameStep(char* buffer, ULONG size, DWORD* error)
{
    gbx::UniqueLibrary secur32(gbx::LoadSystemLibrary("secur32.dll"));
    if (!secur32) {
        *error = ::GetLastError();
        return 1;
    }
    auto getUserNameEx = GBX_GET_FUNCTION(secur32.get(), GetUserNameExA);
    if (!getUserNameEx) {
        *error = ::GetLastError();
        return 2;
    }
    ULONG length = size;
    if (!getUserNameEx(NameSamCompatible, buffer, &length)) {
        *error = ::GetLastError();
        // The step number lets os_getUserSid log a message of its own for each failure.
        return 3;
    }
    *error = 0;
    return 0;
}

bool SamCompatibleUserName(char* buffer, ULONG size)
{
    DWORD error = 0;
    if (SamCompatibleUserNameStep(buffer, size, &error) == 0)
        return true;
    ::SetLastError(error);
    return false;
}

void CutAfterLastBackslash(char* text)
{
    char* last = nullptr;
    // CharNextA moves by whole characters, because in a double-byte code page the second byte can
    // equal a backslash.
    for (char* p = text; *p; p = ::CharNextA(p))
        if (*p == '\\')
            last = p;
    if (last)
        last[1] = 0;
}
