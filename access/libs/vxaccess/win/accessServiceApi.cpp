/*
 * Connects callers to the access service and obtains objects from it. A lookup first asks the
 * running executable through an export and, if that gives nothing, goes through a factory
 * registered in the running object table. Plug-in creation builds on that lookup, then asks the
 * service or a legacy in-process factory for the object. The work queue calls just forward to
 * exports of the executable. Interface references are held in ComPtr, so early returns release
 * them. COM must be initialised on the calling thread for the table and legacy paths.
 */
#include "access/libs/vxaccess/win/accessServiceApi.h"
#include "access/libs/vxaccess/win/vxServiceInterfaces.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/gbxSystemLibrary.h"
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

// The lookup lines are detail, at level 4.
const char kLookup[] = "AccessService";
const char kProxy[] = "AccessServiceProxy";

template <typename Fn>
Fn ExecutableExport(const char* name)
{
    // A null module name means the executable that started the process, even when this code runs
    // in a DLL. Fn must match the export's real signature, as nothing checks it.
    return gbx::GetFunction<Fn>(::GetModuleHandleW(nullptr), name);
}

} // namespace

HRESULT ReduceAccessStatus(HRESULT status)
{
    // For example, 0x80010005 has 1 in the masked upper part and 5 below, so it becomes 5, while
    // 0x80070005 has 7 there and stays whole. A reduced value is positive and passes SUCCEEDED, so
    // callers have to compare with S_OK.
    const DWORD value = static_cast<DWORD>(status);
    // A failure whose low 16 bits are 0 stays whole: reduced, it would read as success.
    if (((value >> 16) & 0xFFF) == 1 && (value & 0xFFFF) != 0)
        return static_cast<HRESULT>(value & 0xFFFF);
    return status;
}

HRESULT GetVXAccessService(REFIID iid, DWORD, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;

    if (auto fromExecutable = ExecutableExport<GetVXAccessServiceExport>("GetVXAccessService")) {
        *out = fromExecutable(iid);
        // The export returns a pointer and no status, so null is the one sign of failure and leads
        // on to the table.
        if (*out)
            return S_OK;
    }

    // Declared in acquisition order so that they are released in the reverse one:
    // service, factory, registered object, moniker, table.
    ComPtr<IRunningObjectTable> table;
    ComPtr<IMoniker> moniker;
    ComPtr<IUnknown> registered;
    ComPtr<IVXAccessServiceFactory> factory;
    ComPtr<IVXAccessService> service;

    HRESULT hr = ::GetRunningObjectTable(0, table.GetAddressOf());
    if (FAILED(hr))
        VXLOG_FAIL(hr, VXLOG_VERBOSE, kLookup, "GetRunningObjectTable failed with code %#x", hr);
    hr = ::CreateItemMoniker(VX_ITEM_MONIKER_DELIMITER, VX_ACCESS_SERVICE_FACTORY_ITEM, moniker.GetAddressOf());
    if (FAILED(hr))
        VXLOG_FAIL(hr, VXLOG_VERBOSE, kLookup, "CreateItemMoniker failed with code %#x", hr);
    hr = table->GetObject(moniker.Get(), registered.GetAddressOf());
    if (FAILED(hr))
        VXLOG_FAIL(hr, VXLOG_VERBOSE, kLookup, "IRunningObjectTable::GetObject failed with code %#x", hr);
    hr = registered->QueryInterface(IID_IVXAccessServiceFactory, reinterpret_cast<void**>(factory.GetAddressOf()));
    if (FAILED(hr))
        VXLOG_FAIL(hr, VXLOG_VERBOSE, kLookup, "QI(IVXAccessServiceFactory) failed with code %#x", hr);
    hr = factory->getService(service.GetAddressOf());
    if (SUCCEEDED(hr) && !service)
        hr = E_POINTER;  // a factory that claims success without a service
    if (FAILED(hr))
        VXLOG_FAIL(hr, VXLOG_VERBOSE, kLookup, "IVXAccessServiceFactory::getService failed with code %#x", hr);
    // The caller's reference comes from this query; the one held in service is released on return.
    hr = service->QueryInterface(iid, out);
    if (FAILED(hr))
        VXLOG_LINE(VXLOG_VERBOSE, kLookup, "IVXAccessService::QI failed with code %#x", hr);
    return hr;
}

HRESULT ServiceCreatePlugin(const char* pluginName, REFIID iid, DWORD value, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;

    // Released in reverse: the plug-in object, then the service.
    ComPtr<IVXAccessService> service;
    HRESULT hr = GetVXAccessService(IID_IVXAccessService, value, reinterpret_cast<void**>(service.GetAddressOf()));
    // Any status but S_OK ends the call here unreduced, other success codes included.
    if (hr != S_OK)
        return hr;

    ComPtr<IUnknown> plugin;
    hr = service->createInstance(pluginName, value, plugin.GetAddressOf());
    if (FAILED(hr))
        VXLOG_FAIL(ReduceAccessStatus(hr), VXLOG_ERROR, kProxy, "createInstance of plugin %s failed with error %#x",
                   pluginName, hr);

    // Failures have already returned, so this answer can be seen here only as a success code. It
    // sends the request to the legacy factory, and plugin is not used.
    if (hr == VX_LEGACY_PLUGIN_ANSWER) {
        ComPtr<ICompatibilityIpcFactory> legacy;
        hr = ::CoCreateInstance(CLSID_CompatibilityIpcFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICompatibilityIpcFactory, reinterpret_cast<void**>(legacy.GetAddressOf()));
        if (FAILED(hr)) {
            VXLOG_LINE(VXLOG_ERROR, kProxy, "Unable to load legacy IPC factory. Error %#x", hr);
        } else {
            hr = legacy->createProxy(pluginName, iid, out);
            if (FAILED(hr))
                VXLOG_LINE(VXLOG_ERROR, kProxy, "Unable to create legacy IPC proxy for service %s. Error %#x",
                           pluginName, hr);
        }
        return FAILED(hr) ? ReduceAccessStatus(hr) : S_OK;
    }

    // A service that claims success without an object gets the answer of a plug-in
    // that lacks the interface.
    hr = plugin ? plugin->QueryInterface(iid, out) : E_NOINTERFACE;
    if (FAILED(hr))
        VXLOG_FAIL(ReduceAccessStatus(hr), VXLOG_ERROR, kProxy, "QI on plugin %s failed with error %#x", pluginName,
                   hr);
    return S_OK;
}

HRESULT DisconnectServiceObject(IUnknown* object)
{
    HRESULT hr = E_POINTER;
    if (object) {
        ComPtr<IUnknown> identity;
        // CoDisconnectObject is given the object's own IUnknown, since the pointer passed in may
        // be another of its interfaces.
        hr = object->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(identity.GetAddressOf()));
        if (SUCCEEDED(hr))
            hr = ::CoDisconnectObject(identity.Get(), 0);
    }
    if (FAILED(hr))
        VXLogWrite(VXLOG_ERROR, __FILE__, __LINE__, "AccessService", 0, "Disconnect object failed with code %#x", hr);
    return hr;
}

HRESULT ServiceCreateWorkQueue(DWORD first, void** last)
{
    // Without the export the answer is E_NOTIMPL and last is not written, so callers must not read
    // it then.
    auto forward = ExecutableExport<ServiceCreateWorkQueueExport>("ServiceCreateWorkQueue");
    return forward ? forward(first, IID_IServiceWorkQueue, last) : E_NOTIMPL;
}

HRESULT ServiceCreateNoLogWorkQueue(DWORD first, void** last)
{
    auto forward = ExecutableExport<ServiceCreateWorkQueueExport>("ServiceCreateNoLogWorkQueue");
    return forward ? forward(first, IID_IServiceWorkQueue, last) : E_NOTIMPL;
}

HRESULT ServiceCreateBoundedWorkQueue(DWORD first, DWORD second, void** last)
{
    // This export takes the second number too and so has its own function type.
    auto forward =
        ExecutableExport<ServiceCreateBoundedWorkQueueExport>("ServiceCreateBoundedWorkQueue");
    return forward ? forward(first, second, IID_IServiceWorkQueue, last) : E_NOTIMPL;
}
