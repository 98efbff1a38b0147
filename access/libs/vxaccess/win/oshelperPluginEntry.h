// What a "Plugins" entry of the user's access.ini names. The file itself is read by the
// system's profile reader (GetPrivateProfileStringW), whose rules are the configuration's
// format: names in any letter case, blanks trimmed, quotes around a value taken away, an
// 8-bit file read as well as a UTF-16 one. This is what the host services make of the
// text it returns. No system call here, so that it builds and is fuzzed natively as well.
#pragma once
#include <cstdint>

enum class PluginEntry {
    Missing,    // no entry, or an empty one
    NotWhole,   // the value was cut at the buffer, or holds a terminator
    Program,    // the value is the whole path of the program to start
};

// The entry from the profile reader's answer: the value's `count` characters (of any
// width) as it returned them into `value`, a buffer of `size` characters.
template <typename Char>
PluginEntry ReadPluginEntry(const Char* value, uint32_t count, uint32_t size)
{
    if (!value || count == 0 || size == 0)
        return PluginEntry::Missing;
    // The profile reader fills the buffer up to its last character with a value that
    // does not fit: that is a cut value, which would name another program.
    if (count >= size - 1)
        return PluginEntry::NotWhole;
    // CreateProcess reads the text up to its first terminator: that must be all of it.
    uint32_t length = 0;
    while (length < count && value[length])
        ++length;
    return length == count && value[count] == 0 ? PluginEntry::Program : PluginEntry::NotWhole;
}
