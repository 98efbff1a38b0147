// A byte buffer for secrets, in memory of the COM task allocator. Its bytes are
// overwritten with zeros before the memory is released or reallocated, so no copy of
// the old content is left behind in freed memory.
#pragma once
#include <windows.h>

class WipedBuffer {
public:
    // length bytes copied from source, or zeros when there is no source.
    explicit WipedBuffer(const void* source = nullptr, DWORD length = 0);
    ~WipedBuffer() { clear(); }
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;

    // Replaces the content; on a failed allocation the buffer holds nothing.
    void assign(const void* source, DWORD length);
    // Wipes and releases the bytes; the buffer then holds nothing.
    void clear();
    // The bytes, or null while the buffer holds nothing.
    BYTE* data() const { return data_; }
    DWORD length() const { return length_; }

private:
    void fill(const void* source, DWORD length);

    BYTE* data_ = nullptr;
    DWORD length_ = 0;
};
