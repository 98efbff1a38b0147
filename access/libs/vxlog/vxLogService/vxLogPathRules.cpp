#include "access/libs/vxlog/vxLogService/vxLogPathRules.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include <cstdio>
#include <cstring>

namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length of the path without the extension of its file name: only a dot in the file
// name starts one, not one in a folder name (nor a byte of a double-byte character).
size_t StemLength(const char* path)
{
    const char* dot = FindLastSeparator(path, '.');
    const char* back = FindLastSeparator(path, '\\');
    const char* slash = FindLastSeparator(path, '/');
    const char* lastSep = back > slash ? back : slash;
    return dot && (!lastSep || dot > lastSep) ? static_cast<size_t>(dot - path) : strlen(path);
}

} // namespace

bool IsLocalDrivePath(const char* path)
{
    if (!path || !(Lower(path[0]) >= 'a' && Lower(path[0]) <= 'z') || path[1] != ':' || (path[2] != '\\' && path[2] != '/'))
        return false;
    // No stream or second drive, no wildcard, and no ".." that leads out of the folders.
    return !strpbrk(path + 2, ":*?") && !strstr(path, "\\..") && !strstr(path, "/..");
}

bool PathInProductFolder(const char* path)
{
    // The whole path or nothing: a cut one would hide where its rest leads.
    char lower[kLogPathSize];
    if (!CopyPathText(lower, sizeof lower, path))
        return false;
    for (char* c = lower; *c; ++c) {
        if (VXLogIsLeadByte(static_cast<unsigned char>(*c)) && c[1]) {
            // A double-byte character is neither a separator nor a letter of the names,
            // whatever its second byte reads as alone.
            c[0] = c[1] = '\x01';
            ++c;
        } else if (*c >= 'A' && *c <= 'Z') {
            *c = static_cast<char>(*c - 'A' + 'a');
        } else if (*c == '/') {
            *c = '\\';
        }
    }
    // A ".." component would lead out of the folder that the text names.
    size_t len = strlen(lower);
    for (const char* d = strstr(lower, ".."); d; d = strstr(d + 1, "..")) {
        bool starts = d == lower || d[-1] == '\\';
        bool ends = d + 2 == lower + len || d[2] == '\\';
        if (starts && ends)
            return false;
    }
    return strstr(lower, "\\vorla zidade\\") || strstr(lower, "\\vorla zarevu\\");
}

// path is candidate itself, or candidate's time-stamped fallback name: the same text up
// to the extension of its file name, then ".", 17 digits and ".log".
bool IsLogPathOrItsFallback(const char* path, const char* candidate)
{
    // The same stem as the time-stamped name is built from.
    const size_t n = strlen(candidate);
    const size_t stem = StemLength(candidate);
    size_t i = 0;
    while (path[i] && Lower(path[i]) == Lower(candidate[i])) {
        // Letter case counts for ASCII letters only: the second byte of a double-byte
        // character is no letter, and another byte there makes another character.
        if (VXLogIsLeadByte(static_cast<unsigned char>(candidate[i])) && candidate[i + 1]) {
            ++i;
            if (path[i] != candidate[i])
                break;
        }
        ++i;
    }
    if (path[i] == candidate[i])
        return n > 0;
    if (i < stem || path[stem] != '.' || strlen(path) != stem + 22)
        return false;
    for (i = stem + 1; i < stem + 18; ++i)
        if (path[i] < '0' || path[i] > '9')
            return false;
    return !strcmp(path + stem + 18, ".log");
}

bool FormatTimeStampedName(const char* path, const VXLogNameTime& t, char* destination, size_t size)
{
    if (!destination || size == 0)
        return false;
    destination[0] = 0;
    // A name built from a cut path would name another file.
    char base[kLogPathSize];
    if (!CopyPathText(base, sizeof base, path))
        return false;
    base[StemLength(base)] = 0;
    int n = snprintf(destination, size, "%s.%04d%02d%02d%02d%02d%02d%03d.log", base, t.year, t.month, t.day, t.hour,
                     t.minute, t.second, t.milliseconds);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        destination[0] = 0;
        return false;
    }
    return true;
}

bool GetFolderPrefix(const char* path, char* destination, size_t size)
{
    if (!destination || size == 0)
        return false;
    destination[0] = 0;
    if (!path)
        return true;
    const char* back = FindLastSeparator(path, '\\');
    const char* slash = FindLastSeparator(path, '/');
    const char* last = back > slash ? back : slash;
    if (!last)
        return true;
    size_t n = static_cast<size_t>(last - path) + 1;
    if (n >= size)
        return false;
    memcpy(destination, path, n);
    destination[n] = 0;
    return true;
}

BesideClientLog PlaceBesideClientLog(const char* clientLog, bool clientLogIsOwn, char (&folder)[260])
{
    folder[0] = 0;
    if (clientLog[0] && !clientLogIsOwn)
        return BesideClientLog::Refused;
    const char* back = FindLastSeparator(clientLog, '\\');
    const char* slash = FindLastSeparator(clientLog, '/');
    const char* last = back > slash ? back : slash;
    if (!last)
        return BesideClientLog::DefaultFolder;
    if (!PathInProductFolder(clientLog))
        return BesideClientLog::Refused;
    // The path fits its 260 characters (it lies in the product's folders), so does its folder.
    const size_t n = static_cast<size_t>(last - clientLog) + 1;
    memcpy(folder, clientLog, n);
    folder[n] = 0;
    return BesideClientLog::ItsFolder;
}
