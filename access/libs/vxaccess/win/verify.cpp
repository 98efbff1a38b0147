#include "access/libs/vxaccess/win/verify.h"
#include "access/libs/vxaccess/win/verifyEmbeddedSignature.h"
#include "access/installer/service/loadSystemLibrary.h"
#include "access/libs/vxaccess/win/oshelperLog.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxSystemFunction.h"
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

const HostLogSite kDetail = {VXLOG_VERBOSE, __FILE__, "vxVerifySignature"};
const HostLogSite kRefused = {VXLOG_ERROR, __FILE__, "vxVerifySignature"};
const HostLogSite kTrust = {VXLOG_VERBOSE, __FILE__, "vxHttpVerifyFile()"};

constexpr DWORD kSignerChars = 128;
// WINTRUST_DATA as it was before the signature settings were added to it.
constexpr DWORD kTrustDataSize = 48;
static_assert(offsetof(WINTRUST_DATA, dwUIContext) + sizeof(DWORD) == kTrustDataSize, "WINTRUST_DATA layout");
static_assert(sizeof(WINTRUST_FILE_INFO) == 16, "WINTRUST_FILE_INFO layout");

// Text converted in the current locale; `failed` when a text could not be converted,
// which leaves it empty.
gbx::UniqueCrtBlock LocaleWide(const char* text, bool* failed)
{
    *failed = false;
    size_t n = text ? mbstowcs(nullptr, text, 0) : 0;
    if (n == static_cast<size_t>(-1)) {
        *failed = true;
        n = 0;
    }
    gbx::UniqueCrtBlock wide(calloc(n + 1, sizeof(wchar_t)));
    if (wide && n)
        mbstowcs(static_cast<wchar_t*>(wide.get()), text, n + 1);
    return wide;
}

gbx::UniqueCrtBlock LocaleNarrow(const wchar_t* text, bool* failed)
{
    *failed = false;
    size_t n = text ? wcstombs(nullptr, text, 0) : 0;
    if (n == static_cast<size_t>(-1)) {
        *failed = true;
        n = 0;
    }
    gbx::UniqueCrtBlock narrow(calloc(n + 1, 1));
    if (narrow && n)
        wcstombs(static_cast<char*>(narrow.get()), text, n + 1);
    return narrow;
}

gbx::UniqueCrtBlock Utf8(const wchar_t* text)
{
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    gbx::UniqueCrtBlock utf8(calloc(n > 0 ? n : 1, 1));
    if (utf8 && n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text, -1, static_cast<char*>(utf8.get()), n, nullptr, nullptr);
    return utf8;
}

const char* Text(const gbx::UniqueCrtBlock& block) { return block ? static_cast<const char*>(block.get()) : ""; }
const wchar_t* WideText(const gbx::UniqueCrtBlock& block)
{
    return block ? static_cast<const wchar_t*>(block.get()) : L"";
}

// The certificate functions, taken from crypt32.dll in the system folder.
struct Crypt32 {
    Crypt32()
    {
        static const char* const names[] = {"CryptQueryObject", "CryptMsgGetParam", "CryptMsgClose",
                                            "CertFindCertificateInStore", "CertGetNameStringW",
                                            "CertFreeCertificateContext", "CertCloseStore"};
        FARPROC* slots[] = {reinterpret_cast<FARPROC*>(&queryObject), reinterpret_cast<FARPROC*>(&msgGetParam),
                            reinterpret_cast<FARPROC*>(&msgClose), reinterpret_cast<FARPROC*>(&findCertificate),
                            reinterpret_cast<FARPROC*>(&getNameString), reinterpret_cast<FARPROC*>(&freeCertificate),
                            reinterpret_cast<FARPROC*>(&closeStore)};
        complete = library.valid();
        for (int i = 0; i < 7 && complete; ++i)
            complete = (*slots[i] = ::GetProcAddress(library.get(), names[i])) != nullptr;
    }
    gbx::UniqueLibrary library{LoadSystemLibrary("crypt32.dll")};
    bool complete = false;
    decltype(&::CryptQueryObject) queryObject = nullptr;
    decltype(&::CryptMsgGetParam) msgGetParam = nullptr;
    decltype(&::CryptMsgClose) msgClose = nullptr;
    decltype(&::CertFindCertificateInStore) findCertificate = nullptr;
    decltype(&::CertGetNameStringW) getNameString = nullptr;
    decltype(&::CertFreeCertificateContext) freeCertificate = nullptr;
    decltype(&::CertCloseStore) closeStore = nullptr;
};

// What the check obtains, released in the reverse order of obtaining it.
struct SignatureParts {
    explicit SignatureParts(const Crypt32& c) : crypt(c) {}
    ~SignatureParts()
    {
        name.reset();
        signerInfo.reset();
        if (certificate)
            crypt.freeCertificate(certificate);
        if (message)
            crypt.msgClose(message);
        if (store)
            crypt.closeStore(store, CERT_CLOSE_STORE_FORCE_FLAG);
    }
    const Crypt32& crypt;
    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    PCCERT_CONTEXT certificate = nullptr;
    gbx::UniqueCrtBlock signerInfo;
    gbx::UniqueCrtBlock name;
};

HRESULT LastErrorStatus()
{
    return static_cast<HRESULT>(::GetLastError());
}

// Steps up to the signer's display name; the status is 0 when the name was read.
// `openError` is how opening the file failed, or 0.
HRESULT ReadSignerName(HANDLE file, DWORD openError, const Crypt32& crypt, SignatureParts& parts)
{
    HRESULT status;
    gbx::UniqueCrtBlock signature;
    DWORD signatureLength = 0;
    DWORD read = openError;
    if (read == ERROR_SUCCESS && !crypt.complete)
        read = ERROR_PROC_NOT_FOUND;
    if (read == ERROR_SUCCESS)
        read = ReadEmbeddedSignature(file, signature, &signatureLength);
    if (read == ERROR_NOT_FOUND) {
        HOST_LOG(kDetail, "embedded signature not found");
        return CRYPT_E_NOT_FOUND;
    }
    if (read == ERROR_OUTOFMEMORY) {
        HOST_LOG(kDetail, "malloc( %d ) failed", static_cast<int>(signatureLength));
        return E_OUTOFMEMORY;
    }
    DWORD contentType = 0;
    if (read == ERROR_SUCCESS) {
        CERT_BLOB blob = {signatureLength, static_cast<BYTE*>(signature.get())};
        DWORD encoding = 0, format = 0;
        if (!crypt.queryObject(CERT_QUERY_OBJECT_BLOB, &blob, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                               CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType, &format, &parts.store,
                               &parts.message, nullptr))
            read = ::GetLastError();
    }
    if (read != ERROR_SUCCESS) {
        HOST_LOG(kDetail, "CryptQueryObject() failed, error: 0x%x", static_cast<unsigned>(read));
        return static_cast<HRESULT>(read);
    }
    if (contentType != CERT_QUERY_CONTENT_PKCS7_SIGNED) {
        HOST_LOG(kDetail, "embedded signature not found");
        return CRYPT_E_NOT_FOUND;
    }

    DWORD size = 0;
    if (!crypt.msgGetParam(parts.message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size)) {
        status = LastErrorStatus();
        HOST_LOG(kDetail, "CryptMsgGetParam() failed, error: 0x%x", static_cast<unsigned>(status));
        return status;
    }
    parts.signerInfo.reset(malloc(size));
    if (!parts.signerInfo) {
        HOST_LOG(kDetail, "malloc( %d ) failed", static_cast<int>(size));
        return E_OUTOFMEMORY;
    }
    if (!crypt.msgGetParam(parts.message, CMSG_SIGNER_INFO_PARAM, 0, parts.signerInfo.get(), &size)) {
        status = LastErrorStatus();
        HOST_LOG(kDetail, "CryptMsgGetParam() failed, error: 0x%x", static_cast<unsigned>(status));
        return status;
    }
    auto* signer = static_cast<CMSG_SIGNER_INFO*>(parts.signerInfo.get());
    CERT_INFO wanted = {};
    wanted.Issuer = signer->Issuer;
    wanted.SerialNumber = signer->SerialNumber;
    parts.certificate = crypt.findCertificate(parts.store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                              CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
    if (!parts.certificate) {
        status = LastErrorStatus();
        HOST_LOG(kDetail, "CertFindCertificateInStore() failed, error: 0x%x", static_cast<unsigned>(status));
        return status;
    }
    DWORD chars = crypt.getNameString(parts.certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (chars == 0) {
        HOST_LOG(kDetail, "CertGetNameString() failed, error: 0x%x", static_cast<unsigned>(::GetLastError()));
        return CRYPT_E_NOT_FOUND;
    }
    parts.name.reset(malloc(chars * 2));
    if (!parts.name) {
        HOST_LOG(kDetail, "malloc(%d) failed.\n", static_cast<int>(chars * 2));
        return E_OUTOFMEMORY;
    }
    if (crypt.getNameString(parts.certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr,
                            static_cast<wchar_t*>(parts.name.get()), chars) == 0) {
        HOST_LOG(kDetail, "CertGetNameString() failed, error: 0x%x", static_cast<unsigned>(::GetLastError()));
        return CRYPT_E_NOT_FOUND;
    }
    return S_OK;
}

HRESULT AskWindowsTrust(HANDLE file, const wchar_t* path)
{
    gbx::UniqueLibrary wintrust(::LoadLibraryExA("wintrust.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!wintrust) {
        HOST_LOG(kDetail, "LoadLibraryEx(\"wintrust.dll\") failed, error: 0x%x",
                 static_cast<unsigned>(::GetLastError()));
        // Without the loader update the search flag is unknown; the system folder's
        // copy by its full path, never one found through the search path.
        wintrust.reset(LoadSystemLibrary("wintrust.dll"));
        if (!wintrust) {
            HOST_LOG(kDetail, "LoadLibrary(\"wintrust.dll\") failed, error: 0x%x",
                     static_cast<unsigned>(::GetLastError()));
            return CRYPT_E_NO_TRUSTED_SIGNER;
        }
    }
    auto verifyTrust = GBX_SYSTEM_FUNCTION(wintrust.get(), WinVerifyTrust);
    if (!verifyTrust) {
        HOST_LOG(kDetail, "GetProcAddress(hInst, \"WinVerifyTrust\") failed, error: 0x%x",
                 static_cast<unsigned>(::GetLastError()));
        return CRYPT_E_NO_TRUSTED_SIGNER;
    }
    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = path;
    fileInfo.hFile = file;
    WINTRUST_DATA request = {};
    request.cbStruct = kTrustDataSize;
    request.dwUIChoice = WTD_UI_NONE;
    request.fdwRevocationChecks = WTD_REVOKE_NONE;
    request.dwUnionChoice = WTD_CHOICE_FILE;
    request.pFile = &fileInfo;
    request.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG answer = verifyTrust(nullptr, &action, &request);
    if (answer != 0)
        HOST_LOG(kTrust, "WinVerifyTrust() failed, 0x%08X", static_cast<unsigned>(answer));
    return static_cast<HRESULT>(answer);
}

// `compared` are names 1, 2 and 5 as narrow text (null: could not be converted, which
// never matches); `given` tells whether any of them was given at all.
HRESULT CheckFile(HANDLE file, DWORD openError, const wchar_t* path, const char* const compared[3], bool given,
                  const wchar_t* name1, const wchar_t* name2)
{
    gbx::UniqueCrtBlock utf8Path = Utf8(path ? path : L"");
    HOST_LOG(kDetail, "verifying signature on %s", Text(utf8Path));

    HRESULT status = S_OK;
    {
        Crypt32 crypt;
        SignatureParts parts(crypt);
        status = ReadSignerName(file, openError, crypt, parts);
        int matched = -1;
        if (status == S_OK) {
            const wchar_t* certificateName = static_cast<const wchar_t*>(parts.name.get());
            for (int i = 0; i < 3 && matched < 0; ++i) {
                if (!compared[i] || !*compared[i])
                    continue;
                wchar_t signer[kSignerChars];
                if (!::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, compared[i], -1, signer, kSignerChars)) {
                    status = CRYPT_E_NO_TRUSTED_SIGNER;
                    HOST_LOG(kDetail, "MultiByteToWideChar failed to convert signer '%s'; error: 0x%x",
                               "pluginSigner", static_cast<unsigned>(::GetLastError()));
                    break;
                }
                if (wcscmp(signer, certificateName) == 0)
                    matched = i;
            }
            if (status == S_OK && matched < 0) {
                if (given) {
                    status = CRYPT_E_NO_TRUSTED_SIGNER;
                    HOST_LOG(kRefused, "not signed by '%ls' or '%ls'", name1, name2);
                } else {
                    HOST_LOG(kDetail, "Skipping Signer Name validation '%ls' or '%ls'", name1, name2);
                }
            }
        }
        if (status == S_OK) {
            status = AskWindowsTrust(file, path);
            if (status == S_OK && matched >= 1)
                HOST_LOG(kDetail, "%s signed by %s and verified", Text(utf8Path), compared[matched]);
        }
    }
    HOST_LOG(kDetail, "verifySignature complete with result %d", status == S_OK ? 1 : 0);
    return status;
}

HRESULT CheckWideNames(HANDLE file, DWORD openError, const wchar_t* path, const wchar_t* const names[5], bool given)
{
    const int comparedIndex[3] = {0, 1, 4};
    gbx::UniqueCrtBlock narrow[3];
    const char* compared[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool failed = false;
        narrow[i] = LocaleNarrow(names[comparedIndex[i]], &failed);
        compared[i] = failed ? nullptr : Text(narrow[i]);
    }
    return CheckFile(file, openError, path, compared, given, names[0] ? names[0] : L"", names[1] ? names[1] : L"");
}

// Narrow names are converted to wide text as a wide caller's would be; a name that does
// not convert is still a given name, which then matches nothing.
HRESULT CheckNarrow(HANDLE file, DWORD openError, const char* path, const char* const names[5])
{
    bool failed = false;
    gbx::UniqueCrtBlock widePath = LocaleWide(path, &failed);
    gbx::UniqueCrtBlock wide[5];
    const wchar_t* wideNames[5];
    for (int i = 0; i < 5; ++i) {
        wide[i] = LocaleWide(names[i], &failed);
        wideNames[i] = WideText(wide[i]);
    }
    bool given = (names[0] && *names[0]) || (names[1] && *names[1]) || (names[4] && *names[4]);
    return CheckWideNames(file, openError, WideText(widePath), wideNames, given);
}

// Nobody may write, rename or delete the file while it is checked.
gbx::UniqueFile OpenForCheck(const wchar_t* path, DWORD* openError)
{
    gbx::UniqueFile file(::CreateFileW(path ? path : L"", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    *openError = file ? ERROR_SUCCESS : ::GetLastError();
    return file;
}

DWORD HandleError(HANDLE file)
{
    return file && file != INVALID_HANDLE_VALUE ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

} // namespace

bool NamesGiven(const wchar_t* const names[5])
{
    return (names[0] && *names[0]) || (names[1] && *names[1]) || (names[4] && *names[4]);
}

HRESULT vxVerifyFileStatus(HANDLE file, const wchar_t* path, const wchar_t* const names[5])
{
    return CheckWideNames(file, HandleError(file), path, names, NamesGiven(names));
}

bool vxHttpVerifyFile(const wchar_t* path, const wchar_t* name1, const wchar_t* name2, const wchar_t* name3,
                      const wchar_t* name4, const wchar_t* name5)
{
    const wchar_t* names[5] = {name1, name2, name3, name4, name5};
    DWORD openError = 0;
    gbx::UniqueFile file = OpenForCheck(path, &openError);
    return CheckWideNames(file.get(), openError, path, names, NamesGiven(names)) == S_OK;
}

bool vxVerifySignature(const char* path, const char* name1, const char* name2, const char* name3,
                       const char* name4, const char* name5)
{
    const char* names[5] = {name1, name2, name3, name4, name5};
    bool failed = false;
    gbx::UniqueCrtBlock widePath = LocaleWide(path, &failed);
    DWORD openError = 0;
    gbx::UniqueFile file = OpenForCheck(WideText(widePath), &openError);
    return CheckNarrow(file.get(), openError, path, names) == S_OK;
}

bool vxVerifySignatureOfOpenFile(HANDLE file, const char* path, const char* name1, const char* name2,
                                 const char* name3, const char* name4, const char* name5)
{
    const char* names[5] = {name1, name2, name3, name4, name5};
    return CheckNarrow(file, HandleError(file), path, names) == S_OK;
}
