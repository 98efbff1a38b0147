#include "gbx1/Win32/include/gbx/gbxWipedBuffer.h"
#include <objbase.h>
#include <string.h>

WipedBuffer::WipedBuffer(const void* source, DWORD length)
{
    data_ = length ? static_cast<BYTE*>(::CoTaskMemRealloc(nullptr, length)) : nullptr;
    fill(source, length);
}

void WipedBuffer::fill(const void* source, DWORD length)
{
    if (!data_) {
        length_ = 0;
        return;
    }
    length_ = length;
    if (source)
        memcpy(data_, source, length);
    else
        memset(data_, 0, length);
}

void WipedBuffer::assign(const void* source, DWORD length)
{
    const BYTE* from = static_cast<const BYTE*>(source);
    if (from && data_ && from < data_ + length_ && from + length > data_) {
        // The source lies in our own bytes: copy before the old ones are wiped.
        WipedBuffer copy(source, length);
        clear();
        data_ = copy.data_;
        length_ = copy.length_;
        copy.data_ = nullptr;
        copy.length_ = 0;
        return;
    }
    if (data_)
        ::SecureZeroMemory(data_, length_);
    void* moved = length ? ::CoTaskMemRealloc(data_, length) : nullptr;
    // A failed reallocation leaves the old (wiped) block behind; a length of 0 asks
    // for none.
    if (!moved)
        ::CoTaskMemFree(data_);
    data_ = static_cast<BYTE*>(moved);
    fill(source, length);
}

void WipedBuffer::clear()
{
    if (data_) {
        ::SecureZeroMemory(data_, length_);
        ::CoTaskMemFree(data_);
    }
    data_ = nullptr;
    length_ = 0;
}
