#include "gbx1/Win32/include/gbx/gbxKernelVersion.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxSystemLibrary.h"

namespace gbx {

namespace {
// mingw-w64 declares RtlGetVersion for drivers only; this is its user-mode form.
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
} // namespace

bool KernelVersion(OSVERSIONINFOW& info)
{
    info = {};
    info.dwOSVersionInfoSize = sizeof info;
    UniqueLibrary ntdll(LoadSystemLibrary(L"ntdll.dll"));
    auto getVersion = GetFunction<RtlGetVersionFn>(ntdll.get(), "RtlGetVersion");
    return getVersion && getVersion(&info) == 0;
}

} // namespace gbx
