/*
 * Tests the kernel's version for Windows 11; a failed query gives false.
 */
#include "gbx1/Win32/include/gbx/Win/gbxWinVersion.h"

bool IsWindows11OrLater()
{
    OSVERSIONINFOW info;
    return gbx::KernelVersion(info) && info.dwMajorVersion == 10 && info.dwMinorVersion == 0 &&
           info.dwBuildNumber > 21999;
}
