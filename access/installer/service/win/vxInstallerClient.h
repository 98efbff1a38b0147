// The client through which the program reaches the installer service: one interface
// pointer, and the IPC library that implements it when the legacy route was taken.
// Used for one package operation inside a COM apartment that the caller entered.
#pragma once
#include <windows.h>
#include <wrl/client.h>
#include "access/libs/vxaccess/win/vxServiceInterfaces.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"

// The system calls a test may replace (a cut module path cannot be produced otherwise).
struct InstallerClientCalls {
    decltype(&::GetModuleFileNameW) getModuleFileName = ::GetModuleFileNameW;
};
extern InstallerClientCalls g_installerClientCalls;

class InstallerServiceClient {
public:
    InstallerServiceClient() = default;
    ~InstallerServiceClient() { ReleaseInstance(); }
    InstallerServiceClient(const InstallerServiceClient&) = delete;
    InstallerServiceClient& operator=(const InstallerServiceClient&) = delete;

    // 0 when a service instance is held afterwards, 1 when both routes failed.
    int CreateServiceInstance(HMODULE ownModule);
    // The access service only: ServiceCreatePlugin's result unchanged.
    int CreateServiceInstanceNoFallback();
    // vxIpc.dll beside ownModule: 0 when the proxy was created, 1 on any failure.
    int LoadLegacyProxy(HMODULE ownModule);
    // Releases the interface, then frees the library. Always 0.
    int ReleaseInstance();

    // Package operations: 0 when the service's status is not negative, else its low 16
    // bits. The char forms take UTF-8.
    int Install(const wchar_t* packagePath, int value);
    int Install(const char* packagePath, int value);
    int Advertise(const wchar_t* packagePath);
    int Advertise(const char* packagePath);
    int Unadvertise(const wchar_t* packagePath);
    int Unadvertise(const char* packagePath);
    // At most the first 207 characters of productName reach the service.
    int Uninstall(const wchar_t* productName, int value);
    int Uninstall(const char* productName, int value);
    int Exec(const wchar_t* first, const wchar_t* second, int value);
    int Exec(const char* first, const char* second, int value);

    IInstallerService* Service() const { return service_.Get(); }
    HMODULE IpcLibrary() const { return ipcLibrary_.get(); }

private:
    void ReleaseService();

    Microsoft::WRL::ComPtr<IInstallerService> service_;
    gbx::UniqueLibrary ipcLibrary_;
};
