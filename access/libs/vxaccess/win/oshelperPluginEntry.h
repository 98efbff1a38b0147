// What a "Plugins" entry of the user's access.ini names. The file itself is read by the
// system's profile reader (GetPrivateProfileStringA), whose rules are the configuration's
// format: names in any letter case, blanks trimmed, quotes around a value taken away, a
// UTF-16 file read as well as an 8-bit one. This is what the host services make of the
// text it returns. No system call here, so that it builds and is fuzzed natively as well.
#pragma once
#include <cstdint>

// True when the entry names a program: the value's `count` characters as the profile
// reader returned them into `value`, a buffer of `size` bytes. False when the entry is
// missing or empty, or when the text is not a whole, terminated value within the buffer.
inline bool PluginEntryNamesProgram(const char* value, uint32_t count, uint32_t size)
{
    // CreateProcessA reads the text up to its first terminator: that must be all of it.
    if (!value || count == 0 || count >= size)
        return false;
    uint32_t length = 0;
    while (length < count && value[length])
        ++length;
    return length == count && value[count] == '\0';
}
