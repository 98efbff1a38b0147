#include "access/libs/vxlog/vxLogService/vxLogConfigValues.h"

namespace {

// The C locale's white space.
bool IsBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

long VXLogDecimalText(const char* text)
{
    if (!text)
        return 0;
    while (IsBlank(*text))
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    // The magnitude saturates at 2147483647, or one more for a negative number, as
    // strtol's does: a tenth of it is 214748364, and its last digit 7 (or 8).
    const uint32_t lastDigit = 7 + negative;
    uint32_t magnitude = 0;
    for (uint32_t digit; (digit = static_cast<uint32_t>(*text - '0')) < 10; ++text)
        magnitude = magnitude > 214748364u || (magnitude == 214748364u && digit > lastDigit)
                        ? 2147483647u + negative
                        : magnitude * 10 + digit;
    return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

uint32_t VXLogFreshBlockLevel(long value)
{
    if (value >= 1 && value <= static_cast<long>(kVXLogMaxLevel))
        return static_cast<uint32_t>(value);
    return kVXLogMaxLevel;
}

uint32_t VXLogFreshBlockSizeMB(long value)
{
    if (value <= 0)
        return kVXLogDefaultSizeMB;
    return value > static_cast<long>(kVXLogMaxFreshSizeMB) ? kVXLogMaxFreshSizeMB : static_cast<uint32_t>(value);
}

uint32_t VXLogClampSizeMB(long value)
{
    if (value < static_cast<long>(kVXLogMinAppliedSizeMB))
        return kVXLogMinAppliedSizeMB;
    return VXLogRequestSizeMB(value);
}

uint32_t VXLogRequestLevel(long value)
{
    if (value < 0)
        return 0;
    return value > static_cast<long>(kVXLogMaxLevel) ? kVXLogMaxLevel : static_cast<uint32_t>(value);
}

uint32_t VXLogRequestSizeMB(long value)
{
    uint32_t size = static_cast<uint32_t>(value);
    if (size < kVXLogMinAppliedSizeMB)
        return kVXLogMinAppliedSizeMB;
    return size > kVXLogMaxAppliedSizeMB ? kVXLogMaxAppliedSizeMB : size;
}
