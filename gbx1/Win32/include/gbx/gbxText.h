// Small text operations shared by every layer, for narrow and wide text alike, with no
// help from the C runtime's formatter.
#pragma once
#include <cstddef>

namespace gbx {

// Copies at most capacity - 1 characters of source, stopping at its terminator or after
// sourceSize characters, and always terminates. A null source copies nothing. Returns
// the number of characters copied; nothing is written without room for the terminator.
template <typename Char>
size_t CopyBounded(Char* destination, size_t capacity, const Char* source, size_t sourceSize = size_t(-1))
{
    if (!destination || capacity == 0)
        return 0;
    size_t n = 0;
    if (source)
        for (; n + 1 < capacity && n < sourceSize && source[n]; ++n)
            destination[n] = source[n];
    destination[n] = 0;
    return n;
}

// Signed decimal ("%d"), no padding; the destination holds 12 characters.
template <typename Char>
void FormatDecimal(Char* destination, int value)
{
    Char digits[12];
    int count = 0;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[count++] = static_cast<Char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *destination++ = '-';
    while (count)
        *destination++ = digits[--count];
    *destination = 0;
}

} // namespace gbx
