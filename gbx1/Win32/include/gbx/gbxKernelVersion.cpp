#include "gbx1/Win32/include/gbx/gbxKernelVersion.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxSystemLibrary.h"

namespace gbx {

KernelVersionCalls g_kernelVersionCalls;

namespace {
// mingw-w64 declares RtlGetVersion for drivers only; this is its user-mode form.
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);

template <typename Record>
bool Ask(Record& info)
{
    info = {};
    info.dwOSVersionInfoSize = sizeof info;
    LONG status = 0;
    return g_kernelVersionCalls.queryKernelVersion(reinterpret_cast<OSVERSIONINFOW*>(&info), &status) &&
           status == 0;
}
} // namespace

bool QueryKernelVersion(OSVERSIONINFOW* info, LONG* status)
{
    UniqueLibrary ntdll(LoadSystemLibrary(L"ntdll.dll"));
    auto getVersion = GetFunction<RtlGetVersionFn>(ntdll.get(), "RtlGetVersion");
    if (!getVersion)
        return false;
    *status = getVersion(info);
    return true;
}

bool KernelVersion(OSVERSIONINFOW& info)
{
    return Ask(info);
}

bool KernelVersion(OSVERSIONINFOEXW& info)
{
    return Ask(info);
}

} // namespace gbx
