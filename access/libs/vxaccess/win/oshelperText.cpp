#include "access/libs/vxaccess/win/oshelperText.h"
#include "gbx1/Win32/include/gbx/gbxSystemLibrary.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#define SECURITY_WIN32
#include <security.h>
#include <secext.h>
#include <shlobj.h>
#include <new>
#include <wchar.h>

bool AppDataPath(const wchar_t* suffix, wchar_t* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return false;
    buffer[0] = 0;
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, folder)))
        return false;
    const size_t folderChars = wcslen(folder);
    const size_t suffixChars = wcslen(suffix);
    if (folderChars + suffixChars >= size)
        return false;
    wmemcpy(buffer, folder, folderChars);
    wmemcpy(buffer + folderChars, suffix, suffixChars + 1);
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


gbx::WideText QuotedCommandLine(const wchar_t* program)
{
    // A path cannot hold a quote, so the quotes alone delimit it.
    const size_t chars = wcslen(program) + 2;
    wchar_t* line = new (std::nothrow) wchar_t[chars + 1];
    if (!line)
        return gbx::WideText();
    line[0] = L'"';
    wmemcpy(line + 1, program, chars - 2);
    line[chars - 1] = L'"';
    line[chars] = 0;
    return gbx::WideText(gbx::kAdoptBuffer, line, chars);
}
