/*
 * Answers a client's COM calls with the statuses chosen in the options and records them. A client
 * starts at the factory, whose getService makes a service, whose createInstance makes an installer
 * or a plain object; each is a new object, passed on with its first reference. The options
 * reference and the end handler travel down the same chain. Final releases of installers drive a
 * shared counter that can end the process.
 */
#include "testdoubles/accessServer/serverObjects.h"
#include "testdoubles/accessServer/serverRecord.h"
#include "tests/support/testSupport.h"
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Atomic, because a multithreaded apartment lets calls arrive on several threads at once.
std::atomic<long> g_live{0};
std::atomic<long> g_installersReleased{0};

// Zero becomes "0" and a failure such as E_FAIL becomes "0x80004005": ten characters and the
// terminator, within the 16 of the buffer.
std::string Hex(HRESULT status)
{
    char text[16];
    snprintf(text, sizeof text, status ? "%#lx" : "%lu", static_cast<unsigned long>(status));
    return text;
}

// Reference counting and the live count for every object of the double.
template <class Interface>
class Counted : public Interface {
public:
    Counted() { ++g_live; }
    virtual ~Counted() { --g_live; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = --refs_;
        if (left == 0) {
            // Runs before the delete, while the derived part still exists; from this base's
            // destructor the override would no longer be reached.
            LastRelease();
            delete this;
        }
        return left;
    }

protected:
    virtual void LastRelease() {}
    HRESULT Offer(REFIID iid, REFIID own, void** out)
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == own) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

private:
    // Starts at one, so whoever creates the object owns a reference without calling AddRef.
    std::atomic<ULONG> refs_{1};
};

class PlainPlugin final : public Counted<IUnknown> {
public:
    // With IID_IUnknown as its own interface there is nothing else to ask for, so a request for
    // IInstallerService ends in E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return Offer(iid, IID_IUnknown, out); }
};

class Installer final : public Counted<IInstallerService> {
public:
    Installer(const ServerOptions& o, EndHandler onEnd) : o_(o), onEnd_(onEnd) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        return Offer(iid, IID_IInstallerService, out);
    }
    HRESULT STDMETHODCALLTYPE install(const WCHAR* path, const WCHAR* text1, const WCHAR* text2, LONG value) override
    {
        return Answer("install\t" + ToUtf8(path) + "\t" + ToUtf8(text1) + "\t" + ToUtf8(text2) + "\t" +
                          std::to_string(value), o_.install);
    }
    HRESULT STDMETHODCALLTYPE advertise(const WCHAR* path) override
    {
        return Answer("advertise\t" + ToUtf8(path), o_.advertise);
    }
    HRESULT STDMETHODCALLTYPE unadvertise(const WCHAR* path) override
    {
        return Answer("unadvertise\t" + ToUtf8(path), o_.unadvertise);
    }
    HRESULT STDMETHODCALLTYPE uninstall(const WCHAR* name, const WCHAR* text1, const WCHAR* text2, LONG value) override
    {
        return Answer("uninstall\t" + ToUtf8(name) + "\t" + ToUtf8(text1) + "\t" + ToUtf8(text2) + "\t" +
                          std::to_string(value), o_.uninstall);
    }
    HRESULT STDMETHODCALLTYPE exec(const WCHAR* first, const WCHAR* second, const WCHAR* text1, const WCHAR* text2,
                                   LONG value) override
    {
        return Answer("exec\t" + ToUtf8(first) + "\t" + ToUtf8(second) + "\t" + ToUtf8(text1) + "\t" +
                          ToUtf8(text2) + "\t" + std::to_string(value), o_.exec);
    }

private:
    HRESULT Answer(const std::string& call, HRESULT status)
    {
        Record(call + "\t" + Hex(status));
        return status;
    }
    void LastRelease() override
    {
        // Written first, because onEnd_ may end the process without returning.
        Record("release installer");
        // The counter spans all installers of the process and moves only when endAfter is
        // positive. With endAfter 2 the first release makes it 1 and nothing happens, the second
        // makes it 2 and calls onEnd_; testing for equality keeps later releases from calling it
        // again.
        if (o_.endAfter > 0 && ++g_installersReleased == o_.endAfter && onEnd_)
            onEnd_();
    }
    const ServerOptions& o_;
    EndHandler onEnd_;
};

class Service final : public Counted<IVXAccessService> {
public:
    Service(const ServerOptions& o, EndHandler onEnd) : o_(o), onEnd_(onEnd) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        return Offer(iid, IID_IVXAccessService, out);
    }
    HRESULT STDMETHODCALLTYPE reservedSlot3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE reservedSlot4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE createInstance(const char* name, DWORD value, IUnknown** plugin) override
    {
        // An unknown plug-in gets the answer of a class that is not registered.
        const bool known = name && strcmp(name, "InstallerService") == 0;
        HRESULT hr = known ? o_.createInstance : REGDB_E_CLASSNOTREG;
        // Recorded before the pointer check, so a call with a null plugin leaves a line too,
        // carrying the chosen status rather than E_POINTER.
        Record("createInstance\t" + std::string(name ? name : "<null>") + "\t" + std::to_string(value) + "\t" +
               Hex(hr));
        if (!plugin)
            return E_POINTER;
        *plugin = nullptr;
        // 0x200103F6 has its top bit clear, so FAILED does not catch it; it needs its own test to
        // return without an object.
        if (FAILED(hr) || hr == static_cast<HRESULT>(0x200103F6))
            return hr;
        if (o_.pluginLacksInterface)
            *plugin = new PlainPlugin;
        else
            *plugin = new Installer(o_, onEnd_);
        return hr;
    }

private:
    const ServerOptions& o_;
    EndHandler onEnd_;
};

class Factory final : public Counted<IVXAccessServiceFactory> {
public:
    Factory(const ServerOptions& o, EndHandler onEnd) : o_(o), onEnd_(onEnd) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        // With notAFactory the factory interface is refused, while IUnknown is still answered.
        return Offer(iid, o_.notAFactory ? IID_IUnknown : IID_IVXAccessServiceFactory, out);
    }
    HRESULT STDMETHODCALLTYPE getService(IVXAccessService** service) override
    {
        Record("getService\t" + Hex(o_.getService));
        if (!service)
            return E_POINTER;
        *service = nullptr;
        if (FAILED(o_.getService))
            return o_.getService;
        *service = new Service(o_, onEnd_);
        // A success status other than S_OK reaches the client unchanged, together with the
        // service.
        return o_.getService;
    }

private:
    const ServerOptions& o_;
    EndHandler onEnd_;
};

} // namespace

IUnknown* NewServerFactory(const ServerOptions& options, EndHandler onEnd)
{
    return static_cast<IVXAccessServiceFactory*>(new Factory(options, onEnd));
}

long LiveServerObjects() { return g_live; }
