// The text of one NSIS stack record, read without trusting it: the setup program and
// every plug-in it calls may have put anything there. Text and sizes in, no system call,
// so that it builds and is fuzzed natively as well.
#pragma once
#include <cstddef>
#include <cstdint>
#include "gbx1/Win32/include/gbx/gbxText.h"

// The string size the record was allocated for, in characters; with none recorded (0 or
// less) the text is read up to its terminator.
inline size_t RecordTextCapacity(int stringSize)
{
    return stringSize > 0 ? static_cast<size_t>(stringSize) : SIZE_MAX;
}

// Length of the record's text in characters: up to its terminator, at most the record.
template <typename Char>
int RecordTextLength(const Char* text, int stringSize)
{
    const size_t capacity = RecordTextCapacity(stringSize);
    int n = 0;
    while (static_cast<size_t>(n) < capacity && n < INT32_MAX && text[n])
        ++n;
    return n;
}

// lstrcpyn semantics without its habit of swallowing access violations: at most
// limit - 1 characters and a terminator; nothing without room for the terminator. A
// text without its terminator ends with the record, whatever the limit.
template <typename Char>
void CopyRecordText(Char* destination, int limit, const Char* text, int stringSize)
{
    if (limit > 0)
        gbx::CopyBounded(destination, static_cast<size_t>(limit), text, RecordTextCapacity(stringSize));
}
