#include "access/installer/service/win/vxInstallerClient.h"
#include "access/libs/vxaccess/win/accessServiceApi.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/gbxSystemLibrary.h"
#include "gbx1/Win32/include/gbx/gbxTextConversion.h"
#include <cwchar>

InstallerClientCalls g_installerClientCalls;

namespace {

const char kPluginName[] = "InstallerService";
const wchar_t kLibraryName[] = L"vxIpc.dll";
constexpr DWORD kCreationValue = 1;

const char kComponent[] = "InstallerClient";
// The route lines: a fallback after "Failed to start" reads as one, not as a failure.
const char kRouteComponent[] = "InstallerService";

} // namespace

int InstallerServiceClient::CreateServiceInstance(HMODULE ownModule)
{
    if (CreateServiceInstanceNoFallback() == 0)
        return 0;
    return LoadLegacyProxy(ownModule);
}

int InstallerServiceClient::CreateServiceInstanceNoFallback()
{
    // The interface is written only by a successful final step; anything held before
    // is given back first.
    ReleaseService();
    const HRESULT hr = ServiceCreatePlugin(kPluginName, IID_IInstallerService, kCreationValue,
                                           reinterpret_cast<void**>(service_.GetAddressOf()));
    if (hr != 0)
        VXLogWrite(VXLOG_ERROR, __FILE__, __LINE__, kRouteComponent, 0, "Failed to start: %d", hr);
    else
        VXLOG_LINE(VXLOG_INFO, kRouteComponent, "Started through the access service");
    return hr;
}

int InstallerServiceClient::LoadLegacyProxy(HMODULE ownModule)
{
    // In UTF-16: the plug-in's folder ($PLUGINSDIR under the user's temporary folder) may
    // hold characters that the ANSI code page cannot carry.
    wchar_t modulePath[MAX_PATH + 1] = {};
    const DWORD length = g_installerClientCalls.getModuleFileName(ownModule, modulePath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        VXLOG_FAIL(1, VXLOG_ERROR, kComponent, "Error getting path to the vxInstallerClient.dll");
    modulePath[length] = L'\0';
    // Only a full path: a bare name would let the search order pick the library.
    wchar_t* lastSlash = std::wcsrchr(modulePath, L'\\');
    if (!lastSlash)
        VXLOG_FAIL(1, VXLOG_ERROR, kComponent, "Error getting path to the vxInstallerClient.dll");
    // The folder holds at most 259 characters, so the library path always fits.
    wchar_t libraryPath[MAX_PATH + ARRAYSIZE(kLibraryName)] = {};
    const size_t folderLength = static_cast<size_t>(lastSlash - modulePath) + 1;
    std::wmemcpy(libraryPath, modulePath, folderLength);
    std::wmemcpy(libraryPath + folderLength, kLibraryName, ARRAYSIZE(kLibraryName));

    // Its own dependencies come from its folder and the system folder only. A system
    // without these search flags refuses them; the altered search order of a full path
    // then starts in the library's folder as well.
    HMODULE loaded = ::LoadLibraryExW(libraryPath, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!loaded && ::GetLastError() == ERROR_INVALID_PARAMETER)
        loaded = ::LoadLibraryExW(libraryPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD loadError = ::GetLastError();
    // A proxy of the older library must not outlive it.
    if (ipcLibrary_)
        ReleaseService();
    ipcLibrary_.reset(loaded);  // frees the older library, keeping the last error
    if (!loaded)
        VXLOG_FAIL(1, VXLOG_ERROR, kComponent, "Error %d loading %s", loadError,
                   gbx::WideToAnsiShown(libraryPath).c_str());

    auto getClassObject = gbx::GetFunction<LPFNGETCLASSOBJECT>(loaded, "DllGetClassObject");
    if (!getClassObject)
        VXLOG_FAIL(1, VXLOG_ERROR, kComponent, "Error %d linking DllGetClassObject", ::GetLastError());

    // Released in reverse: the factory, then the class factory.
    Microsoft::WRL::ComPtr<IClassFactory> classFactory;
    Microsoft::WRL::ComPtr<ICompatibilityIpcFactory> factory;
    HRESULT hr = getClassObject(CLSID_CompatibilityIpcFactory, __uuidof(IClassFactory),
                                reinterpret_cast<void**>(classFactory.GetAddressOf()));
    if (SUCCEEDED(hr) && !classFactory)
        hr = E_POINTER;
    if (FAILED(hr))
        VXLOG_FAIL(1, VXLOG_ERROR, kComponent, "Error %#x getting CompatibilityIpcFactory class factory", hr);
    hr = classFactory->CreateInstance(nullptr, IID_ICompatibilityIpcFactory,
                                      reinterpret_cast<void**>(factory.GetAddressOf()));
    if (SUCCEEDED(hr) && !factory)
        hr = E_POINTER;
    if (FAILED(hr))
        VXLOG_FAIL(1, VXLOG_ERROR, kComponent, "Error %#x creating CompatibilityIpcFactory", hr);
    hr = factory->createProxy(kPluginName, IID_IInstallerService,
                              reinterpret_cast<void**>(service_.ReleaseAndGetAddressOf()));
    if (SUCCEEDED(hr) && !service_)
        hr = E_POINTER;
    if (FAILED(hr))
        VXLOG_FAIL(1, VXLOG_ERROR, kComponent, "Error %#x creating legacy installer service proxy", hr);
    VXLOG_LINE(VXLOG_INFO, kRouteComponent, "Started through vxIpc.dll beside the plug-in: %s",
               gbx::WideToAnsiShown(libraryPath).c_str());
    return 0;
}

void InstallerServiceClient::ReleaseService()
{
    service_.Reset();  // clears the field before calling Release
}

int InstallerServiceClient::ReleaseInstance()
{
    ReleaseService();
    ipcLibrary_.reset();
    return 0;
}
