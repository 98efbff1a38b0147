// Text conversions between the installer's 8-bit text, UTF-8 and UTF-16.
// The results own heap buffers; an empty text is returned on failure (out of memory).
#pragma once
#include <wchar.h>
#include "gbxOwnedText.h"

namespace gbx {

// The text converted in the C runtime's current locale (wcstombs); empty when a character
// cannot be converted.
NarrowText WideToNarrow(const wchar_t* text);
// The text converted in the C runtime's current locale (mbstowcs); empty when a byte cannot
// be converted.
WideText NarrowToWide(const char* text);
// The UTF-8 text in UTF-16, up to its first malformed sequence; empty for a null text.
WideText Utf8ToWide(const char* text);

} // namespace gbx
