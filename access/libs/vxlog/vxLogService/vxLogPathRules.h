// The rules for the names of the shared log and of the side logs. The settings block
// that names the client log may be written by other users' processes, so a name read from
// it is used only when it is one this process derives itself, lies in the product's
// folders and names a place on a local drive; a side log goes only beside such a name.
// Texts in, no system call, so that the rules build and are fuzzed natively as well.
#pragma once
#include <cstddef>
#include <cstdint>

// "X:\..." with no stream, wildcard or ".." in it: never UNC, "\\?\" or "\\.\".
bool IsLocalDrivePath(const char* path);
// The text test alone: the path names a place inside one of the product's folders
// ("Vorla Zidade" or "Vorla Zarevu" in any case, either slash, no ".." component); a path
// of more than 259 characters never does.
bool PathInProductFolder(const char* path);
// path is candidate itself (letter case aside), or candidate's time-stamped fallback name.
bool IsLogPathOrItsFallback(const char* path, const char* candidate);
// path matches one of the `count` gathered paths (each terminated within its field).
inline bool IsAmongLogPaths(const char* path, const char (*paths)[260], int count)
{
    for (int i = 0; i < count; ++i)
        if (IsLogPathOrItsFallback(path, paths[i]))
            return true;
    return false;
}

// The local time of a time-stamped name, laid out as the system's SYSTEMTIME.
struct VXLogNameTime {
    uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
// "<path without extension>.<yyyymmddhhmmssmmm>.log"; false (and empty) when the path or
// the name would not fit in 259 characters.
bool FormatTimeStampedName(const char* path, const VXLogNameTime& time, char* destination, size_t size);

// The folder part of the path up to and including its last '\' or '/' (the later one),
// or an empty text. False, with an empty destination, when it does not fit. (Also
// declared in <vxlog/vxCustomLog.h>.)
bool GetFolderPrefix(const char* path, char* destination, size_t size);

// Where the files that live beside the client log (side logs, a crash dump that cannot be
// written where it is named) may go, given the client log path read from the block and
// whether it is one this process derives itself.
enum class BesideClientLog {
    Refused,         // nowhere
    ItsFolder,       // `folder` is the client log's folder, with its last separator
    DefaultFolder,   // the product's default log folder (an empty or folderless own path)
};
BesideClientLog PlaceBesideClientLog(const char* clientLog, bool clientLogIsOwn, char (&folder)[260]);
