/*
 * Creates or opens named events and mutexes. Each constructor builds a security descriptor first,
 * passes it to the create call, stores the handle in its owner and then uses the last error to
 * tell a new object from an existing one. Failures end in one helper that throws, so a constructor
 * that returns has a handle.
 */
#include "gbx1/Win32/include/gbx/os_implementation.h"
#include "gbx1/Win32/include/gbx/gbxNamedObjectCalls.h"
#include "gbx1/Win32/include/gbx/gbxNamedObjectSecurity.h"
#include <string.h>

namespace gbx {
NamedObjectCalls g_namedObjectCalls;
}

namespace {

// What the handles of these objects are used for: waiting, and signalling an event or
// releasing a mutex. Asking for no more lets every user open an object another user
// created.
constexpr DWORD kEventAccess = SYNCHRONIZE | EVENT_MODIFY_STATE;
constexpr DWORD kMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// Every failure of these wrappers: the message and the line of the failing check.
[[noreturn]] void Unavailable(const char* message, int line)
{
    gbxUnavailableResourceException raised(message);
    gbxThrow(raised, line, __FILE__);
}

// A macro, so that __LINE__ is the line of the failing check and not one inside the helper.
#define UNAVAILABLE(message) Unavailable((message), __LINE__)

void BuildSecurity(gbx::NamedObjectSecurity& security, gbx::NamedObjectKind kind)
{
    // The failure cases need no break, because the helper behind UNAVAILABLE never returns.
    switch (security.build(kind)) {
    case gbx::NamedObjectSecurity::Result::DescriptorFailed:
        UNAVAILABLE("failed to init SECURITY_DESCRIPTOR");
    case gbx::NamedObjectSecurity::Result::AccessListFailed:
        UNAVAILABLE("failed to set SECURITY_DESCRIPTOR's DACL to NULL DACL");
    case gbx::NamedObjectSecurity::Result::Ok:
        break;
    }
}

} // namespace

gbxWindowsEventBaseAbstract::~gbxWindowsEventBaseAbstract() = default;

os_named_event::os_named_event(const char* name)
{
    gbx::NamedObjectSecurity security;
    BuildSecurity(security, gbx::NamedObjectKind::Event);
    handle_.reset(gbx::g_namedObjectCalls.createEventExA(security.attributes(), name, 0, kEventAccess));
    // Opening an existing object also succeeds, with a valid handle and ERROR_ALREADY_EXISTS as
    // the last error, so the error matters even when the handle is good.
    DWORD error = ::GetLastError();
    if (!handle_)
        UNAVAILABLE("failed to create a named gate/event");
    if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS)
        UNAVAILABLE("failed to create a named gate/event (NULL returned)");
    created_ = error != ERROR_ALREADY_EXISTS;
}

os_named_event::~os_named_event() = default;

os_named_mutex::os_named_mutex(const char* name)
{
    // The limit is 260 - 8 = 252: a name of 252 characters passes and one of 253 is refused.
    // strnlen reads at most 253 characters, however long the name is; a null name skips the check.
    if (name && strnlen(name, kMaxNameChars + 1) > kMaxNameChars)
        UNAVAILABLE("Win32 limits names of named mutexes to MAX_PATH-8 characters");
    gbx::NamedObjectSecurity security;
    BuildSecurity(security, gbx::NamedObjectKind::Mutex);
    handle_.reset(gbx::g_namedObjectCalls.createMutexExA(security.attributes(), name, 0, kMutexAccess));
    if (!handle_)
        UNAVAILABLE("failed to create a named mutex (NULL returned)");
    DWORD error = ::GetLastError();
    if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS)
        UNAVAILABLE("failed to create a named mutex (NULL returned)");
    created_ = error != ERROR_ALREADY_EXISTS;
}
