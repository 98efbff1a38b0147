// Creating a dump file. A dump holds the process's memory, and the crashing process may
// be a privileged setup writing into a folder that every user may write to: nothing
// that stands at the name is opened (a planted hard link or symbolic link would make us
// overwrite a file of somebody else's choosing), and only the process's own user,
// SYSTEM and administrators may read the file.
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxSddl.h"
#include <sddl.h>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

constexpr size_t kPathSize = 260;

// "D:P..." so that nothing is inherited from the folder.
bool MakeDumpDescriptor(gbx::UniqueLocal& descriptor)
{
    gbx::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return false;
    alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size))
        return false;
    char* sidText = nullptr;
    if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sidText))
        return false;
    gbx::UniqueLocal sidOwner(sidText);
    char sddl[256];
    int n = snprintf(sddl, sizeof sddl, "D:P(A;;FA;;;%s)(A;;FA;;;SY)(A;;FA;;;BA)", sidText);
    return n > 0 && static_cast<size_t>(n) < sizeof sddl && gbx::DescriptorFromSddl(sddl, descriptor);
}

// The handle was opened at `path` itself: no link on the way led somewhere else. A dump
// may be named on a share, so "\\server\..." is compared as well.
bool FinalPathIs(HANDLE file, const wchar_t* path)
{
    wchar_t final[kPathSize + 8];
    DWORD n = GetFinalPathNameByHandleW(file, final, kPathSize + 8, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= kPathSize + 8)
        return false;
    // "\\?\C:\..." or "\\?\UNC\server\...", against "C:\..." or "\\server\...".
    const wchar_t* resolved = final;
    if (wcsncmp(final, L"\\\\?\\", 4) == 0) {
        resolved = final + 4;
        if (wcsncmp(resolved, L"UNC\\", 4) == 0) {
            final[6] = L'\\';
            resolved = final + 6;
        }
    }
    wchar_t named[kPathSize];
    n = GetLongPathNameW(path, named, kPathSize);
    return n > 0 && n < kPathSize && CompareStringOrdinal(resolved, -1, named, -1, TRUE) == CSTR_EQUAL;
}

// The handle names the file at `path` itself: one link, and no link on the way.
bool IsFileAtPath(HANDLE file, const wchar_t* path)
{
    FILE_STANDARD_INFO info;
    return GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) && info.NumberOfLinks == 1 &&
           FinalPathIs(file, path);
}

// Whatever stands at the name, through a handle opened on the entry itself (a link there
// is removed, not its target) and checked to be at the name: a link planted on the
// folders since the check by name is not followed.
void RemoveEntryAt(const wchar_t* path)
{
    gbx::UniqueFile entry(CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (entry && FinalPathIs(entry.get(), path))
        MarkDeleteOnClose(entry.get());
}

} // namespace

HANDLE CreateCrashDumpFile(const wchar_t* path)
{
    wchar_t given[kPathSize];
    if (!CopyWidePath(given, path))
        return INVALID_HANDLE_VALUE;
    wchar_t full[kPathSize];
    DWORD n = GetFullPathNameW(given, kPathSize, full, nullptr);
    if (n == 0 || n >= kPathSize)
        return INVALID_HANDLE_VALUE;
    if (LinkOnPath(full))
        return INVALID_HANDLE_VALUE;

    gbx::UniqueLocal descriptor;
    if (!MakeDumpDescriptor(descriptor))
        return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor.get(), FALSE};

    // The file is created new, never opened: what stood at the name is gone or makes the
    // creation fail.
    RemoveEntryAt(full);
    gbx::UniqueFile file(g_crashCalls.createFile(full, GENERIC_WRITE | DELETE, FILE_SHARE_WRITE, &security, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return INVALID_HANDLE_VALUE;
    if (!IsFileAtPath(file.get(), full)) {
        MarkDeleteOnClose(file.get());
        return INVALID_HANDLE_VALUE;
    }
    return file.release();
}
