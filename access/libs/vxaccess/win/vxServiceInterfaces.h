// The COM interfaces that this library shares with the access service, the installer
// service and the IPC library vxIpc.dll. Product, services and test doubles all build
// against this one declaration: the slot order is the contract.
//
// Every operation uses the standard COM calling convention and returns a status,
// negative meaning failure. Identifiers are in vxIdentifiers.h.
#pragma once
#include <windows.h>
#include <unknwn.h>
#include "access/libs/vxaccess/win/vxIdentifiers.h"

// The installer service plug-in ("InstallerService"). Slots 3 to 7.
struct IInstallerService : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE install(const wchar_t* packagePath, const wchar_t* text1,
                                             const wchar_t* text2, LONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE advertise(const wchar_t* packagePath) = 0;
    virtual HRESULT STDMETHODCALLTYPE unadvertise(const wchar_t* packagePath) = 0;
    // productName holds at most 207 characters.
    virtual HRESULT STDMETHODCALLTYPE uninstall(const wchar_t* productName, const wchar_t* text1,
                                               const wchar_t* text2, LONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE exec(const wchar_t* first, const wchar_t* second,
                                          const wchar_t* text1, const wchar_t* text2, LONG value) = 0;
};

struct IVXAccessService;

// Published by the access service in the running object table under
// VX_ACCESS_SERVICE_FACTORY_ITEM. Slot 3.
struct IVXAccessServiceFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE getService(IVXAccessService** service) = 0;
};

// The access service's main interface. Slots 3 and 4 belong to the service and are not
// called by this library; createInstance is slot 5. It answers VX_LEGACY_PLUGIN_ANSWER
// (a success status) when the plug-in must be reached through ICompatibilityIpcFactory.
struct IVXAccessService : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE reservedSlot3() = 0;
    virtual HRESULT STDMETHODCALLTYPE reservedSlot4() = 0;
    virtual HRESULT STDMETHODCALLTYPE createInstance(const char* pluginName, DWORD value,
                                                     IUnknown** plugin) = 0;
};

// The legacy factory of vxIpc.dll (class CLSID_CompatibilityIpcFactory). Slot 3.
struct ICompatibilityIpcFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE createProxy(const char* serviceName, REFIID iid, void** proxy) = 0;
};

// A work queue of the hosting executable. This library only passes its identifier
// through; its operations are the executable's.
struct IServiceWorkQueue : public IUnknown {
};

// createInstance's success answer that sends the client to the legacy IPC factory.
constexpr HRESULT VX_LEGACY_PLUGIN_ANSWER = static_cast<HRESULT>(0x200103F6);

// Exports that a hosting executable may offer (all WINAPI, looked up by these names).
typedef void* (WINAPI* GetVXAccessServiceExport)(REFIID iid);
typedef HRESULT (WINAPI* ServiceCreateWorkQueueExport)(DWORD first, REFIID iid, void** last);
typedef HRESULT (WINAPI* ServiceCreateBoundedWorkQueueExport)(DWORD first, DWORD second, REFIID iid,
                                                              void** last);
