/*
 * Answers the installer's calls with preset statuses and reports each one to a callback as a
 * single tab-separated line. The status does not depend on the arguments, and the callback may be
 * empty: then calls are answered but not reported. The final release is reported as well, which
 * lets a test see when the client let go.
 */
#include "testdoubles/installerService/fakeInstallerService.h"

std::atomic<long> g_fakeObjectCount{0};
std::atomic<long> g_fakeReferenceCount{0};

std::string GuidText(REFGUID guid)
{
    // A GUID in braces takes 38 characters, 39 with the terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return ToUtf8(text);
}

FakeInstallerService::FakeInstallerService(const FakeInstallerStatuses& statuses, CallRecorder record)
    : statuses_(statuses), record_(std::move(record))
{
}

HRESULT STDMETHODCALLTYPE FakeInstallerService::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IInstallerService) {
        *out = static_cast<IInstallerService*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE FakeInstallerService::Release()
{
    // Copied first, because the last release can destroy the object and record_ with it; from then
    // on only locals are used.
    CallRecorder record = record_;
    ULONG left = ReleaseImpl();
    // Earlier releases are not reported: going from two references to one leaves no line.
    if (left == 0 && record)
        record("release installer");
    return left;
}

HRESULT STDMETHODCALLTYPE FakeInstallerService::install(const wchar_t* packagePath, const wchar_t* text1,
                                                        const wchar_t* text2, LONG value)
{
    // Reported before the status is returned, so an install that is answered with a failure is in
    // the record too.
    if (record_)
        record_("install\t" + ToUtf8(packagePath) + "\t" + ToUtf8(text1) + "\t" + ToUtf8(text2) + "\t" +
                std::to_string(value));
    return statuses_.install;
}

HRESULT STDMETHODCALLTYPE FakeInstallerService::advertise(const wchar_t* packagePath)
{
    if (record_)
        record_("advertise\t" + ToUtf8(packagePath));
    return statuses_.advertise;
}

HRESULT STDMETHODCALLTYPE FakeInstallerService::unadvertise(const wchar_t* packagePath)
{
    if (record_)
        record_("unadvertise\t" + ToUtf8(packagePath));
    return statuses_.unadvertise;
}

HRESULT STDMETHODCALLTYPE FakeInstallerService::uninstall(const wchar_t* productName, const wchar_t* text1,
                                                          const wchar_t* text2, LONG value)
{
    if (record_)
        record_("uninstall\t" + ToUtf8(productName) + "\t" + ToUtf8(text1) + "\t" + ToUtf8(text2) + "\t" +
                std::to_string(value));
    return statuses_.uninstall;
}

HRESULT STDMETHODCALLTYPE FakeInstallerService::exec(const wchar_t* first, const wchar_t* second,
                                                     const wchar_t* text1, const wchar_t* text2, LONG value)
{
    // The line keeps the argument order, first, second, text1, text2, value, and leaves out the
    // status returned.
    if (record_)
        record_("exec\t" + ToUtf8(first) + "\t" + ToUtf8(second) + "\t" + ToUtf8(text1) + "\t" + ToUtf8(text2) +
                "\t" + std::to_string(value));
    return statuses_.exec;
}
