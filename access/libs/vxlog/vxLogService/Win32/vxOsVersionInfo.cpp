// The OS version record and its name table.
#include "access/libs/vxlog/vxLogService/Win32/vxWinLogserviceApiLib.h"
#include "gbx1/Win32/include/gbx/gbxKernelVersion.h"
#include <cstring>
#include <cwchar>

// Indexed by the kind value, so the order must follow the kOs constants. A missing entry at the
// end would compile and leave a null name.
const char* const kOsNames[kOsNameCount] = {
    "Unknown OS",           "Windows 2000",           "Windows XP",
    "Windows Vista",        "Windows 7",              "Windows 8",
    "Windows 8.1",          "Windows 10",             "Windows 11",
    "Windows Server",       "Windows Server 2003",    "Windows Server 2008",
    "Windows Server 2008 R2", "Windows Server 2012",  "Windows Server 2012 R2",
    "Windows Server 2016",  "Windows Server 2019",    "Windows Server 2022",
    "Macintosh",            "Linux",                  "Solaris",
    "ChromeOs",
};

namespace {

DWORD KindOf(DWORD major, DWORD minor, DWORD build, bool server)
{
    // Major, minor, workstation kind, server kind.
    static const BYTE kKinds[][4] = {
        {5, 0, kOsWindows2000, kOsWindows2000},     {5, 1, kOsWindowsXP, kOsWindowsXP},
        {5, 2, kOsWindowsXP, kOsWindowsServer2003}, {6, 0, kOsWindowsVista, kOsWindowsServer2008},
        {6, 1, kOsWindows7, kOsWindowsServer2008R2}, {6, 2, kOsWindows8, kOsWindowsServer2012},
        {6, 3, kOsWindows81, kOsWindowsServer2012R2},
    };
    // Versions before 10 are decided by major and minor alone: 6.1 gives Windows 7 on a
    // workstation and Windows Server 2008 R2 on a server.
    for (const BYTE* row : kKinds)
        if (row[0] == major && row[1] == minor)
            return row[server ? 3 : 2];
    if (major != 10 || minor != 0)
        return kOsUnknown;
    // Windows 11 still reports version 10.0, so only the build separates them: 19045 gives Windows
    // 10, 22631 gives Windows 11.
    if (!server)
        return build >= 22000 ? kOsWindows11 : kOsWindows10;
    // Server builds must match exactly; any other, such as 26100, gets the plain "Windows Server"
    // name.
    if (build == 14393)
        return kOsWindowsServer2016;
    if (build == 17763)
        return kOsWindowsServer2019;
    if (build == 20348)
        return kOsWindowsServer2022;
    return kOsWindowsServer;
}

} // namespace

OsVersionInfo::OsVersionInfo()
{
    // Leaves every field zero if the version query fails. Clearing by bytes requires the record to
    // stay plain data, without virtual functions or members that own resources.
    memset(this, 0, sizeof *this);
    OSVERSIONINFOEXW info;
    static_assert(sizeof info == 284, "extended version record");
    if (!gbx::KernelVersion(info))
        return;
    major = info.dwMajorVersion;
    minor = info.dwMinorVersion;
    build = info.dwBuildNumber;
    platform = info.dwPlatformId;
    servicePackMajor = info.wServicePackMajor;
    servicePackMinor = info.wServicePackMinor;
    static_assert(sizeof servicePack == sizeof info.szCSDVersion, "service pack text");
    // The count is in wide characters, not bytes: 127 of them, with the last place kept for the
    // terminator.
    wmemcpy(servicePack, info.szCSDVersion, 127);
    servicePack[127] = 0;
    // A domain controller has a product type of its own and counts as a server here.
    server = info.wProductType != VER_NT_WORKSTATION;
    // The build of this same answer decides Windows 11, so the name and the number
    // in one record always agree.
    kind = KindOf(major, minor, build, server);
}

const char* OsName(DWORD kind)
{
    // A kind outside the table gets the unknown name instead of reading past its end.
    return kind < kOsNameCount ? kOsNames[kind] : kOsNames[kOsUnknown];
}
