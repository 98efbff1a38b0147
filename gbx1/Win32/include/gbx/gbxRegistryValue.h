// What a registry value's data says, read without trusting it: users may set some of the
// values the product reads, and the data need not carry a terminator. Plain bytes in,
// no system call, so that it builds and is fuzzed natively as well.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gbx {

constexpr uint32_t kRegistryTextType = 1;    // REG_SZ
constexpr uint32_t kRegistryDwordType = 4;   // REG_DWORD

// The text in `size` bytes of data: up to its first terminator, or all of them. False,
// with destination untouched, when requireText and the type is not REG_SZ, or when the
// text does not fit in capacity - 1 characters (a cut value names something else).
bool RegistryDataText(uint32_t type, const char* data, size_t size, bool requireText, char* destination,
                      size_t capacity);
// A REG_DWORD of exactly four bytes; false, with value untouched, for anything else.
inline bool RegistryDataDword(uint32_t type, const void* data, size_t size, uint32_t* value)
{
    if (type != kRegistryDwordType || size != sizeof *value || !data)
        return false;
    memcpy(value, data, sizeof *value);
    return true;
}

} // namespace gbx
