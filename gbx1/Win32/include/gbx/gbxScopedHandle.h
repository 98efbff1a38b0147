// One owner template for every kind of Windows resource, and a line per kind.
// Each owner releases on destruction; moving transfers ownership.
#pragma once
#include <windows.h>
#include <cstdint>
#include <utility>

namespace gbx {

// The invalid value is given as an integer: a pointer constant such as
// INVALID_HANDLE_VALUE cannot be a template argument.
template <typename T, intptr_t InvalidValue, typename Close>
class ScopedResource {
    static T invalid() noexcept { return (T)InvalidValue; }

public:
    ScopedResource() noexcept : value_(invalid()) {}
    explicit ScopedResource(T value) noexcept : value_(value) {}
    ~ScopedResource() { reset(); }
    ScopedResource(const ScopedResource&) = delete;
    ScopedResource& operator=(const ScopedResource&) = delete;
    ScopedResource(ScopedResource&& other) noexcept : value_(other.release()) {}
    ScopedResource& operator=(ScopedResource&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    T get() const noexcept { return value_; }
    bool valid() const noexcept { return value_ != invalid(); }
    explicit operator bool() const noexcept { return valid(); }
    // For out-parameters of Win32 calls; releases what is held first.
    T* put() noexcept { reset(); return &value_; }
    T release() noexcept { T v = value_; value_ = invalid(); return v; }
    void reset(T value = invalid()) noexcept
    {
        if (value_ != invalid())
            Close()(value_);
        value_ = value;
    }

private:
    T value_;
};

struct CloseHandleFn { void operator()(HANDLE h) const noexcept { ::CloseHandle(h); } };
struct FindCloseFn { void operator()(HANDLE h) const noexcept { ::FindClose(h); } };
struct RegCloseKeyFn { void operator()(HKEY k) const noexcept { ::RegCloseKey(k); } };
struct UnmapViewFn { void operator()(void* v) const noexcept { ::UnmapViewOfFile(v); } };
struct LocalFreeFn { void operator()(void* p) const noexcept { ::LocalFree(p); } };
struct GlobalFreeFn { void operator()(void* p) const noexcept { ::GlobalFree(p); } };
// Freeing a library keeps the thread's last error, so the caller still reads the
// error of the call that failed.
struct FreeLibraryFn {
    void operator()(HMODULE m) const noexcept
    {
        DWORD saved = ::GetLastError();
        ::FreeLibrary(m);
        ::SetLastError(saved);
    }
};

// Kernel objects (CreateMutex, CreateEvent, CreateFileMapping, threads): null is failure.
using UniqueHandle = ScopedResource<HANDLE, 0, CloseHandleFn>;
// CreateFile: INVALID_HANDLE_VALUE is failure.
using UniqueFile = ScopedResource<HANDLE, -1, CloseHandleFn>;
using UniqueFind = ScopedResource<HANDLE, -1, FindCloseFn>;
using UniqueKey = ScopedResource<HKEY, 0, RegCloseKeyFn>;
using UniqueView = ScopedResource<void*, 0, UnmapViewFn>;
using UniqueLocal = ScopedResource<void*, 0, LocalFreeFn>;
using UniqueGlobal = ScopedResource<void*, 0, GlobalFreeFn>;
using UniqueLibrary = ScopedResource<HMODULE, 0, FreeLibraryFn>;

} // namespace gbx
