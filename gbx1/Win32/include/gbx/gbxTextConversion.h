// Text conversions between the installer's 8-bit text, UTF-8 and UTF-16.
// The results own heap buffers; an empty text is returned on failure.
#pragma once
#include <cstddef>
#include <wchar.h>

namespace gbx {

template <typename Char>
class OwnedText {
public:
    OwnedText() = default;
    OwnedText(Char* text, size_t length) : text_(text), length_(length) {}
    ~OwnedText() { delete[] text_; }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    OwnedText(OwnedText&& o) noexcept : text_(o.text_), length_(o.length_) { o.text_ = nullptr; o.length_ = 0; }
    OwnedText& operator=(OwnedText&& o) noexcept
    {
        if (this != &o) {
            delete[] text_;
            text_ = o.text_;
            length_ = o.length_;
            o.text_ = nullptr;
            o.length_ = 0;
        }
        return *this;
    }

    const Char* c_str() const { static const Char empty[1] = {}; return text_ ? text_ : empty; }
    size_t length() const { return length_; }

private:
    Char* text_ = nullptr;
    size_t length_ = 0;
};

using WideText = OwnedText<wchar_t>;
using NarrowText = OwnedText<char>;

NarrowText WideToNarrow(const wchar_t* text);
WideText NarrowToWide(const char* text);
WideText Utf8ToWide(const char* text);

} // namespace gbx
