#include "gbx1/Win32/include/gbx/Win/gbxWinVersion.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "access/installer/service/loadSystemLibrary.h"

namespace gbx {

WinVersionCalls g_winVersionCalls;

bool QueryKernelVersion(OSVERSIONINFOW* info, LONG* status)
{
    UniqueLibrary ntdll(LoadSystemLibrary(L"ntdll.dll"));
    if (!ntdll)
        return false;
    typedef LONG(WINAPI * RtlGetVersionFn)(OSVERSIONINFOW*);
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(GetProcAddress(ntdll.get(), "RtlGetVersion"));
    if (!rtlGetVersion)
        return false;
    *status = rtlGetVersion(info);
    return true;
}

} // namespace gbx

bool IsWindows11OrLater()
{
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    LONG status = 0;
    if (!gbx::g_winVersionCalls.queryKernelVersion(&info, &status) || status != 0)
        return false;
    return info.dwMajorVersion == 10 && info.dwMinorVersion == 0 && info.dwBuildNumber > 21999;
}
