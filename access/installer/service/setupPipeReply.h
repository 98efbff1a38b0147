// What the legacy setup service answered, read from the reply bytes alone: the server at
// the pipe's other end is outside this program. No system call here, so that it builds
// and is fuzzed natively as well.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// The probe's text, which the service sends back.
#define SETUP_PROBE_ANSWER "AreYouThere?"

enum class SetupReply {
    Accepted,       // a whole result word of 0
    ServiceError,   // a whole result word other than 0: the service's error code
    TooShort,       // fewer than the word's four bytes: no answer at all
};

// The answer to an install, uninstall or register: `length` bytes were read into `reply`,
// whose first four (little-endian) are the result word. *word is set only for a whole word.
inline SetupReply ReadSetupResultWord(const void* reply, uint32_t length, uint32_t* word)
{
    if (!reply || length < sizeof *word)
        return SetupReply::TooShort;
    uint32_t value;
    memcpy(&value, reply, sizeof value);
    *word = value;
    return value == 0 ? SetupReply::Accepted : SetupReply::ServiceError;
}

// The probe's answer in a zero-filled reply buffer of `size` bytes: exactly the UTF-16
// text "AreYouThere?", then a terminator or the end of the buffer.
bool IsSetupProbeAnswer(const void* reply, size_t size);
