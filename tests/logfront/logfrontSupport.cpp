/*
 * Starts the helper program that lies beside the test executable, and prepares and inspects the
 * registry values both processes use. The writing and value-deleting calls go through one key
 * opener that creates a missing key, while reading leaves a missing key missing and reports it as
 * text.
 */
#include "logfrontSupport.h"
#include <cstdarg>
#include <cstdio>

HANDLE StartHelper(const std::string& arguments)
{
    return StartCommand("\"" + BesideThisProgram("logfront_helper.exe") + "\" " + arguments);
}

int RunHelper(const std::string& arguments, DWORD timeoutMs)
{
    return RunCommand("\"" + BesideThisProgram("logfront_helper.exe") + "\" " + arguments, timeoutMs);
}

namespace {
HKEY CreateKey(const char* subKey)
{
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key,
                    nullptr);
    return key;
}
} // namespace

void SetRegistryText(const char* subKey, const char* name, const std::string& value)
{
    HKEY key = CreateKey(subKey);
    // The size counts the terminator, so "30" is stored as three bytes.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

void SetRegistryDword(const char* subKey, const char* name, DWORD value)
{
    HKEY key = CreateKey(subKey);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

// Creates the key when it is missing, so afterwards the key exists without this value.
void DeleteRegistryValue(const char* subKey, const char* name)
{
    HKEY key = CreateKey(subKey);
    RegDeleteValueA(key, name);
    RegCloseKey(key);
}

void DeleteRegistryKey(const char* subKey)
{
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, subKey, KEY_WOW64_32KEY, 0);
}

// Returns the stored bytes exactly, terminators and padding included: "5" written by
// SetRegistryText comes back as two characters.
std::string ReadRegistryRaw(const char* subKey, const char* name, DWORD* type)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return "<no key>";
    char data[512];
    DWORD size = sizeof data;
    DWORD t = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, &t, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    // Data longer than the 512-byte buffer also ends here, as "<no value>".
    if (rc != ERROR_SUCCESS)
        return "<no value>";
    if (type)
        *type = t;
    return std::string(data, size);
}
