// The NSIS stack record the exports pop their package path from: the setup program and
// every plug-in it calls may have put anything there. The record is exactly as large as
// its string size says; a path is taken whole (at most 259 characters) or refused.
//
// Input: one byte of flags (bit 0: wide stack; bit 1: no string size recorded, the text
// then ends in a terminator as NSIS's own records do), one byte choosing the copy's limit
// (the exports' 260, the string size, a plain pop, or a small one), then the record's text.
#include "access/installer/client/pluginStackRecord.h"
#include "fuzz/support/fuzzSupport.h"
#include <memory>
#include <vector>

namespace {

constexpr int kArgumentChars = 260;

template <typename Char>
void CheckRecord(FuzzBytes& in, bool noStringSize, uint8_t limitChoice)
{
    std::string bytes = in.Rest();
    size_t chars = bytes.size() / sizeof(Char);
    if (noStringSize)
        ++chars;   // room for the terminator the text ends in
    if (chars == 0 || chars > 1 << 16)
        return;
    // Exactly the record's text, nothing after it.
    std::unique_ptr<Char[]> text(new Char[chars]);
    memcpy(text.get(), bytes.data(), (bytes.size() / sizeof(Char)) * sizeof(Char));
    if (noStringSize)
        text[chars - 1] = 0;
    const int stringSize = noStringSize ? 0 : static_cast<int>(chars);

    size_t terminator = 0;
    while (terminator < chars && text[terminator])
        ++terminator;

    const int length = RecordTextLength(text.get(), stringSize);
    FUZZ_RULE(length >= 0 && static_cast<size_t>(length) == terminator,
              "length %d, the text ends at %zu of %zu", length, terminator, chars);

    int limit;
    switch (limitChoice % 4) {
    case 0: limit = kArgumentChars; break;                       // the exports' bounded pop
    case 1: limit = stringSize; break;                           // a bounded pop with limit 0
    case 2: limit = stringSize > 0 ? stringSize : INT32_MAX; break;   // a plain pop
    default: limit = 1 + limitChoice / 4; break;
    }
    // The destination holds what the caller promises: `limit` characters, or for a plain
    // pop without a string size, the text and its terminator.
    size_t room = limit == INT32_MAX ? terminator + 1 : static_cast<size_t>(limit > 0 ? limit : 1);
    std::vector<Char> destination(room, static_cast<Char>(0x5A));
    CopyRecordText(destination.data(), limit, text.get(), stringSize);
    if (limit <= 0)
        return;
    size_t copied = 0;
    while (copied < room && destination[copied])
        ++copied;
    FUZZ_RULE(copied < room, "the copy is not terminated within its %zu characters", room);
    size_t expected = terminator < room - 1 ? terminator : room - 1;
    FUZZ_RULE(copied == expected && memcmp(destination.data(), text.get(), copied * sizeof(Char)) == 0,
              "copied %zu characters, the record holds %zu", copied, terminator);
    // The exports take a path of at most 259 characters whole, and refuse a longer one.
    if (limit == kArgumentChars && length <= kArgumentChars - 1)
        FUZZ_RULE(copied == static_cast<size_t>(length), "a path of %d characters was cut to %zu", length, copied);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzBytes in(data, size);
    uint8_t flags = in.Byte();
    uint8_t limitChoice = in.Byte();
    if (flags & 1)
        CheckRecord<char16_t>(in, flags & 2, limitChoice);
    else
        CheckRecord<char>(in, flags & 2, limitChoice);
    return 0;
}
