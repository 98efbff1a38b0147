// Registry access through a few helpers: keys are opened in the 32-bit view, and a read
// leaves its destination untouched when it fails.
#pragma once
#include <windows.h>
#include <cstddef>
#include "gbxScopedHandle.h"

namespace gbx {

// RegOpenKeyEx in the 32-bit view (Wow6432Node on 64-bit Windows); its result code.
LONG OpenKey32(HKEY root, const char* subKey, REGSAM access, UniqueKey& key);

// A value as text: at most 511 bytes of data, terminated; false when it is absent, longer
// than capacity - 1 characters, or, with requireText, not REG_SZ.
bool ReadText(HKEY key, const char* valueName, char* destination, size_t capacity, bool requireText);
// True and a REG_DWORD value of exactly four bytes; false for any other value or none.
bool ReadDword(HKEY key, const char* valueName, DWORD* value);
// True when the value exists, of any type.
bool ValueExists(HKEY key, const char* valueName);

// True when `size` bytes of `text` were stored as REG_SZ (the caller decides whether the
// terminator or any padding is stored).
bool WriteText(HKEY key, const char* valueName, const char* text, DWORD size);
// True when the value was stored as REG_DWORD.
bool WriteDword(HKEY key, const char* valueName, DWORD value);

} // namespace gbx
