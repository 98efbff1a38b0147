// The "Plugins" entry of the user's access.ini. The system's profile reader parses the
// file (its rules are the configuration's format); what the host services take from its
// answer is the program to start: the whole value, never a part of it.
//
// Input: the count the profile reader returned (two bytes), then the buffer's bytes as it
// left them (the rest of the 8192-byte buffer keeps what the heap held).
#include "access/libs/vxaccess/win/oshelperPluginEntry.h"
#include "fuzz/support/fuzzSupport.h"
#include <vector>

namespace {

constexpr uint32_t kValueBytes = 8192;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzBytes in(data, size);
    uint32_t count = in.Word();
    std::string bytes = in.Take(kValueBytes);
    std::vector<char> value(kValueBytes, '\xAA');
    memcpy(value.data(), bytes.data(), bytes.size());
    bool names = PluginEntryNamesProgram(value.data(), count, kValueBytes);
    if (!names)
        return 0;
    // What CreateProcessA is then given: the text up to its terminator.
    size_t program = strnlen(value.data(), kValueBytes);
    FUZZ_RULE(program < kValueBytes, "the program is not terminated within the buffer");
    FUZZ_RULE(program > 0, "an empty entry names a program");
    FUZZ_RULE(program == count, "the program is %zu of the value's %u characters", program, count);
    return 0;
}
