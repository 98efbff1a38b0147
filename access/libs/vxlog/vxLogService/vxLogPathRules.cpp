#include "access/libs/vxlog/vxLogService/vxLogPathRules.h"
#include "access/libs/vxlog/vxLogService/vxLogConfigValues.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include <cstdio>
#include <cstring>

namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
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
    char lower[kLogPathSize];
    CopyPathText(lower, sizeof lower, path);
    for (char* c = lower; *c; ++c) {
        if (*c >= 'A' && *c <= 'Z')
            *c = static_cast<char>(*c - 'A' + 'a');
        else if (*c == '/')
            *c = '\\';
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
    size_t i = 0;
    size_t stem = 0;
    for (; candidate[i]; ++i) {
        if (candidate[i] == '.')
            stem = i;
        else if (candidate[i] == '\\' || candidate[i] == '/')
            stem = 0;
    }
    size_t n = i;
    if (!stem)
        stem = n;
    for (i = 0; path[i] && Lower(path[i]) == Lower(candidate[i]); ++i) {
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

bool IsAmongLogPaths(const char* path, const char (*paths)[260], int count)
{
    for (int i = 0; i < count; ++i)
        if (IsLogPathOrItsFallback(path, paths[i]))
            return true;
    return false;
}

bool FormatTimeStampedName(const char* path, const VXLogNameTime& t, char* destination, size_t size)
{
    char base[kLogPathSize];
    CopyPathText(base, sizeof base, path);
    // Only a dot in the file name starts its extension, not one in a folder name.
    char* dot = FindLastSeparator(base, '.');
    const char* back = FindLastSeparator(static_cast<const char*>(base), '\\');
    const char* slash = FindLastSeparator(static_cast<const char*>(base), '/');
    const char* lastSep = back > slash ? back : slash;
    if (dot && (!lastSep || dot > lastSep))
        *dot = 0;
    if (!destination || size == 0)
        return false;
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

bool PathBesideClientLog(const char* clientLog, const char* name, char* destination, size_t size)
{
    if (!destination || size == 0)
        return false;
    destination[0] = 0;
    char prefix[kLogPathSize];
    if (!GetFolderPrefix(clientLog[0] ? clientLog : VXLOG_SHARED_LOG_FILE_NAME, prefix, sizeof prefix))
        return false;
    int n = snprintf(destination, size, "%s%s", prefix, name ? name : "");
    if (n < 0 || static_cast<size_t>(n) >= size) {
        destination[0] = 0;
        return false;
    }
    return true;
}

SideLogPlace PlaceSideLog(const char* clientLog, bool clientLogIsOwn, const char* name, char (&path)[260])
{
    if (clientLog[0] && !clientLogIsOwn)
        return SideLogPlace::Refused;
    // Built from this same copy: the block may change meanwhile.
    if (!PathBesideClientLog(clientLog, name, path, sizeof path))
        return SideLogPlace::Refused;
    if (!FindLastSeparator(path, '\\') && !FindLastSeparator(path, '/'))
        return SideLogPlace::CurrentFolder;
    return PathInProductFolder(path) ? SideLogPlace::BesideClientLog : SideLogPlace::Refused;
}
