// A function of a library loaded at run time, typed from the platform's own
// declaration so that a lookup cannot drift from the signature:
//     auto verify = GBX_SYSTEM_FUNCTION(wintrust, WinVerifyTrust);
#pragma once
#include <windows.h>

namespace gbx {

template <typename Fn>
Fn SystemFunction(HMODULE module, const char* name)
{
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}

} // namespace gbx

#define GBX_SYSTEM_FUNCTION(module, function) ::gbx::SystemFunction<decltype(&::function)>((module), #function)
