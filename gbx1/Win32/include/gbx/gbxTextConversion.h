// Text conversions between the installer's 8-bit text, UTF-8 and UTF-16.
// The results own heap buffers; an empty text is returned on failure.
#pragma once
#include <wchar.h>
#include "gbxOwnedText.h"

namespace gbx {

// In the C runtime's current locale.
NarrowText WideToNarrow(const wchar_t* text);
WideText NarrowToWide(const char* text);
WideText Utf8ToWide(const char* text);

// In the system's ANSI code page, as Windows reads a narrow path. Exact or nothing: a
// character that the code page cannot carry (no best-fit look-alike) or a byte sequence
// it does not define makes the result empty, so that a converted path never names
// another file.
NarrowText WideToAnsi(const wchar_t* text);
WideText AnsiToWide(const char* text);
// The same into a buffer of `size` characters; false (and an empty buffer) when the
// text cannot be carried exactly or does not fit whole.
bool WideToAnsi(const wchar_t* text, char* buffer, size_t size);

} // namespace gbx
