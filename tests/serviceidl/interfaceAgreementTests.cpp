// vxServiceInterfaces.h (what the product calls) and vxServiceInterfaces.idl (what widl
// turns into the proxies that carry the calls between processes) must describe the same
// interfaces. The compiler checks identifiers, slots and argument types; the tests below
// call the product's objects through the IDL's vtables to show that each slot reaches the
// operation of the same name with its arguments in order.
#include <windows.h>
#include <rpc.h>
#include <rpcndr.h>
#include <ole2.h>
#include <unknwn.h>
#include <cstddef>
#include <string>
#include <type_traits>
#include <gtest/gtest.h>

// The product's declaration, in a namespace of its own.
namespace product {
#include "access/libs/vxaccess/win/vxServiceInterfaces.h"
} // namespace product

// widl's declarations in their C form (vtables as structs of function pointers) at global
// scope, with the identifiers as compile-time constants.
#define CINTERFACE
#undef DEFINE_GUID
// This replaces the SDK macro before the generated header is included, so each identifier in it
// becomes a constexpr object with its value instead of an external declaration. Without that value
// at compile time the static_asserts on SameGuid below could not be evaluated.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#undef __CRT_UUID_DECL
#include "vxServiceInterfacesIdl.h"
#undef CINTERFACE

namespace {

// Compares field by field because the usual GUID comparison goes through memcmp, which is not
// usable in a constant expression here. All 16 bytes take part: the three integer fields first,
// then the eight bytes of Data4.
constexpr bool SameGuid(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}

// The qualified name is the product's constant. The unqualified one is found at global scope,
// where the generated header put it. A new interface needs its own line here, since nothing
// enumerates them.
static_assert(SameGuid(product::IID_IInstallerService, IID_IInstallerService), "IID_IInstallerService");
static_assert(SameGuid(product::IID_IVXAccessService, IID_IVXAccessService), "IID_IVXAccessService");
static_assert(SameGuid(product::IID_IVXAccessServiceFactory, IID_IVXAccessServiceFactory), "IID_IVXAccessServiceFactory");
static_assert(SameGuid(product::IID_ICompatibilityIpcFactory, IID_ICompatibilityIpcFactory), "IID_ICompatibilityIpcFactory");
static_assert(SameGuid(product::IID_IServiceWorkQueue, IID_IServiceWorkQueue), "IID_IServiceWorkQueue");

// The operation's slot in the IDL's vtable, and its argument types on both sides.
#define VX_SAME_OPERATION(Interface, operation, slot, productArgs, idlArgs)                                  \
    static_assert(offsetof(Interface##Vtbl, operation) == (slot) * sizeof(void*), #operation " slot");   \
    static_assert(std::is_same<decltype(&product::Interface::operation),                                            \
                               HRESULT (STDMETHODCALLTYPE product::Interface::*) productArgs>::value,               \
                  #operation " (product)");                                                                  \
    static_assert(std::is_same<decltype(Interface##Vtbl::operation),                                    \
                               HRESULT(STDMETHODCALLTYPE*) idlArgs>::value,                                  \
                  #operation " (IDL)")

// Slots count from 3 because QueryInterface, AddRef and Release take 0 to 2. With 8-byte pointers
// install must therefore lie at offset 24. The two argument lists differ by the leading interface
// pointer, which is implicit in a C++ member function and explicit in the C form. Argument lists
// are wrapped in parentheses so that their commas do not split the macro's arguments.
VX_SAME_OPERATION(IInstallerService, install, 3, (const wchar_t*, const wchar_t*, const wchar_t*, LONG),
                  (::IInstallerService*, const WCHAR*, const WCHAR*, const WCHAR*, LONG));
VX_SAME_OPERATION(IInstallerService, advertise, 4, (const wchar_t*), (::IInstallerService*, const WCHAR*));
VX_SAME_OPERATION(IInstallerService, unadvertise, 5, (const wchar_t*), (::IInstallerService*, const WCHAR*));
VX_SAME_OPERATION(IInstallerService, uninstall, 6, (const wchar_t*, const wchar_t*, const wchar_t*, LONG),
                  (::IInstallerService*, const WCHAR*, const WCHAR*, const WCHAR*, LONG));
VX_SAME_OPERATION(IInstallerService, exec, 7, (const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, LONG),
                  (::IInstallerService*, const WCHAR*, const WCHAR*, const WCHAR*, const WCHAR*, LONG));
VX_SAME_OPERATION(IVXAccessServiceFactory, getService, 3, (product::IVXAccessService**),
                  (::IVXAccessServiceFactory*, ::IVXAccessService**));
// The reserved operations are checked like the others because they hold the places that keep
// createInstance at slot 5. Removing one from either declaration would move createInstance to slot
// 4.
VX_SAME_OPERATION(IVXAccessService, reservedSlot3, 3, (), (::IVXAccessService*));
VX_SAME_OPERATION(IVXAccessService, reservedSlot4, 4, (), (::IVXAccessService*));
// The name is a narrow string here, unlike the wide strings of IInstallerService, and the type
// comparison keeps both sides to that.
VX_SAME_OPERATION(IVXAccessService, createInstance, 5, (const char*, DWORD, IUnknown**),
                  (::IVXAccessService*, const char*, DWORD, IUnknown**));
VX_SAME_OPERATION(ICompatibilityIpcFactory, createProxy, 3, (const char*, REFIID, void**),
                  (::ICompatibilityIpcFactory*, const char*, REFIID, void**));
// No operation after the last one: the vtables end at the same slot.
static_assert(sizeof(::IInstallerServiceVtbl) == 8 * sizeof(void*), "IInstallerService has 8 slots");
static_assert(sizeof(::IVXAccessServiceFactoryVtbl) == 4 * sizeof(void*), "IVXAccessServiceFactory has 4 slots");
static_assert(sizeof(::IVXAccessServiceVtbl) == 6 * sizeof(void*), "IVXAccessService has 6 slots");
static_assert(sizeof(::ICompatibilityIpcFactoryVtbl) == 4 * sizeof(void*), "ICompatibilityIpcFactory has 4 slots");
// Three slots are those of IUnknown alone, so this interface has no operation of its own to
// compare, and its identifier and size are all there is to check.
static_assert(sizeof(::IServiceWorkQueueVtbl) == 3 * sizeof(void*), "IServiceWorkQueue has 3 slots");

// Keeps only the low byte of each character, which is enough for the ASCII literals the tests
// pass. A null pointer gives an empty string, so a lost argument shows up as a difference in the
// recorded text and not as a crash.
std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

// Product-side objects that write down which operation ran with which arguments.
template <class Interface>
struct Recorder : Interface {
    // Holds the most recent call only, since each operation overwrites it. A test must read it
    // before making the next call.
    std::string call;
    // Clears the out pointer before refusing, as COM requires of a failing QueryInterface. The
    // caller must pass a valid out pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        call = "QueryInterface";
        return E_NOINTERFACE;
    }
    // Nothing is counted and nothing is deleted, because the recorders live on the stack of the
    // test. The fixed results 2 and 1 merely tell the two calls apart.
    ULONG STDMETHODCALLTYPE AddRef() override { call = "AddRef"; return 2; }
    ULONG STDMETHODCALLTYPE Release() override { call = "Release"; return 1; }
};

// Each operation returns the number of its own slot, so a test learns from the status which
// function ran, independently of the recorded text. The values are positive and so count as
// success codes.
struct InstallerRecorder : Recorder<product::IInstallerService> {
    HRESULT STDMETHODCALLTYPE install(const wchar_t* a, const wchar_t* b, const wchar_t* c, LONG v) override
    {
        // The arguments are joined in the order in which they arrive, so two swapped strings
        // change the text. For install(L"p", L"t1", L"t2", -1) it reads "install p t1 t2 -1".
        call = "install " + Narrow(a) + " " + Narrow(b) + " " + Narrow(c) + " " + std::to_string(v);
        return 3;
    }
    HRESULT STDMETHODCALLTYPE advertise(const wchar_t* a) override { call = "advertise " + Narrow(a); return 4; }
    HRESULT STDMETHODCALLTYPE unadvertise(const wchar_t* a) override { call = "unadvertise " + Narrow(a); return 5; }
    HRESULT STDMETHODCALLTYPE uninstall(const wchar_t* a, const wchar_t* b, const wchar_t* c, LONG v) override
    {
        call = "uninstall " + Narrow(a) + " " + Narrow(b) + " " + Narrow(c) + " " + std::to_string(v);
        return 6;
    }
    HRESULT STDMETHODCALLTYPE exec(const wchar_t* a, const wchar_t* b, const wchar_t* c, const wchar_t* d,
                                   LONG v) override
    {
        call = "exec " + Narrow(a) + " " + Narrow(b) + " " + Narrow(c) + " " + Narrow(d) + " " + std::to_string(v);
        return 7;
    }
};

struct AccessRecorder : Recorder<product::IVXAccessService> {
    HRESULT STDMETHODCALLTYPE reservedSlot3() override { call = "reservedSlot3"; return 3; }
    HRESULT STDMETHODCALLTYPE reservedSlot4() override { call = "reservedSlot4"; return 4; }
    HRESULT STDMETHODCALLTYPE createInstance(const char* name, DWORD value, IUnknown** plugin) override
    {
        // The out pointer is only tested for null and never written, so the caller's variable
        // keeps its value. The name has to be non-null, as std::string is built from it directly.
        call = "createInstance " + std::string(name) + " " + std::to_string(value) + (plugin ? " out" : " null");
        return 5;
    }
};

struct FactoryRecorder : Recorder<product::IVXAccessServiceFactory> {
    HRESULT STDMETHODCALLTYPE getService(product::IVXAccessService** service) override
    {
        call = service ? "getService out" : "getService null";
        return 3;
    }
};

struct LegacyRecorder : Recorder<product::ICompatibilityIpcFactory> {
    HRESULT STDMETHODCALLTYPE createProxy(const char* name, REFIID iid, void** proxy) override
    {
        // Comparing the identifier with a known one shows that the reference arrived intact: a
        // shifted argument would be recorded as " other" or fail outright.
        call = "createProxy " + std::string(name) + (iid == product::IID_IInstallerService ? " installer" : " other") +
               (proxy ? " out" : " null");
        return 3;
    }
};


} // namespace

TEST(ServiceInterfaceAgreement, EveryInstallerServiceSlotReachesTheOperationOfThatName)
{
    InstallerRecorder installer;
    // The static_cast first selects the interface subobject, whose first member is the vtable
    // pointer. Only then is the address reinterpreted as the C struct, whose lpVtbl lies at the
    // same place. The object itself is not converted or copied.
    auto* p = reinterpret_cast<::IInstallerService*>(static_cast<product::IInstallerService*>(&installer));
    struct Case {
        // The lambdas capture nothing, which is what lets them convert to plain function pointers.
        // The interface pointer must therefore come in as the parameter.
        HRESULT (*call)(::IInstallerService*);
        HRESULT status;
        const char* recorded;
    } cases[] = {
        {[](::IInstallerService* i) { return i->lpVtbl->install(i, L"p", L"t1", L"t2", -1); }, 3, "install p t1 t2 -1"},
        {[](::IInstallerService* i) { return i->lpVtbl->advertise(i, L"p"); }, 4, "advertise p"},
        {[](::IInstallerService* i) { return i->lpVtbl->unadvertise(i, L"p"); }, 5, "unadvertise p"},
        {[](::IInstallerService* i) { return i->lpVtbl->uninstall(i, L"n", L"t1", L"t2", 9); }, 6, "uninstall n t1 t2 9"},
        {[](::IInstallerService* i) { return i->lpVtbl->exec(i, L"a", L"b", L"t1", L"t2", 8); }, 7, "exec a b t1 t2 8"},
        {[](::IInstallerService* i) { return static_cast<HRESULT>(i->lpVtbl->AddRef(i)); }, 2, "AddRef"},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that a slot which records nothing cannot pass on the text of
        // the case before.
        installer.call.clear();
        EXPECT_EQ(c.status, c.call(p)) << c.recorded;
        // One side is a std::string, so this compares characters and not addresses.
        EXPECT_EQ(c.recorded, installer.call);
    }
}

TEST(ServiceInterfaceAgreement, AccessServiceFactoryAndLegacyFactorySlotsReachTheirOperations)
{
    AccessRecorder service;
    auto* s = reinterpret_cast<::IVXAccessService*>(static_cast<product::IVXAccessService*>(&service));
    // Stays null throughout: only its address matters, which the recorder reports as " out".
    IUnknown* plugin = nullptr;
    EXPECT_EQ(5, s->lpVtbl->createInstance(s, "InstallerService", 1, &plugin));
    EXPECT_EQ("createInstance InstallerService 1 out", service.call);
    EXPECT_EQ(3, s->lpVtbl->reservedSlot3(s));
    EXPECT_EQ("reservedSlot3", service.call);
    EXPECT_EQ(4, s->lpVtbl->reservedSlot4(s));
    EXPECT_EQ("reservedSlot4", service.call);

    FactoryRecorder factory;
    auto* f = reinterpret_cast<::IVXAccessServiceFactory*>(static_cast<product::IVXAccessServiceFactory*>(&factory));
    ::IVXAccessService* out = nullptr;
    // The recorder returns slot number 3 without filling in a service, so out must not be used
    // afterwards.
    EXPECT_EQ(3, f->lpVtbl->getService(f, &out));
    EXPECT_EQ("getService out", factory.call);

    LegacyRecorder legacy;
    auto* l = reinterpret_cast<::ICompatibilityIpcFactory*>(static_cast<product::ICompatibilityIpcFactory*>(&legacy));
    void* proxy = nullptr;
    // The product's identifier goes through the IDL's function type here, and the recorder
    // compares it again on the far side.
    EXPECT_EQ(3, l->lpVtbl->createProxy(l, "InstallerService", product::IID_IInstallerService, &proxy));
    EXPECT_EQ("createProxy InstallerService installer out", legacy.call);
}
