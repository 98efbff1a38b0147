// Text conversions between the installer's 8-bit text, UTF-8 and UTF-16.
// The results own heap buffers; an empty text is returned when the conversion fails
// (as each function says) or memory runs out.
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
// The UTF-16 text in UTF-8; empty for a null text or when it cannot be converted.
NarrowText WideToUtf8(const wchar_t* text);

// The system's ANSI code page, as Windows reads a narrow path: exact or nothing (no
// best-fit look-alike), so that a converted path never names another file.
// The text in the ANSI code page; empty when a character cannot be carried exactly.
NarrowText WideToAnsi(const wchar_t* text);
// The ANSI text in UTF-16; empty when a byte sequence is not defined in the code page.
WideText AnsiToWide(const char* text);
// The same into a buffer of `size` characters: true when converted; false (and an empty
// buffer) when the text cannot be carried exactly or does not fit whole.
bool WideToAnsi(const wchar_t* text, char* buffer, size_t size);
// For showing a text in a log line, never for naming a file: in the ANSI code page, a
// character that it lacks becomes its replacement character. Empty for a null text.
NarrowText WideToAnsiShown(const wchar_t* text);

} // namespace gbx
