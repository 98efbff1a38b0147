// An owned, zero-terminated 8-bit text for the logging library, where std::string
// would cost more than the whole front end. Copies allocate with operator new, so
// running out of memory raises std::bad_alloc to the caller.
#pragma once
#include <cstddef>

class VXLogText {
public:
    VXLogText() noexcept = default;
    // A null text is the empty text.
    explicit VXLogText(const char* text);
    VXLogText(const char* text, size_t length);
    // `length` copies of `fill`, for building a text in place through data().
    VXLogText(size_t length, char fill);
    ~VXLogText() { delete[] text_; }

    VXLogText(const VXLogText& other) : VXLogText(other.text_, other.length_) {}
    VXLogText& operator=(const VXLogText& other);
    VXLogText(VXLogText&& other) noexcept : text_(other.text_), length_(other.length_)
    {
        other.text_ = nullptr;
        other.length_ = 0;
    }
    VXLogText& operator=(VXLogText&& other) noexcept;

    const char* c_str() const noexcept { return text_ ? text_ : ""; }
    char* data() noexcept { return text_; }     // null while empty
    size_t length() const noexcept { return length_; }
    bool empty() const noexcept { return length_ == 0; }
    void swap(VXLogText& other) noexcept;

private:
    char* text_ = nullptr;      // null while empty
    size_t length_ = 0;
};
