// The "Plugins" entry of the user's access.ini. The system's profile reader parses the
// file (its rules are the configuration's format); what the host services take from its
// answer is the program to start: the whole value, never a part of it.
//
// Input: the count the profile reader returned (two bytes), then the buffer's UTF-16
// units (little-endian) as it left them (the rest of the 8192-unit buffer keeps what the
// heap held).
#include "access/libs/vxaccess/win/oshelperPluginEntry.h"
#include "fuzz/support/fuzzSupport.h"
#include <vector>

namespace {

constexpr uint32_t kValueChars = 8192;

size_t Length(const std::vector<char16_t>& value)
{
    size_t n = 0;
    while (n < value.size() && value[n])
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzBytes in(data, size);
    uint32_t count = in.Word();
    // The units of the Windows side's wchar_t buffer.
    std::vector<char16_t> value(kValueChars, 0xAAAA);
    for (size_t i = 0; i < kValueChars && in.left() >= 2; ++i)
        value[i] = in.Word();
    const PluginEntry entry = ReadPluginEntry(value.data(), count, kValueChars);
    if (count == 0)
        FUZZ_RULE(entry == PluginEntry::Missing, "an entry of no characters is %d", static_cast<int>(entry));
    // The profile reader answers a value longer than the buffer with the buffer's size
    // less one: that value is cut, whatever the buffer holds.
    if (count >= kValueChars - 1)
        FUZZ_RULE(entry == PluginEntry::NotWhole, "a value of %u characters names a program", count);
    if (entry != PluginEntry::Program)
        return 0;
    // What CreateProcessW is then given: the text up to its terminator.
    size_t program = Length(value);
    FUZZ_RULE(program < kValueChars, "the program is not terminated within the buffer");
    FUZZ_RULE(program > 0, "an empty entry names a program");
    FUZZ_RULE(program == count, "the program is %zu of the value's %u characters", program, count);
    return 0;
}
