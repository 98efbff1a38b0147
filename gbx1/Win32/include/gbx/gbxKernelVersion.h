// The Windows version as the kernel reports it (RtlGetVersion), which the calling
// program's compatibility settings do not alter, unlike GetVersionEx.
#pragma once
#include <windows.h>

namespace gbx {

// False when ntdll or its function cannot be had, or the call fails.
bool KernelVersion(OSVERSIONINFOW& info);

} // namespace gbx
