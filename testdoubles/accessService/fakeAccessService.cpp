/*
 * Plays the access service inside the test's own process and notes what it is asked. Registration
 * puts a factory in the running object table; its getService makes a service, and that service's
 * createInstance makes the installer or a plain object. Factory and service refer to one
 * AccessServiceDouble and read it at each call, so a test can change their answers after
 * registering. Their lines and the installer's meet in the double's record, behind its mutex.
 */
#include "testdoubles/accessService/fakeAccessService.h"
#include <wrl/client.h>

void AccessServiceDouble::Record(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex);
    records.push_back(line);
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// recording.
std::vector<std::string> AccessServiceDouble::Records()
{
    std::lock_guard<std::mutex> lock(mutex);
    return records;
}

void AccessServiceDouble::ClearRecords()
{
    std::lock_guard<std::mutex> lock(mutex);
    records.clear();
}

namespace {

// The plug-in for pluginLacksInterface: an interface other than IUnknown gets E_NOINTERFACE and a
// null pointer.
class PlainObject final : public IUnknown, private FakeObject {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
};

class FakeAccessService final : public IVXAccessService, private FakeObject {
public:
    explicit FakeAccessService(AccessServiceDouble& behaviour) : behaviour_(behaviour) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IVXAccessService) {
            *out = static_cast<IVXAccessService*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
    HRESULT STDMETHODCALLTYPE reservedSlot3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE reservedSlot4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE createInstance(const char* pluginName, DWORD value, IUnknown** plugin) override
    {
        behaviour_.Record("createInstance\t" + std::string(pluginName ? pluginName : "<null>") + "\t" +
                          std::to_string(value));
        if (!plugin)
            return E_POINTER;
        *plugin = nullptr;
        HRESULT hr = behaviour_.createInstance;
        // Both cases return with *plugin already null, so the caller sees no stale pointer next to
        // a status that brings no object.
        if (FAILED(hr) || hr == VX_LEGACY_PLUGIN_ANSWER)
            return hr;
        if (behaviour_.pluginLacksInterface) {
            *plugin = new PlainObject;
        } else {
            // The installer can outlive this service, so the callback holds the double's address
            // and not this.
            AccessServiceDouble* b = &behaviour_;
            *plugin = new FakeInstallerService(behaviour_.installer, [b](const std::string& l) { b->Record(l); });
        }
        return hr;
    }

private:
    AccessServiceDouble& behaviour_;
};

class FakeFactory final : public IVXAccessServiceFactory, private FakeObject {
public:
    explicit FakeFactory(AccessServiceDouble& behaviour) : behaviour_(behaviour) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // With notAFactory set, IUnknown is still answered: the object can be registered, and a
        // client is turned away only when it asks for the factory interface.
        if (iid == IID_IUnknown || (iid == IID_IVXAccessServiceFactory && !behaviour_.notAFactory)) {
            *out = static_cast<IVXAccessServiceFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
    HRESULT STDMETHODCALLTYPE getService(IVXAccessService** service) override
    {
        behaviour_.Record("getService");
        if (!service)
            return E_POINTER;
        *service = nullptr;
        if (FAILED(behaviour_.getService))
            return behaviour_.getService;
        *service = new FakeAccessService(behaviour_);
        // A success status such as S_FALSE comes back as it is, with a service.
        return behaviour_.getService;
    }

private:
    AccessServiceDouble& behaviour_;
};

} // namespace

IVXAccessService* NewFakeAccessService(AccessServiceDouble& behaviour)
{
    return new FakeAccessService(behaviour);
}

IUnknown* NewFakeAccessServiceFactory(AccessServiceDouble& behaviour)
{
    return static_cast<IVXAccessServiceFactory*>(new FakeFactory(behaviour));
}

// Each step runs only if the one before it succeeded, so status_ keeps the first failure, and
// cookie_ stays 0 when Register is not reached.
AccessServiceRegistration::AccessServiceRegistration(AccessServiceDouble& behaviour)
{
    Microsoft::WRL::ComPtr<IRunningObjectTable> table;
    Microsoft::WRL::ComPtr<IMoniker> moniker;
    status_ = GetRunningObjectTable(0, table.GetAddressOf());
    if (SUCCEEDED(status_))
        status_ = CreateItemMoniker(VX_ITEM_MONIKER_DELIMITER, VX_ACCESS_SERVICE_FACTORY_ITEM, moniker.GetAddressOf());
    if (SUCCEEDED(status_)) {
        IUnknown* factory = NewFakeAccessServiceFactory(behaviour);
        status_ = table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, factory, moniker.Get(), &cookie_);
        // The strong registration holds its own reference, so this one can go. It is dropped after
        // a failed Register too, so the factory does not leak.
        factory->Release();
    }
}

AccessServiceRegistration::~AccessServiceRegistration()
{
    Microsoft::WRL::ComPtr<IRunningObjectTable> table;
    // A zero cookie means there is nothing to revoke. Revoking drops the table's reference to the
    // factory.
    if (cookie_ && SUCCEEDED(GetRunningObjectTable(0, table.GetAddressOf())))
        table->Revoke(cookie_);
}
