// The Windows version as the kernel reports it (RtlGetVersion), which the calling
// program's compatibility settings do not alter, unlike GetVersionEx. This is the one
// place that looks the function up.
#pragma once
#include <windows.h>

namespace gbx {

// Calls RtlGetVersion of ntdll (system folder) with the caller's record, whose size field
// says which form it is (the basic or the extended record). False when ntdll or the
// function cannot be had; otherwise true, with the call's own result in *status.
bool QueryKernelVersion(OSVERSIONINFOW* info, LONG* status);

// The version query as the product calls it; a test may replace it.
struct KernelVersionCalls {
    decltype(&QueryKernelVersion) queryKernelVersion = QueryKernelVersion;
};
extern KernelVersionCalls g_kernelVersionCalls;

// False when ntdll or its function cannot be had, or the call fails.
bool KernelVersion(OSVERSIONINFOW& info);
// The same with the extended record (service pack numbers, product type).
bool KernelVersion(OSVERSIONINFOEXW& info);

} // namespace gbx
