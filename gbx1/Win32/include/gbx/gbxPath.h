// The size of a classic Windows path buffer, in characters, terminator included.
#pragma once
#include <cstddef>

namespace gbx {

constexpr size_t kPathUnits = 260;   // MAX_PATH

} // namespace gbx
