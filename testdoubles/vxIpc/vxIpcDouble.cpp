// A stand-in for the product's IPC library vxIpc.dll: the class factory of the legacy
// compatibility factory, whose proxies are a recording installer service.
// Controls (environment first, then vxIpc.ini beside the DLL, read at every call):
// see README.md in this folder.
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "access/libs/vxaccess/win/vxServiceInterfaces.h"
#include "testdoubles/installerService/fakeInstallerService.h"

namespace {

HMODULE g_self;
std::atomic<long> g_locks{0};

std::string Setting(const char* name)
{
    char value[1024] = {};
    std::string variable = std::string("VXIPC_") + name;
    DWORD n = GetEnvironmentVariableA(variable.c_str(), value, sizeof value);
    if (n > 0 && n < sizeof value)
        return value;
    char ini[MAX_PATH + 16] = {};
    DWORD len = GetModuleFileNameA(g_self, ini, MAX_PATH);
    if (len == 0 || len >= MAX_PATH)
        return {};
    char* slash = strrchr(ini, '\\');
    if (!slash)
        return {};
    strcpy(slash + 1, "vxIpc.ini");
    GetPrivateProfileStringA("vxIpc", name, "", value, sizeof value, ini);
    return value;
}

HRESULT StatusSetting(const char* name)
{
    std::string text = Setting(name);
    return text.empty() ? S_OK : static_cast<HRESULT>(strtoul(text.c_str(), nullptr, 0));
}

void Record(const std::string& line)
{
    std::string path = Setting("RECORD");
    if (path.empty())
        return;
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

std::string Status(HRESULT hr)
{
    char text[16];
    snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(hr));
    return hr == 0 ? "0" : text;
}

class IpcFactory final : public ICompatibilityIpcFactory, private FakeObject {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ICompatibilityIpcFactory) {
            *out = static_cast<ICompatibilityIpcFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = ReleaseImpl();
        if (left == 0)
            Record("release factory");
        return left;
    }
    HRESULT STDMETHODCALLTYPE createProxy(const char* serviceName, REFIID iid, void** proxy) override
    {
        HRESULT hr = StatusSetting("CREATEPROXY");
        if (SUCCEEDED(hr) && iid != IID_IInstallerService)
            hr = E_NOINTERFACE;
        Record("createProxy\t" + std::string(serviceName ? serviceName : "<null>") + "\t" + GuidText(iid) + "\t" +
               Status(hr));
        if (!proxy)
            return E_POINTER;
        *proxy = nullptr;
        if (FAILED(hr))
            return hr;
        FakeInstallerStatuses statuses;
        statuses.install = StatusSetting("INSTALL");
        statuses.advertise = StatusSetting("ADVERTISE");
        statuses.unadvertise = StatusSetting("UNADVERTISE");
        statuses.uninstall = StatusSetting("UNINSTALL");
        statuses.exec = StatusSetting("EXEC");
        *proxy = static_cast<IInstallerService*>(new FakeInstallerService(statuses, Record));
        return hr;
    }
};

class ClassFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // A static object: its references only keep the library loaded.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++g_locks; }
    ULONG STDMETHODCALLTYPE Release() override { return --g_locks; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        HRESULT hr = StatusSetting("CREATEINSTANCE");
        if (SUCCEEDED(hr) && outer)
            hr = CLASS_E_NOAGGREGATION;
        Record("CreateInstance\t" + std::string(outer ? "outer" : "null") + "\t" + GuidText(iid) + "\t" + Status(hr));
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (FAILED(hr))
            return hr;
        IpcFactory* factory = new IpcFactory;
        HRESULT qi = factory->QueryInterface(iid, out);
        factory->Release();
        return FAILED(qi) ? qi : hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        lock ? ++g_locks : --g_locks;
        return S_OK;
    }
};

ClassFactory g_classFactory;

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_self = instance;
        Record("load");
    } else if (reason == DLL_PROCESS_DETACH && !reserved) {
        // Unloaded while its objects or class-factory references are still held: the
        // client released them after (or never before) freeing the library.
        if (g_fakeObjectCount != 0 || g_locks != 0)
            Record("unload with " + std::to_string(g_fakeObjectCount.load()) + " objects and " +
                   std::to_string(g_locks.load()) + " class factory references held");
        else
            Record("unload");
    }
    return TRUE;
}

#ifndef VXIPC_WITHOUT_CLASS_OBJECT
#ifdef VXIPC_WITH_DEPENDENCY
extern "C" __declspec(dllimport) int VxIpcPartOrigin();
#endif

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    HRESULT hr = StatusSetting("CLASSOBJECT");
#ifdef VXIPC_WITH_DEPENDENCY
    // The variant that imports vxIpcPart.dll: a decoy of it fails the call.
    if (VxIpcPartOrigin() != 1)
        hr = E_FAIL;
#endif
    if (SUCCEEDED(hr) && clsid != CLSID_CompatibilityIpcFactory)
        hr = CLASS_E_CLASSNOTAVAILABLE;
    Record("DllGetClassObject\t" + GuidText(clsid) + "\t" + GuidText(iid) + "\t" + Status(hr));
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (FAILED(hr))
        return hr;
    HRESULT qi = g_classFactory.QueryInterface(iid, out);
    return FAILED(qi) ? qi : hr;
}
#endif

extern "C" HRESULT WINAPI DllCanUnloadNow()
{
    return (g_fakeObjectCount == 0 && g_locks == 0) ? S_OK : S_FALSE;
}
