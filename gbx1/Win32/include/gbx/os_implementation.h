// Named Windows events and mutexes that every process of the machine may open. A
// wrapper creates the object or opens the existing one, tells which happened, and
// closes its handle when it is destroyed. Failures are thrown as
// gbxUnavailableResourceException.
#pragma once
#include <windows.h>
#include "os_bodies.h"
#include "gbxScopedHandle.h"

class gbxWindowsEventBaseAbstract {
public:
    virtual ~gbxWindowsEventBaseAbstract();
    gbxWindowsEventBaseAbstract(const gbxWindowsEventBaseAbstract&) = delete;
    gbxWindowsEventBaseAbstract& operator=(const gbxWindowsEventBaseAbstract&) = delete;
    // The object's handle, owned by this wrapper.
    HANDLE handle() const { return handle_.get(); }

protected:
    gbxWindowsEventBaseAbstract() = default;
    // Held by the base so that a derived constructor that throws still closes it.
    gbx::UniqueHandle handle_;
};

template <int Kind>
class gbxNamedWindowsGateEventBase : public gbxWindowsEventBaseAbstract {
public:
    ~gbxNamedWindowsGateEventBase() override = default;
    // False when the event existed before this object opened it.
    bool created() const { return created_; }

protected:
    gbxNamedWindowsGateEventBase() = default;
    bool created_ = false;
};

// An auto-reset event, initially not signalled.
class os_named_event : public gbxNamedWindowsGateEventBase<0> {
public:
    explicit os_named_event(const char* name);
    ~os_named_event() override;
};

// A mutex, not owned by its creator.
class os_named_mutex {
public:
    // MAX_PATH - 8: longer names are refused before any system call.
    static constexpr size_t kMaxNameChars = MAX_PATH - 8;

    explicit os_named_mutex(const char* name);
    os_named_mutex(const os_named_mutex&) = delete;
    os_named_mutex& operator=(const os_named_mutex&) = delete;
    // The mutex's handle, owned by this wrapper.
    HANDLE handle() const { return handle_.get(); }
    // False when the mutex existed before this object opened it.
    bool created() const { return created_; }

private:
    // An owner, so that a constructor that throws after creation closes the handle.
    gbx::UniqueHandle handle_;
    bool created_ = false;
};
