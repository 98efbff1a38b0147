// An owned, zero-terminated text of narrow or wide characters, where std::string would
// cost more than the code that uses it. Copies allocate with operator new, so running
// out of memory raises std::bad_alloc to the caller; adopting a buffer allocates nothing.
#pragma once
#include <cstddef>

namespace gbx {

// Marks the constructor that takes over a buffer allocated with new[].
struct AdoptBuffer {};
constexpr AdoptBuffer kAdoptBuffer{};

template <typename Char>
class OwnedText {
public:
    OwnedText() noexcept = default;
    // Takes over `text` (from new[], `length` characters and a terminator).
    OwnedText(AdoptBuffer, Char* text, size_t length) noexcept : text_(text), length_(text ? length : 0) {}
    // A copy of the text; a null text is the empty text.
    explicit OwnedText(const Char* text) : OwnedText(text, LengthOf(text)) {}
    OwnedText(const Char* text, size_t length)
    {
        if (!text || length == 0)
            return;
        Allocate(length);
        for (size_t i = 0; i < length; ++i)
            text_[i] = text[i];
    }
    // `length` copies of `fill`, for building a text in place through data().
    OwnedText(size_t length, Char fill)
    {
        if (length == 0)
            return;
        Allocate(length);
        for (size_t i = 0; i < length; ++i)
            text_[i] = fill;
    }
    ~OwnedText() { delete[] text_; }

    OwnedText(const OwnedText& other) : OwnedText(other.text_, other.length_) {}
    OwnedText& operator=(const OwnedText& other)
    {
        if (this != &other) {
            OwnedText copy(other);
            swap(copy);
        }
        return *this;
    }
    OwnedText(OwnedText&& other) noexcept : text_(other.text_), length_(other.length_)
    {
        other.text_ = nullptr;
        other.length_ = 0;
    }
    OwnedText& operator=(OwnedText&& other) noexcept
    {
        if (this != &other) {
            OwnedText taken(static_cast<OwnedText&&>(other));
            swap(taken);
        }
        return *this;
    }

    // The text, terminated; an empty text when nothing is held.
    const Char* c_str() const noexcept
    {
        static const Char empty[1] = {};
        return text_ ? text_ : empty;
    }
    Char* data() noexcept { return text_; }     // null while nothing is held
    size_t length() const noexcept { return length_; }   // characters, without the terminator
    bool empty() const noexcept { return length_ == 0; }
    void swap(OwnedText& other) noexcept
    {
        Char* text = text_;
        size_t length = length_;
        text_ = other.text_;
        length_ = other.length_;
        other.text_ = text;
        other.length_ = length;
    }

private:
    static size_t LengthOf(const Char* text) noexcept
    {
        size_t n = 0;
        if (text)
            while (text[n])
                ++n;
        return n;
    }
    void Allocate(size_t length)
    {
        text_ = new Char[length + 1];
        text_[length] = 0;
        length_ = length;
    }

    Char* text_ = nullptr;
    size_t length_ = 0;
};

using WideText = OwnedText<wchar_t>;
using NarrowText = OwnedText<char>;

} // namespace gbx
