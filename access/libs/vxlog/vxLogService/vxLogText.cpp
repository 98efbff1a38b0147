/*
 * Builds, copies and swaps heap text kept with its length and a closing NUL. Null or zero-length
 * input returns before allocating, leaving the members at their defaults. Both assignments build a
 * temporary and swap with it, so the old text goes to the temporary's destructor.
 */
#include "access/libs/vxlog/vxLogService/vxLogText.h"

#include <cstring>

VXLogText::VXLogText(const char* text) : VXLogText(text, text ? std::strlen(text) : 0) {}

VXLogText::VXLogText(const char* text, size_t length)
{
    if (!text || length == 0)
        return;
    text_ = new char[length + 1];
    std::memcpy(text_, text, length);
    text_[length] = '\0';
    length_ = length;
}

VXLogText::VXLogText(size_t length, char fill)
{
    if (length == 0)
        return;
    text_ = new char[length + 1];
    std::memset(text_, fill, length);
    text_[length] = '\0';
    length_ = length;
}

VXLogText& VXLogText::operator=(const VXLogText& other)
{
    if (this != &other) {
        // Copying comes before any change, so a std::bad_alloc here leaves this text as it was.
        VXLogText copy(other);
        swap(copy);
    }
    return *this;
}

VXLogText& VXLogText::operator=(VXLogText&& other) noexcept
{
    if (this != &other) {
        VXLogText taken(static_cast<VXLogText&&>(other));
        swap(taken);
    }
    return *this;
}

void VXLogText::swap(VXLogText& other) noexcept
{
    char* text = text_;
    size_t length = length_;
    text_ = other.text_;
    length_ = other.length_;
    other.text_ = text;
    other.length_ = length;
}
