// Classifying a path by its attributes and reparse tag, and a handle by its link count.
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include "access/libs/vxlog/vxLogService/vxZidadeCalls.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include <cstring>
#include <cwchar>

namespace {

// The exact entry only: a wildcard would make the search report some other entry.
bool FindEntry(const char* path, WIN32_FIND_DATAA* data)
{
    ZeroMemory(data, sizeof *data);
    if (!path || !*path || strpbrk(path, "*?"))
        return false;
    gbx::UniqueFind find(g_zidadeCalls.findFirstFile(path, data));
    if (!find) {
        return false;
    }
    return true;
}

bool HasReparseTag(const char* path, DWORD tag)
{
    WIN32_FIND_DATAA data;
    return FindEntry(path, &data) && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           data.dwReserved0 == tag;
}

} // namespace

bool IsDirectory(const char* path)
{
    WIN32_FIND_DATAA data;
    return FindEntry(path, &data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsRegularFile(const char* path)
{
    WIN32_FIND_DATAA data;
    return FindEntry(path, &data) && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsParentDirectory(const char* path)
{
    char folder[kLogPathSize];
    return CopyFolderPart(path, folder, sizeof folder, true) && IsDirectory(folder);
}

bool IsJunction(const char* path) { return HasReparseTag(path, kZidadeTagJunction); }

bool IsSymbolicLink(const char* path) { return HasReparseTag(path, kZidadeTagSymlink); }

bool HasExtraLinks(HANDLE handle, bool* zeroLinks)
{
    if (zeroLinks)
        *zeroLinks = false;
    // The standard information alone: it runs before every write, and the full
    // by-handle information also queries the volume, which costs far more.
    FILE_STANDARD_INFO info;
    if (handle == INVALID_HANDLE_VALUE || !handle ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info)) {
        return false;
    }
    if (info.NumberOfLinks == 0) {
        if (zeroLinks)
            *zeroLinks = true;
        return false;
    }
    return info.NumberOfLinks > 1;
}

bool FindReparsePointInPath(const char* path, DWORD tag, char destination[MAX_PATH])
{
    CopyPathText(destination, kLogPathSize, path);
    if (!destination[0])
        return false;
    if (HasReparseTag(destination, tag))
        return true;
    for (;;) {
        char* cut = FindLastSeparator(destination, '\\');
        if (!cut)
            return false;
        *cut = 0;
        if (destination[0] && HasReparseTag(destination, tag))
            return true;
    }
}

bool FindJunctionInPath(const char* path, char destination[MAX_PATH])
{
    return FindReparsePointInPath(path, kZidadeTagJunction, destination);
}

bool LinkOnPath(const char* path)
{
    char found[kLogPathSize];
    return FindReparsePointInPath(path, kZidadeTagJunction, found) ||
           FindReparsePointInPath(path, kZidadeTagSymlink, found);
}

bool HandleIsAtW(HANDLE handle, const wchar_t* path, bool linkItself)
{
    // An invalid handle or an empty path fails the queries below.
    if (!path)
        return false;
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!linkItself && GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return false;
    }
    wchar_t expected[MAX_PATH];
    DWORD n = GetFullPathNameW(path, MAX_PATH, expected, nullptr);
    if (n == 0 || n >= MAX_PATH)
        return false;
    // Short names of the expected path are expanded in place; links on it are not resolved.
    GetLongPathNameW(expected, expected, MAX_PATH);
    wchar_t final[MAX_PATH + 8];
    n = GetFinalPathNameByHandleW(handle, final, MAX_PATH + 8, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= MAX_PATH + 8)
        return false;
    wchar_t* f = final;
    if (!wcsncmp(f, L"\\\\?\\", 4))
        f += 4;
    // "UNC\server\share" is the share "\\server\share".
    if (!_wcsnicmp(f, L"UNC\\", 4)) {
        f += 2;
        f[0] = L'\\';
    }
    return CompareStringOrdinal(f, -1, expected, -1, TRUE) == CSTR_EQUAL;
}

bool HandleIsAt(HANDLE handle, const char* path, bool linkItself)
{
    if (!path)
        return false;
    wchar_t wide[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH))
        return false;
    // Log files live on local drives only.
    if (!wcsncmp(wide, L"\\\\", 2))
        return false;
    return HandleIsAtW(handle, wide, linkItself);
}
