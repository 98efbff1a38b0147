/*
 * Opens keys and reads or writes their values through the ANSI registry calls. Both reads query
 * into a local buffer and let gbxRegistryValue judge type, bytes and size, so the caller's
 * destination is written only once a value has passed. The writes reduce the result code to
 * success or failure.
 */
#include "gbx1/Win32/include/gbx/gbxRegistry.h"
#include "gbx1/Win32/include/gbx/gbxRegistryValue.h"

namespace gbx {

LONG OpenKey32(HKEY root, const char* subKey, REGSAM access, UniqueKey& key)
{
    return RegOpenKeyExA(root, subKey, 0, access | KEY_WOW64_32KEY, key.put());
}

bool ReadText(HKEY key, const char* valueName, char* destination, size_t capacity, bool requireText)
{
    if (capacity == 0)
        return false;
    char buffer[512];
    DWORD type = 0;
    // Keeps one byte spare: 511 bytes of data pass, 512 fail the query.
    DWORD size = sizeof buffer - 1;
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return false;
    return RegistryDataText(type, buffer, size, requireText, destination, capacity);
}

bool ReadDword(HKEY key, const char* valueName, DWORD* value)
{
    BYTE data[sizeof(DWORD)];
    DWORD type = 0;
    // An eight-byte value fails the query; a two-byte one passes it and is refused by
    // RegistryDataDword.
    DWORD size = sizeof data;
    uint32_t number = 0;
    if (RegQueryValueExA(key, valueName, nullptr, &type, data, &size) != ERROR_SUCCESS ||
        !RegistryDataDword(type, data, size, &number))
        return false;
    *value = number;
    return true;
}

bool ValueExists(HKEY key, const char* valueName)
{
    // With neither data nor size pointer, no length can fail the query.
    return RegQueryValueExA(key, valueName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool WriteText(HKEY key, const char* valueName, const char* text, DWORD size)
{
    return RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size) == ERROR_SUCCESS;
}

bool WriteDword(HKEY key, const char* valueName, DWORD value)
{
    return RegSetValueExA(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

} // namespace gbx
