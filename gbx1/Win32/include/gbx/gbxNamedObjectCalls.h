// The system calls of the named events and mutexes that a test may replace.
#pragma once
#include <windows.h>

namespace gbx {

struct NamedObjectCalls {
    decltype(&::InitializeSecurityDescriptor) initializeSecurityDescriptor = ::InitializeSecurityDescriptor;
    decltype(&::SetSecurityDescriptorDacl) setSecurityDescriptorDacl = ::SetSecurityDescriptorDacl;
    decltype(&::CreateEventExA) createEventExA = ::CreateEventExA;
    decltype(&::CreateMutexExA) createMutexExA = ::CreateMutexExA;
};

extern NamedObjectCalls g_namedObjectCalls;

} // namespace gbx
