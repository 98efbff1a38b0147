// What every fuzz target shares: the rule check that turns a wrong answer into a crash
// libFuzzer reports, a reader of the fuzzer's bytes, and the code page the path texts
// are read in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sanitizer/asan_interface.h>

// A rule of the reader does not hold: report it and stop, so that the input is kept.
#define FUZZ_RULE(condition, ...)                                                        \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            fprintf(stderr, "rule broken at %s:%d: %s\n  ", __FILE__, __LINE__, #condition); \
            fprintf(stderr, __VA_ARGS__);                                                \
            fprintf(stderr, "\n");                                                       \
            abort();                                                                     \
        }                                                                                \
    } while (0)

// Takes the fuzzer's bytes from the front; past the end everything reads as 0.
class FuzzBytes {
public:
    FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t left() const { return size_ - at_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Word()
    {
        uint16_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }
    uint32_t Dword()
    {
        uint32_t low = Word();
        return low | static_cast<uint32_t>(Word()) << 16;
    }
    // Up to `count` bytes (fewer at the end).
    std::string Take(size_t count)
    {
        size_t n = count < left() ? count : left();
        std::string s(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return s;
    }
    std::string Rest() { return Take(left()); }
    const uint8_t* here() const { return data_ + at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The ANSI code page that VXLogIsLeadByte answers for, as Windows' IsDBCSLeadByte does:
// 1252 (no double-byte characters), 932 (lead bytes 0x81-0x9F and 0xE0-0xFC) or 936
// (lead bytes 0x81-0xFE). A target picks one per input.
enum class FuzzCodePage { Western1252, Japanese932, Chinese936 };
void SetFuzzCodePage(FuzzCodePage page);
FuzzCodePage PickFuzzCodePage(uint8_t byte);
bool FuzzIsLeadByte(unsigned char byte);

// A copy of `text` in memory of exactly its length, without a terminator, so that the
// sanitizer sees any read past it.
class ExactBytes {
public:
    explicit ExactBytes(const std::string& text) : size_(text.size()), data_(new char[text.size() ? text.size() : 1])
    {
        if (size_)
            memcpy(data_, text.data(), size_);
        else
            ASAN_POISON_MEMORY_REGION(data_, 1);   // nothing at all may be read of no bytes
    }
    ExactBytes(const ExactBytes&) = delete;
    ExactBytes& operator=(const ExactBytes&) = delete;
    ~ExactBytes()
    {
        ASAN_UNPOISON_MEMORY_REGION(data_, 1);
        delete[] data_;
    }
    char* data() { return data_; }
    size_t size() const { return size_; }

private:
    size_t size_;
    char* data_;
};
