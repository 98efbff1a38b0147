// The one way a test replaces a system call.
//
// A subsystem that needs it keeps one table of function pointers, a plain struct whose
// members are initialised to the real Win32 functions, e.g.
//
//     struct LogFileSystemCalls {
//         decltype(&::GetFileAttributesA) getFileAttributes = ::GetFileAttributesA;
//     };
//     extern LogFileSystemCalls g_logFileCalls;
//
// and calls through it only where a test must see a condition Wine cannot produce.
// A test swaps one entry for the length of a scope:
//
//     gbx::SeamOverride o(g_logFileCalls.getFileAttributes, &FakeAttributes);
//
// The product pays an indirect call and nothing else.
#pragma once

namespace gbx {

template <typename Fn>
class SeamOverride {
public:
    SeamOverride(Fn& slot, Fn replacement) : slot_(slot), saved_(slot) { slot_ = replacement; }
    ~SeamOverride() { slot_ = saved_; }
    SeamOverride(const SeamOverride&) = delete;
    SeamOverride& operator=(const SeamOverride&) = delete;

private:
    Fn& slot_;
    Fn saved_;
};

template <typename Fn, typename Replacement>
SeamOverride(Fn&, Replacement) -> SeamOverride<Fn>;

} // namespace gbx
