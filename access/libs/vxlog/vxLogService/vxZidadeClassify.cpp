// Classifying a path by its attributes and reparse tag, and a handle by its link count.
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include "access/libs/vxlog/vxLogService/vxZidadeCalls.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace {

// The exact entry only: a wildcard would make the search report some other entry.
// Its attributes come first, from the entry itself (a link's own, not its target's): a
// search reads the folder and costs many times more, so it runs only where its answer
// can differ, for a reparse point (its tag) and for a failure other than a missing name.
template <class Char, class FindData, class Attributes, class Find>
bool FindExactEntry(const Char* path, bool wildcard, FindData* data, Attributes attributes, Find find)
{
    ZeroMemory(data, sizeof *data);
    if (!path || !*path || wildcard)
        return false;
    // A search for a name that ends in a separator fails; the attributes would not.
    const Char* last = path;
    while (last[1])
        ++last;
    if (*last == '\\' || *last == '/')
        return false;
    const DWORD found = attributes(path);
    if (found != INVALID_FILE_ATTRIBUTES && !(found & FILE_ATTRIBUTE_REPARSE_POINT)) {
        data->dwFileAttributes = found;
        return true;
    }
    if (found == INVALID_FILE_ATTRIBUTES &&
        (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
        return false;
    }
    gbx::UniqueFind search(find(path, data));
    return static_cast<bool>(search);
}

bool FindEntry(const char* path, WIN32_FIND_DATAA* data)
{
    return FindExactEntry(path, path && strpbrk(path, "*?"), data, g_zidadeCalls.getFileAttributes,
                          g_zidadeCalls.findFirstFile);
}

bool FindEntry(const wchar_t* path, WIN32_FIND_DATAW* data)
{
    return FindExactEntry(path, path && wcspbrk(path, L"*?"), data, g_zidadeCalls.getFileAttributesW,
                          g_zidadeCalls.findFirstFileW);
}

template <class Char>
bool HasReparseTag(const Char* path, DWORD tag)
{
    typename std::conditional<sizeof(Char) == 1, WIN32_FIND_DATAA, WIN32_FIND_DATAW>::type data;
    return FindEntry(path, &data) && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           data.dwReserved0 == tag;
}

char* LastBackslash(char* text) { return FindLastSeparator(text, '\\'); }
wchar_t* LastBackslash(wchar_t* text) { return wcsrchr(text, L'\\'); }

// The entry itself, then each folder above it, deepest first: the first with the tag
// is left in path.
template <class Char>
bool CutToReparsePoint(Char* path, DWORD tag)
{
    if (!path[0])
        return false;
    if (HasReparseTag(path, tag))
        return true;
    for (;;) {
        Char* cut = LastBackslash(path);
        if (!cut)
            return false;
        *cut = 0;
        if (path[0] && HasReparseTag(path, tag))
            return true;
    }
}

} // namespace

bool IsDirectory(const char* path)
{
    WIN32_FIND_DATAA data;
    return FindEntry(path, &data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDirectory(const wchar_t* path)
{
    WIN32_FIND_DATAW data;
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

PathEntry LookUpEntry(const char* path)
{
    PathEntry entry{};
    WIN32_FIND_DATAA data;
    if (FindEntry(path, &data)) {
        entry.found = true;
        entry.attributes = data.dwFileAttributes;
        entry.reparseTag = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? data.dwReserved0 : 0;
    }
    return entry;
}

bool QueryLinkCount(HANDLE handle, DWORD* links)
{
    // The standard information alone: the full by-handle information also queries the
    // volume, which costs far more.
    FILE_STANDARD_INFO info;
    if (handle == INVALID_HANDLE_VALUE || !handle ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info)) {
        return false;
    }
    *links = info.NumberOfLinks;
    return true;
}

bool HasExtraLinks(HANDLE handle, bool* zeroLinks)
{
    if (zeroLinks)
        *zeroLinks = false;
    DWORD links = 0;
    if (!QueryLinkCount(handle, &links))
        return false;
    if (links == 0) {
        if (zeroLinks)
            *zeroLinks = true;
        return false;
    }
    return links > 1;
}

bool FindReparsePointInPath(const char* path, DWORD tag, char destination[MAX_PATH])
{
    CopyPathText(destination, kLogPathSize, path);
    return CutToReparsePoint(destination, tag);
}

bool FindJunctionInPath(const char* path, char destination[MAX_PATH])
{
    return FindReparsePointInPath(path, kZidadeTagJunction, destination);
}

PathWalk WalkPath(const char* path)
{
    PathWalk walk{};
    char prefix[kLogPathSize];
    CopyPathText(prefix, sizeof prefix, path);
    if (!prefix[0])
        return walk;
    // The path itself, then each prefix up to the drive, deepest first, as the searches
    // for one kind of reparse point go; the first prefix is the path's folder.
    for (int depth = 0;; ++depth) {
        if (prefix[0]) {
            PathEntry entry = LookUpEntry(prefix);
            if (entry.reparseTag == kZidadeTagJunction || entry.reparseTag == kZidadeTagSymlink)
                walk.linkOnPath = true;
            if (depth == 1)
                walk.folderIsDirectory = entry.found && (entry.attributes & FILE_ATTRIBUTE_DIRECTORY);
        }
        char* cut = FindLastSeparator(prefix, '\\');
        if (!cut)
            return walk;
        *cut = 0;
    }
}

bool LinkOnPath(const char* path)
{
    return WalkPath(path).linkOnPath;
}

bool LinkOnPath(const wchar_t* path)
{
    for (DWORD tag : {kZidadeTagJunction, kZidadeTagSymlink}) {
        wchar_t found[kLogPathSize];
        if (!CopyWidePath(found, path) || CutToReparsePoint(found, tag))
            return true;
    }
    return false;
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
    if (CompareStringOrdinal(f, -1, expected, -1, TRUE) == CSTR_EQUAL)
        return true;
    // Only a path that holds a short name differs from the handle's long one: expand its
    // short names in place (links on it are not resolved) and compare again. Expanding
    // costs a lookup of every folder on the path.
    GetLongPathNameW(expected, expected, MAX_PATH);
    return CompareStringOrdinal(f, -1, expected, -1, TRUE) == CSTR_EQUAL;
}

bool HandleIsAt(HANDLE handle, const char* path, bool linkItself)
{
    wchar_t wide[kLogPathSize];
    return WidenPath(path, wide) && HandleIsAt(handle, wide, linkItself);
}

bool HandleIsAt(HANDLE handle, const wchar_t* path, bool linkItself)
{
    // Log files live on local drives only.
    return path && wcsncmp(path, L"\\\\", 2) && HandleIsAtW(handle, path, linkItself);
}
