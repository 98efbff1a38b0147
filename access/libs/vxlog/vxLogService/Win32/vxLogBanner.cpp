// The banner: a framed block at the top of a program's log lines that says which program
// started, when, on which system and for which user.
#include "access/libs/vxlog/vxLogService/Win32/vxWinLogserviceApiLib.h"
#include "access/libs/vxlog/vxLogService/Win32/vxWinPlatformCalls.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "gbx1/Win32/include/gbx/gbxRegistry.h"
#include "gbx1/Win32/include/gbx/gbxText.h"
#include "gbx1/Win32/include/gbx/gbxTextConversion.h"
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr size_t kTextSize = 260;   // 259 characters and the terminator

// The version of a file in the system folder; empty when the file has none or its
// path would not fit (a cut path would name another file).
void SystemFileVersion(const char* systemFolder, const char* name, char (&version)[256])
{
    version[0] = 0;
    char path[kTextSize];
    int n = snprintf(path, sizeof path, "%s\\%s", systemFolder, name);
    // snprintf returns the length the whole path needs, so a result of 260 or more means it was
    // cut. An empty folder is refused too, since "\mfc42.dll" would name a file in the root of the
    // current drive.
    if (!systemFolder[0] || n < 0 || static_cast<size_t>(n) >= sizeof path)
        return;
    if (VXLogQueryFileVersion(path, version, sizeof version) != 0)
        version[0] = 0;
}

} // namespace

void VXLogBanner(const char* title, const char* productVersion, const char* buildVersion)
{
    static const char kNone[] = "<none>";
    static const char kFrame[] =
        "**************************************************************************************";

    char localTime[128] = {};
    time_t now = time(nullptr);
    if (const tm* local = localtime(&now))
        strftime(localTime, sizeof localTime, "%a %b/%d/%Y %H:%M:%S %Z", local);

    OsVersionInfo os;
    // A 64-bit process runs on a 64-bit Windows only; a 32-bit one is on one when it runs
    // under the emulation layer, or natively on an ARM64 machine.
#ifdef _WIN64
    const char* bits = "(64bit)";
#else
    const char* bits = IsWow64ProcessCached() || IsNativeArm64Cached() ? "(64bit)" : "";
#endif

    char servicePack[kTextSize];
    gbx::CopyBounded(servicePack, sizeof servicePack, gbx::WideToNarrow(os.servicePack).c_str());

    char explorer[512] = {};
    gbx::UniqueKey explorerKey;
    if (gbx::OpenKey32(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Internet Explorer", KEY_QUERY_VALUE,
                       explorerKey) == ERROR_SUCCESS) {
        gbx::ReadText(explorerKey.get(), "Version", explorer, sizeof explorer, true);
    }
    explorer[kTextSize - 1] = 0;

    char systemFolder[kTextSize] = {};
    UINT folderLength = g_winPlatformCalls.getSystemDirectory(systemFolder, sizeof systemFolder);
    if (folderLength == 0 || folderLength >= sizeof systemFolder)
        systemFolder[0] = 0;
    static const char* const kFiles[] = {"mfc42.dll", "msvcrt.dll", "wininet.dll", "ws2_32.dll"};
    char versions[4][256];
    for (int i = 0; i < 4; ++i)
        SystemFileVersion(systemFolder, kFiles[i], versions[i]);

    struct Line {
        const char* format;
        const char* first;
        const char* second;
    } const lines[] = {
        {kFrame, nullptr, nullptr},
        {"    %s", title ? title : kNone, nullptr},
        {" ", nullptr, nullptr},
        {"    %s", localTime, nullptr},
        {"    Build Version:   %s", buildVersion ? buildVersion : kNone, nullptr},
        {"    Product Version: %s", productVersion ? productVersion : kNone, nullptr},
        {"    Operating System: %s %s", OsName(os.kind), bits},
        {"    Service Pack: %s", servicePack, nullptr},
        {"    Internet Explorer Version: %s", explorer, nullptr},
        {"    User Name: %s", g_log.userName, nullptr},
        {"    mfc42.dll: %s", versions[0], nullptr},
        {"    msvcrt.dll: %s", versions[1], nullptr},
        {"    wininet.dll: %s", versions[2], nullptr},
        {"    ws2_32.dll: %s", versions[3], nullptr},
        {kFrame, nullptr, nullptr},
    };
    for (const Line& line : lines)
        VXLogWrite(VXLOG_PANIC, __FILE__, __LINE__, "***", 0, line.format, line.first, line.second);
}
