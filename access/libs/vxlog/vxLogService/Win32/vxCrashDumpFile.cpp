// Creating a dump file. A dump holds the process's memory, and the crashing process may
// be a privileged setup writing into a folder that every user may write to: nothing
// that stands at the name is opened (a planted hard link or symbolic link would make us
// overwrite a file of somebody else's choosing), and only the process's own user,
// SYSTEM and administrators may read the file.
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxSddl.h"
#include <sddl.h>
#include <cstdio>
#include <cstring>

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

// The handle names the file at `path` itself: one link, and no link on the way that
// led somewhere else.
bool IsFileAtPath(HANDLE file, const char* path)
{
    FILE_STANDARD_INFO info;
    if (!GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) || info.NumberOfLinks != 1)
        return false;
    char final[kPathSize + 8];
    DWORD n = GetFinalPathNameByHandleA(file, final, sizeof final, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= sizeof final)
        return false;
    // "\\?\C:\..." or "\\?\UNC\server\...", against "C:\..." or "\\server\...".
    const char* resolved = final;
    if (strncmp(final, "\\\\?\\", 4) == 0) {
        resolved = final + 4;
        if (strncmp(resolved, "UNC\\", 4) == 0) {
            final[6] = '\\';
            resolved = final + 6;
        }
    }
    char named[kPathSize];
    n = GetLongPathNameA(path, named, sizeof named);
    return n > 0 && n < sizeof named && _stricmp(resolved, named) == 0;
}

} // namespace

HANDLE CreateCrashDumpFile(const char* path)
{
    if (!path || !*path || strnlen(path, kPathSize) >= kPathSize)
        return INVALID_HANDLE_VALUE;
    char full[kPathSize];
    DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full)
        return INVALID_HANDLE_VALUE;
    if (LinkOnPath(full))
        return INVALID_HANDLE_VALUE;

    gbx::UniqueLocal descriptor;
    if (!MakeDumpDescriptor(descriptor))
        return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor.get(), FALSE};

    // Whatever stands at the name is removed (a link is removed, not its target) and the
    // file is created new, never opened.
    DeleteFileA(full);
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
