// The legacy setup service's reply, which the server at the pipe's other end writes. An
// install, uninstall or register reads one 32-bit result word: whole, or no answer at
// all. The probe reads "AreYouThere?" in a zero-filled 64-byte buffer.
//
// Input: one byte (bit 0: the probe; the other bits choose the probe buffer's size for
// the reader's own sake, 0 meaning the product's 64), then the bytes the service sent.
#include "access/installer/service/setupPipeReply.h"
#include "fuzz/support/fuzzSupport.h"
#include <memory>

namespace {

constexpr size_t kWordReply = 4;
constexpr size_t kProbeReply = 64;

void CheckWord(const std::string& sent)
{
    // A longer answer fails the transaction (more data): the reply is never read then.
    if (sent.size() > kWordReply)
        return;
    uint32_t buffer = 0;   // the result word itself is the reply buffer
    memcpy(&buffer, sent.data(), sent.size());
    uint32_t word = 0xDEADBEEF;
    SetupReply reply = ReadSetupResultWord(&buffer, static_cast<uint32_t>(sent.size()), &word);
    uint32_t sentWord = 0;
    memcpy(&sentWord, sent.data(), sent.size());
    if (sent.size() < kWordReply) {
        FUZZ_RULE(reply == SetupReply::TooShort && word == 0xDEADBEEF, "%zu bytes were taken for an answer", sent.size());
        return;
    }
    FUZZ_RULE(word == sentWord, "word %08x, the service sent %08x", word, sentWord);
    FUZZ_RULE(reply == (sentWord == 0 ? SetupReply::Accepted : SetupReply::ServiceError), "word %08x misread",
              sentWord);
}

void CheckProbe(const std::string& sent, size_t size)
{
    if (sent.size() > size)
        return;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size ? size : 1]);
    memset(buffer.get(), 0, size);
    memcpy(buffer.get(), sent.data(), sent.size());
    bool answer = IsSetupProbeAnswer(buffer.get(), size);
    // The expected text and then a zero unit, as far as the buffer reaches.
    static const char kText[] = "AreYouThere?";
    bool expected = true;
    for (size_t unit = 0; unit <= 12; ++unit) {
        uint16_t want = unit < 12 ? static_cast<uint16_t>(kText[unit]) : 0;
        uint16_t got = 2 * unit + 1 < size ? static_cast<uint16_t>(buffer[2 * unit] | buffer[2 * unit + 1] << 8) : 0;
        if (got != want)
            expected = false;
    }
    FUZZ_RULE(answer == expected, "probe answer read as %d in a %zu-byte buffer", answer, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzBytes in(data, size);
    uint8_t choice = in.Byte();
    std::string sent = in.Rest();
    if (choice & 1)
        CheckProbe(sent, (choice >> 1) == 0 ? kProbeReply : (choice >> 1));
    else
        CheckWord(sent);
    return 0;
}
