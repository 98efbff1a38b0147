// The plug-in exports. Every call is self-contained: it starts the log, pops exactly
// one string, runs its service path, pushes exactly one string and stops the log.
#include "access/installer/client/plugin.h"
#include "gbx1/Win32/include/gbx/gbxPath.h"
#include "gbx1/Win32/include/gbx/gbxText.h"
#include "access/installer/client/pluginServices.h"
#include "access/installer/client/pluginStack.h"
#include "access/installer/service/setupPipeRequest.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"

namespace {

constexpr int kArgumentChars = static_cast<int>(gbx::kPathUnits);
constexpr DWORD kSetupServiceTimeoutMs = 15000;
// The longest path each carrier holds: the argument buffer (and the installer service's
// path), and the text field of the setup service's request.
constexpr int kInstallerServicePathChars = kArgumentChars - 1;
constexpr int kSetupServicePathChars = static_cast<int>(kSetupTextUnits) - 1;
// ERROR_FILENAME_EXCED_RANGE: a path cut to fit would name another file.
constexpr int kPathTooLong = 206;
const char kComponent[] = "InstallerClient";
const char kModuleName[] = "vxInstallerClient";

using WideServicePath = int (*)(const wchar_t* packagePath);

// Where an export's begin and complete lines say they come from.
struct ExportSite {
    const char* file;
    int line;
    const char* beginLine;
    const char* completeLine;
};

template <typename Char>
void Zero(Char (&buffer)[kArgumentChars])
{
    for (Char& c : buffer)
        c = 0;
}

void StartLog(const ExportSite& site)
{
    VXLogInit();
    VXLogSetModuleName(kModuleName);
    if (VXLogIsLevelEnabled(VXLOG_VERBOSE))
        VXLogWrite(VXLOG_VERBOSE, site.file, site.line, kComponent, 0, site.beginLine);
}

void StopLog(const ExportSite& site, int result)
{
    if (VXLogIsLevelEnabled(VXLOG_VERBOSE))
        VXLogWrite(VXLOG_VERBOSE, site.file, site.line, kComponent, 0, site.completeLine, result);
    VXLogUninit();
}

// A path longer than its carrier is refused whole; no service is contacted.
bool PathFits(int length, int maxChars)
{
    if (length <= maxChars)
        return true;
    VXLogWrite(VXLOG_ERROR, __FILE__, __LINE__, kComponent, 0,
               "package path of %d characters is too long, at most %d are possible", length, maxChars);
    return false;
}

int WideLength(const wchar_t* text)
{
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

void RunAnsiExport(const ExportSite& site, int stringSize, char* variables, StackRecord** stackTop,
                   WideServicePath service, int maxPathChars)
{
    char narrow[kArgumentChars];
    wchar_t wide[kArgumentChars];
    Zero(narrow);
    Zero(wide);
    StartLog(site);

    g_plugin.stringSize = stringSize;
    g_plugin.ansiStackTop = stackTop;
    g_plugin.ansiVariables = variables;

    // An empty stack leaves the path empty; the request is made all the same.
    const int length = StackTopLengthA();
    StackPopBoundedA(narrow, kArgumentChars);
    // The whole buffer, terminator and zero fill included.
    MultiByteToWideChar(CP_ACP, 0, narrow, kArgumentChars, wide, kArgumentChars);

    // The 8-bit text must fit the buffer, its wide form the service's carrier.
    const int result = PathFits(length, kArgumentChars - 1) && PathFits(WideLength(wide), maxPathChars)
                           ? service(wide)
                           : kPathTooLong;

    Zero(narrow);
    gbx::FormatDecimal(narrow, result);
    StackPushA(narrow);
    StopLog(site, result);
}

void RunWideExport(const ExportSite& site, int stringSize, wchar_t* variables, StackRecord** stackTop,
                   WideServicePath service, int maxPathChars)
{
    wchar_t wide[kArgumentChars];
    Zero(wide);
    StartLog(site);

    g_plugin.stringSize = stringSize;
    g_plugin.wideStackTop = stackTop;
    g_plugin.wideVariables = variables;

    const int length = StackTopLengthW();
    StackPopBoundedW(wide, kArgumentChars);

    const int result = PathFits(length, maxPathChars) ? service(wide) : kPathTooLong;

    Zero(wide);
    gbx::FormatDecimal(wide, result);
    StackPushW(wide);
    StopLog(site, result);
}

int InstallPackage(const wchar_t* path) { return g_pluginServices.installPackage(path); }
int AdvertisePackage(const wchar_t* path) { return g_pluginServices.advertisePackage(path); }
int UnadvertisePackage(const wchar_t* path) { return g_pluginServices.unadvertisePackage(path); }

// The setup service reports success only with result word 0; a failure carries the
// service's own error code, or nothing when the pipe call itself failed.
int SetupServiceInstallPackage(const wchar_t* path)
{
    DWORD resultWord = 0;
    if (g_pluginServices.setupServiceInstallPackage(path, kSetupServiceTimeoutMs, &resultWord))
        return 0;
    return resultWord != 0 ? static_cast<int>(resultWord) : -1;
}

} // namespace

#define VX_EXPORT_SITE(name) \
    ExportSite { __FILE__, __LINE__, #name " begin", #name " complete, result %d" }

extern "C" {

VX_NSIS_EXPORT(kp_VXSetupAdvertisePackage, char)
{
    RunAnsiExport(VX_EXPORT_SITE(kp_VXSetupAdvertisePackage), stringSize, variables, stackTop,
                  AdvertisePackage, kInstallerServicePathChars);
}

VX_NSIS_EXPORT(kp_VXSetupAdvertisePackageW, wchar_t)
{
    RunWideExport(VX_EXPORT_SITE(kp_VXSetupAdvertisePackageW), stringSize, variables, stackTop,
                  AdvertisePackage, kInstallerServicePathChars);
}

VX_NSIS_EXPORT(kp_VXSetupUnadvertisePackage, char)
{
    RunAnsiExport(VX_EXPORT_SITE(kp_VXSetupUnadvertisePackage), stringSize, variables, stackTop,
                  UnadvertisePackage, kInstallerServicePathChars);
}

VX_NSIS_EXPORT(kp_VXSetupUnadvertisePackageW, wchar_t)
{
    RunWideExport(VX_EXPORT_SITE(kp_VXSetupUnadvertisePackageW), stringSize, variables, stackTop,
                  UnadvertisePackage, kInstallerServicePathChars);
}

VX_NSIS_EXPORT(kp_VXSetupServiceInstallPackage, char)
{
    RunAnsiExport(VX_EXPORT_SITE(kp_VXSetupServiceInstallPackage), stringSize, variables, stackTop,
                  SetupServiceInstallPackage, kSetupServicePathChars);
}

VX_NSIS_EXPORT(kp_VXSetupServiceInstallPackageW, wchar_t)
{
    RunWideExport(VX_EXPORT_SITE(kp_VXSetupServiceInstallPackageW), stringSize, variables, stackTop,
                  InstallPackage, kInstallerServicePathChars);
}

} // extern "C"
