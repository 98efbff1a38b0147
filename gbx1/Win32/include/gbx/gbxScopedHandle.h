// One owner template for every kind of Windows resource, and a line per kind.
// Each owner releases on destruction; moving transfers ownership.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <cstdio>
#include <utility>

namespace gbx {

// Traits name the held type, its invalid value and how it is released.
template <typename Traits>
class ScopedResource {
public:
    using T = typename Traits::type;

    // Constant for kinds whose invalid value is a constant, so that process-wide state
    // made of owners is initialised before any code runs.
    constexpr ScopedResource() noexcept : value_(Traits::invalid()) {}
    constexpr explicit ScopedResource(T value) noexcept : value_(value) {}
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

    // The held value, still owned.
    T get() const noexcept { return value_; }
    // True while a value other than the kind's invalid one is held.
    bool valid() const noexcept { return value_ != Traits::invalid(); }
    explicit operator bool() const noexcept { return valid(); }
    // For out-parameters of Win32 calls: the owner's slot, after releasing what it held.
    T* put() noexcept { reset(); return &value_; }
    // The held value, which the caller owns from now on.
    T release() noexcept { T v = value_; value_ = Traits::invalid(); return v; }
    // Holds `value` from now on and hands the previous value to the caller, who releases
    // it: a reader of the owner never sees it invalid in between.
    T exchange(T value) noexcept { T v = value_; value_ = value; return v; }
    void reset(T value = Traits::invalid()) noexcept
    {
        if (value_ != Traits::invalid())
            Traits::close(value_);
        value_ = value;
    }

private:
    T value_;
};

template <typename Handle, typename Close>
struct NullIsInvalid {
    using type = Handle;
    static constexpr type invalid() noexcept { return nullptr; }
    static void close(type v) noexcept { Close()(v); }
};

template <typename Close>
struct InvalidHandleValueIsInvalid {
    using type = HANDLE;
    static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(type v) noexcept { Close()(v); }
};

struct CloseHandleFn { void operator()(HANDLE h) const noexcept { ::CloseHandle(h); } };
struct FindCloseFn { void operator()(HANDLE h) const noexcept { ::FindClose(h); } };
struct RegCloseKeyFn { void operator()(HKEY k) const noexcept { ::RegCloseKey(k); } };
struct UnmapViewFn { void operator()(void* v) const noexcept { ::UnmapViewOfFile(v); } };
struct LocalFreeFn { void operator()(void* p) const noexcept { ::LocalFree(p); } };
struct GlobalFreeFn { void operator()(void* p) const noexcept { ::GlobalFree(p); } };
struct CoTaskMemFreeFn { void operator()(void* p) const noexcept { ::CoTaskMemFree(p); } };
struct HeapFreeFn { void operator()(void* p) const noexcept { ::HeapFree(::GetProcessHeap(), 0, p); } };
struct FcloseFn { void operator()(FILE* f) const noexcept { ::fclose(f); } };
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
using UniqueHandle = ScopedResource<NullIsInvalid<HANDLE, CloseHandleFn>>;
// CreateFile: INVALID_HANDLE_VALUE is failure.
using UniqueFile = ScopedResource<InvalidHandleValueIsInvalid<CloseHandleFn>>;
using UniqueFind = ScopedResource<InvalidHandleValueIsInvalid<FindCloseFn>>;
using UniqueKey = ScopedResource<NullIsInvalid<HKEY, RegCloseKeyFn>>;
using UniqueView = ScopedResource<NullIsInvalid<void*, UnmapViewFn>>;
using UniqueLocal = ScopedResource<NullIsInvalid<void*, LocalFreeFn>>;
using UniqueGlobal = ScopedResource<NullIsInvalid<void*, GlobalFreeFn>>;
using UniqueLibrary = ScopedResource<NullIsInvalid<HMODULE, FreeLibraryFn>>;
using UniqueCoTaskMem = ScopedResource<NullIsInvalid<void*, CoTaskMemFreeFn>>;
// A block of the process heap (HeapAlloc on GetProcessHeap()).
using UniqueHeapBlock = ScopedResource<NullIsInvalid<void*, HeapFreeFn>>;
using UniqueStream = ScopedResource<NullIsInvalid<FILE*, FcloseFn>>;

// What CreateProcess hands back: the process and its first thread, both owned.
struct ProcessInformation {
    ProcessInformation() = default;
    explicit ProcessInformation(const PROCESS_INFORMATION& started) noexcept
        : process(started.hProcess), thread(started.hThread), processId(started.dwProcessId)
    {
    }
    UniqueHandle process;
    UniqueHandle thread;
    DWORD processId = 0;
};

} // namespace gbx
