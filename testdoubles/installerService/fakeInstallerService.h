// An installer service that answers with statuses chosen by a test and records every
// call with its arguments (UTF-8, fields separated by tabs).
#pragma once
#include <windows.h>
#include <atomic>
#include <functional>
#include <string>
#include "access/libs/vxaccess/win/vxServiceInterfaces.h"
#include "tests/support/testSupport.h"

struct FakeInstallerStatuses {
    HRESULT install = S_OK;
    HRESULT advertise = S_OK;
    HRESULT unadvertise = S_OK;
    HRESULT uninstall = S_OK;
    HRESULT exec = S_OK;
};

using CallRecorder = std::function<void(const std::string& line)>;

std::string GuidText(REFGUID guid);

// Objects of the doubles still alive (for DllCanUnloadNow), and the references held on
// them all: every AddRef and Release is counted, so a test sees each object back at its
// starting count, not merely freed.
extern std::atomic<long> g_fakeObjectCount;
extern std::atomic<long> g_fakeReferenceCount;

// Base for the doubles' objects: reference count and the live-object count.
class FakeObject {
protected:
    FakeObject() { ++g_fakeObjectCount; ++g_fakeReferenceCount; }
    virtual ~FakeObject() { --g_fakeObjectCount; }
    ULONG AddRefImpl() { ++g_fakeReferenceCount; return ++refs_; }
    ULONG ReleaseImpl()
    {
        --g_fakeReferenceCount;
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// Lines: "install\t<path>\t<text1>\t<text2>\t<value>", "advertise\t<path>",
// "unadvertise\t<path>", "uninstall\t<name>\t<text1>\t<text2>\t<value>",
// "exec\t<first>\t<second>\t<text1>\t<text2>\t<value>", and "release installer" when the
// last reference goes.
class FakeInstallerService final : public IInstallerService, private FakeObject {
public:
    // Starts with one reference.
    FakeInstallerService(const FakeInstallerStatuses& statuses, CallRecorder record);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE install(const wchar_t* packagePath, const wchar_t* text1, const wchar_t* text2,
                                      LONG value) override;
    HRESULT STDMETHODCALLTYPE advertise(const wchar_t* packagePath) override;
    HRESULT STDMETHODCALLTYPE unadvertise(const wchar_t* packagePath) override;
    HRESULT STDMETHODCALLTYPE uninstall(const wchar_t* productName, const wchar_t* text1, const wchar_t* text2,
                                        LONG value) override;
    HRESULT STDMETHODCALLTYPE exec(const wchar_t* first, const wchar_t* second, const wchar_t* text1,
                                   const wchar_t* text2, LONG value) override;

private:
    FakeInstallerStatuses statuses_;
    CallRecorder record_;
};
