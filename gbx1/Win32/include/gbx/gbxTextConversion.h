// Text conversions between the installer's 8-bit text, UTF-8 and UTF-16.
// The results own heap buffers; an empty text is returned on failure.
#pragma once
#include <wchar.h>
#include "gbxOwnedText.h"

namespace gbx {

NarrowText WideToNarrow(const wchar_t* text);
WideText NarrowToWide(const char* text);
WideText Utf8ToWide(const char* text);

} // namespace gbx
