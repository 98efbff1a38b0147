// The logging library's owned 8-bit text. Copies raise std::bad_alloc when memory runs
// out; the connection tags, its only users, catch it.
#pragma once
#include "gbx1/Win32/include/gbx/gbxOwnedText.h"

using VXLogText = gbx::OwnedText<char>;
