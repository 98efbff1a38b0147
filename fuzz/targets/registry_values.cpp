// Registry values that users may set (the request key, a user's own per-process key, and
// values of the logging key that the level operations write): the data as the registry
// returned it, its text, and the number and clamp each reader makes of it.
//
// Input: one byte choosing the value, one byte its type, then the data.
#include "gbx1/Win32/include/gbx/gbxRegistryValue.h"
#include "access/libs/vxlog/vxLogService/vxLogBufferPlan.h"
#include "access/libs/vxlog/vxLogService/vxLogConfigValues.h"
#include "fuzz/support/fuzzSupport.h"
#include <cerrno>
#include <climits>

namespace {

// The types a value may have.
const uint32_t kTypes[] = {1 /* REG_SZ */, 2 /* REG_EXPAND_SZ */, 3 /* REG_BINARY */, 4 /* REG_DWORD */,
                           7 /* REG_MULTI_SZ */, 0 /* REG_NONE */, 11 /* REG_QWORD */};

// What each reader asks for: the most data its query takes (a larger value fails the
// query), whether it must be REG_SZ, and the text's room.
struct Reader {
    const char* name;
    size_t queryBytes;
    bool requireText;
    size_t capacity;
};
const Reader kReaders[] = {
    {"LogSizeInMB (fresh block)", 511, true, 512},
    {"Level (fresh block)", 511, true, 512},
    {"LogSizeInMB (any type, log service)", 511, false, 512},
    {"Level (request key)", 63, true, 64},
    {"LogSizeInMB (request key)", 63, true, 64},
    {"LogFileName", 511, true, 260},
    {"Level (per process)", 511, true, 64},
};

// strtol in the C locale with a 32-bit long, from the host's 64-bit conversion.
long Reference(const char* text)
{
    errno = 0;
    long long value = strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<long>(value);
}

void CheckNumber(size_t which, const char* text)
{
    long value = VXLogDecimalText(text);
    FUZZ_RULE(value == Reference(text), "\"%s\" read as %ld, strtol gives %ld", text, value, Reference(text));
    uint32_t level, size;
    switch (which) {
    case 0:
        size = VXLogFreshBlockSizeMB(value);
        FUZZ_RULE(size >= 1 && size <= kVXLogMaxFreshSizeMB && size * 1048576ull <= UINT32_MAX, "fresh size %u", size);
        break;
    case 1:
        level = VXLogFreshBlockLevel(value);
        FUZZ_RULE(level >= 1 && level <= kVXLogMaxLevel, "fresh level %u", level);
        FUZZ_RULE(value < 1 || value > 9 || level == static_cast<uint32_t>(value), "level %ld became %u", value, level);
        break;
    case 2:
        size = VXLogClampSizeMB(value);
        FUZZ_RULE(size >= kVXLogMinAppliedSizeMB && size <= kVXLogMaxAppliedSizeMB, "clamped size %u", size);
        break;
    case 3:
        level = VXLogRequestLevel(value);
        FUZZ_RULE(level <= kVXLogMaxLevel, "request level %u", level);
        break;
    case 4:
        size = VXLogRequestSizeMB(value);
        FUZZ_RULE(size >= kVXLogMinAppliedSizeMB && size <= kVXLogMaxAppliedSizeMB, "request size %u", size);
        break;
    default:
        break;
    }
}

void CheckText(size_t which, uint32_t type, const std::string& data)
{
    const Reader& reader = kReaders[which];
    // A value larger than the query's buffer is not read at all.
    if (data.size() > reader.queryBytes)
        return;
    ExactBytes exact(data);
    char destination[512];
    memset(destination, '#', sizeof destination);
    bool read = gbx::RegistryDataText(type, exact.data(), exact.size(), reader.requireText, destination,
                                      reader.capacity);
    size_t length = strnlen(data.data(), data.size());
    bool expected = (!reader.requireText || type == gbx::kRegistryTextType) && length < reader.capacity;
    FUZZ_RULE(read == expected, "%s: type %u, %zu bytes (text of %zu) read: %d", reader.name, type, data.size(),
              length, read);
    if (!read) {
        for (char c : destination)
            FUZZ_RULE(c == '#', "%s: a refused value changed the destination", reader.name);
        return;
    }
    FUZZ_RULE(strlen(destination) == length && memcmp(destination, data.data(), length) == 0,
              "%s: the text is not the value's", reader.name);
    // The number is read from the text in memory of exactly its length and terminator, so
    // that a read past the terminator is seen.
    ExactBytes text(std::string(destination, length + 1));
    CheckNumber(which, text.data());
}

void CheckNumbers(uint32_t type, const std::string& data)
{
    ExactBytes exact(data);
    uint32_t value = 0x12345678;
    bool read = gbx::RegistryDataDword(type, exact.data(), exact.size(), &value);
    FUZZ_RULE(read == (type == gbx::kRegistryDwordType && data.size() == 4), "a DWORD of type %u, %zu bytes read: %d",
              type, data.size(), read);
    if (!read) {
        FUZZ_RULE(value == 0x12345678, "a refused DWORD changed the value");
    } else {
        uint32_t sent;
        memcpy(&sent, data.data(), 4);
        FUZZ_RULE(value == sent, "DWORD %08x read as %08x", sent, value);
    }
    // "LogBufferSizeInKB": any four bytes, taken as kilobytes.
    if (data.size() == 4) {
        uint32_t kilobytes;
        memcpy(&kilobytes, data.data(), 4);
        uint32_t capacity = LogBufferCapacityFromKB(kilobytes);
        FUZZ_RULE(capacity == 0 || (capacity >= kLogBufferMinimumCapacity && capacity <= kLogBufferTextSize),
                  "capacity %u from %u KB", capacity, kilobytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzBytes in(data, size);
    size_t which = in.Byte() % (sizeof kReaders / sizeof kReaders[0] + 1);
    uint32_t type = kTypes[in.Byte() % (sizeof kTypes / sizeof kTypes[0])];
    std::string value = in.Rest();
    if (which == sizeof kReaders / sizeof kReaders[0])
        CheckNumbers(type, value);
    else
        CheckText(which, type, value);
    return 0;
}
