// The numbers of the logging configuration as the registry holds them, converted and
// clamped. Some of these values may be set by any user (the request key, a user's own
// per-process key), so the conversions take any text. No system call here, so that
// they build and are fuzzed natively as well.
#pragma once
#include <cstdint>

constexpr uint32_t kVXLogDefaultSizeMB = 50;
constexpr uint32_t kVXLogDefaultLevel = 3;
constexpr uint32_t kVXLogMaxLevel = 9;
constexpr uint32_t kVXLogMinAppliedSizeMB = 25;   // the log service's range of sizes
constexpr uint32_t kVXLogMaxAppliedSizeMB = 200;
constexpr uint32_t kVXLogMaxFreshSizeMB = 4094;

// Decimal text as the registry holds numbers: optional blanks and sign, then leading
// digits; 0 for text that does not start with a number. Read as the C runtime's strtol
// reads it in the C locale with a 32-bit long, limits included, whatever the host's
// locale and the width of its long.
long VXLogDecimalText(const char* text);

// Conversions and clamps of the registry values.
uint32_t VXLogFreshBlockLevel(long value);     // 1..9 as given, above 9 -> 9, else 9
uint32_t VXLogFreshBlockSizeMB(long value);    // 1..4094 as given, above -> 4094, else 50
uint32_t VXLogClampSizeMB(long value);         // 25..200
uint32_t VXLogRequestLevel(long value);        // 0..9 (absent is -1 -> 0)
uint32_t VXLogRequestSizeMB(long value);       // 25..200, compared unsigned
