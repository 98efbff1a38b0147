// The fronts: one whole installer-service request per export call, inside the
// multithreaded apartment, leaving the thread's apartment as it was found.
#include "access/installer/client/vxInstallerClientDll.h"
#include "access/installer/client/pluginState.h"
#include "access/installer/service/win/vxInstallerClient.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/gbxTextConversion.h"
#include <objbase.h>

namespace {

const char kComponent[] = "InstallerClient";

struct FrontTexts {
    const char* badPackage;
    const char* progress;
    const char* noInstance;
    const char* failed;
    int noInstanceResult;  // 0: the creation code itself
};

const FrontTexts kInstallTexts = {
    "bad package requested for installation", "installing package %s",
    "install package failed, unable to create service instance with error %d",
    "package install failed with error %d", 0};
const FrontTexts kAdvertiseTexts = {
    "bad package requested for advertising", "advertising package %s",
    "package advertise failed, unable to create service instance with error %d",
    "package advertise failed with error %d", 0};
const FrontTexts kUnadvertiseTexts = {
    "bad package requested for unadvertising", "unadvertising package %s",
    "package unadvertise failed, unable to create service instance with error %d",
    "package unadvertise failed with error %d", -1};

// Enters the multithreaded apartment for one call; leaves it only when it entered.
// On a thread of another apartment type the call goes on in that apartment.
class MultithreadedApartment {
public:
    MultithreadedApartment() : entered_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~MultithreadedApartment() { Leave(); }
    void Leave()
    {
        if (entered_)
            ::CoUninitialize();
        entered_ = false;
    }

private:
    bool entered_;
};

template <typename Operation>
int RunFront(const wchar_t* packagePath, const FrontTexts& texts, Operation operation)
{
    InstallerServiceClient client;
    if (!packagePath)
        VXLOG_FAIL(4, VXLOG_ERROR, kComponent, "%s", texts.badPackage);
    MultithreadedApartment apartment;
    // In the ANSI code page with its replacement character: the one line that names the
    // package is never blank because of a character the code page lacks.
    VXLOG_LINE(VXLOG_INFO, kComponent, texts.progress, gbx::WideToAnsiShown(packagePath).c_str());

    int result = client.CreateServiceInstance(g_plugin.ownModule);
    if (result != 0) {
        VXLOG_LINE(VXLOG_ERROR, kComponent, texts.noInstance, result);
        if (texts.noInstanceResult != 0)
            result = texts.noInstanceResult;
    } else {
        result = operation(client, packagePath);
        if (result != 0)
            VXLOG_LINE(VXLOG_ERROR, kComponent, texts.failed, result);
    }

    client.ReleaseInstance();
    apartment.Leave();
    if (result == 0)
        ::CoFreeUnusedLibrariesEx(0, 0);
    return result;
}

} // namespace

int InstallPackageFront(const wchar_t* packagePath)
{
    return RunFront(packagePath, kInstallTexts,
                    [](InstallerServiceClient& c, const wchar_t* path) { return c.Install(path, -1); });
}

int AdvertisePackageFront(const wchar_t* packagePath)
{
    return RunFront(packagePath, kAdvertiseTexts,
                    [](InstallerServiceClient& c, const wchar_t* path) { return c.Advertise(path); });
}

int UnadvertisePackageFront(const wchar_t* packagePath)
{
    return RunFront(packagePath, kUnadvertiseTexts,
                    [](InstallerServiceClient& c, const wchar_t* path) { return c.Unadvertise(path); });
}
