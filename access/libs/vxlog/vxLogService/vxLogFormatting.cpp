// The four bounded formatting variants of the logging library.
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/gbxText.h"
#include "access/libs/vxlog/vxLogService/vxLogFormatting.h"
#include <cstdio>
#include <cstring>

// Legacy bounded semantics (the C runtime's _vsnprintf): on overflow the destination is
// filled up to its capacity and not terminated.
int VXLogFormatV(char* destination, size_t capacity, const char* format, va_list args)
{
    if (!destination || !format || capacity == 0)
        return -1;
    // A text that fits exactly counts as success but has no terminator: with capacity 4, "abcd"
    // returns 4 and "abcde" returns -1. Callers must not treat the result as terminated unless it
    // is below the capacity.
    int n = _vsnprintf(destination, capacity, format, args);
    return n < 0 ? -1 : n;
}

int VXLogFormat(char* destination, size_t capacity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = VXLogFormatV(destination, capacity, format, args);
    va_end(args);
    return n;
}

int VXLogFormatCheckedV(char* destination, size_t capacity, const char* format, va_list args)
{
    if (!destination || !format || capacity == 0)
        return -1;
    int n = vsnprintf(destination, capacity, format, args);
    // vsnprintf returns the length the whole text needs without its terminator, so a length equal
    // to the capacity is already an overflow: with capacity 4, "abc" returns 3, while "abcd"
    // returns -1 and leaves an empty text.
    if (n < 0 || static_cast<size_t>(n) >= capacity) {
        destination[0] = '\0';
        return -1;
    }
    return n;
}

int VXLogFormatChecked(char* destination, size_t capacity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = VXLogFormatCheckedV(destination, capacity, format, args);
    va_end(args);
    return n;
}

// Unlike the checked variant, an overflow keeps the part that fits: "abcd" with capacity 4 leaves
// "abc" and returns -1. Only a formatting error empties the destination, and invalid arguments
// leave it untouched.
int VXLogFormatTruncatingV(char* destination, size_t capacity, const char* format, va_list args)
{
    if (!destination || !format || capacity == 0)
        return -1;
    int n = vsnprintf(destination, capacity, format, args);
    if (n < 0) {
        destination[0] = '\0';
        return -1;
    }
    return static_cast<size_t>(n) >= capacity ? -1 : n;
}

int VXLogFormatTruncating(char* destination, size_t capacity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = VXLogFormatTruncatingV(destination, capacity, format, args);
    va_end(args);
    return n;
}

size_t VXLogCopyBounded(char* destination, size_t capacity, const char* source, size_t sourceSize)
{
    return gbx::CopyBounded(destination, capacity, source, sourceSize);
}

// Works in place and keeps the length; text must be non-null and terminated.
void VXLogBlanksToUnderscores(char* text)
{
    for (; *text; ++text)
        if (*text == ' ')
            *text = '_';
}
