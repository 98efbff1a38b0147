#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include "gbx1/Win32/include/gbx/gbxText.h"
#include <cstring>
#include <cwchar>

bool CopyPathText(char* destination, size_t destinationSize, const char* source, size_t sourceSize)
{
    if (!destination || destinationSize == 0)
        return false;
    size_t i = gbx::CopyBounded(destination, destinationSize, source, sourceSize);
    // False means text was left over: four characters into a four-byte buffer stop at i = 3 with
    // source[3] still set.
    return !source || i >= sourceSize || !source[i];
}

const char* FindLastSeparator(const char* text, char separator)
{
    const char* last = nullptr;
    if (!text)
        return nullptr;
    for (const char* p = text; *p; ++p) {
        if (VXLogIsLeadByte(static_cast<unsigned char>(*p)) && p[1]) {
            ++p;
            continue;
        }
        if (*p == separator)
            last = p;
    }
    return last;
}

char* FindLastSeparator(char* text, char separator)
{
    return const_cast<char*>(FindLastSeparator(static_cast<const char*>(text), separator));
}

char* FindNextSeparator(char* text, char separator)
{
    for (char* p = text; p && *p; ++p) {
        if (VXLogIsLeadByte(static_cast<unsigned char>(*p)) && p[1]) {
            ++p;
            continue;
        }
        if (*p == separator)
            return p;
    }
    return nullptr;
}

bool CopyFolderPart(const char* path, char* destination, size_t size, bool slashToo)
{
    // The folder of the whole path, or none: a cut copy may end inside a folder's name.
    char copy[kLogPathSize];
    if (!CopyPathText(copy, sizeof copy, path))
        return false;
    char* cut = FindLastSeparator(copy, '\\');
    if (!cut && slashToo)
        cut = FindLastSeparator(copy, '/');
    if (!cut)
        return false;
    *cut = 0;
    if (strlen(copy) >= size)
        return false;
    return CopyPathText(destination, size, copy);
}

bool CopyWidePath(wchar_t (&destination)[kLogPathSize], const wchar_t* source)
{
    destination[0] = 0;
    size_t n = source ? wcsnlen(source, kLogPathSize) : kLogPathSize;
    if (n == 0 || n >= kLogPathSize)
        return false;
    wmemcpy(destination, source, n + 1);
    return true;
}
