/*
 * Measures the text first and writes the destination only after the checks pass.
 */
#include "gbx1/Win32/include/gbx/gbxRegistryValue.h"
#include <cstring>

namespace gbx {

bool RegistryDataText(uint32_t type, const char* data, size_t size, bool requireText, char* destination,
                      size_t capacity)
{
    if (capacity == 0 || (requireText && type != kRegistryTextType) || (!data && size))
        return false;
    size_t length = 0;
    while (length < size && data[length])
        ++length;
    if (length >= capacity)
        return false;
    // Null data with size 0 gets here as an empty text, and memcpy must not be given null.
    if (length)
        memcpy(destination, data, length);
    destination[length] = '\0';
    return true;
}

} // namespace gbx
