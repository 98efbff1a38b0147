#include "access/libs/vxaccess/win/verify.h"
#include "access/libs/vxaccess/win/verifyEmbeddedSignature.h"
#include "gbx1/Win32/include/gbx/gbxSystemLibrary.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxTextConversion.h"
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
#include <stddef.h>
#include <string.h>
#include <wchar.h>

namespace {

// The components of the check's log lines.
constexpr char kVerify[] = "vxVerifySignature";
constexpr char kTrust[] = "vxHttpVerifyFile()";

constexpr DWORD kSignerChars = 128;
// WINTRUST_DATA as it was before the signature settings were added to it, in the
// layout of this process's pointer size.
#ifdef _WIN64
constexpr DWORD kTrustDataSize = 80;
static_assert(sizeof(WINTRUST_FILE_INFO) == 32, "WINTRUST_FILE_INFO layout");
#else
constexpr DWORD kTrustDataSize = 48;
static_assert(sizeof(WINTRUST_FILE_INFO) == 16, "WINTRUST_FILE_INFO layout");
#endif
static_assert(offsetof(WINTRUST_DATA, dwUIContext) + sizeof(DWORD) == kTrustDataSize, "WINTRUST_DATA layout");

void* HeapBlock(DWORD size)
{
    return ::HeapAlloc(::GetProcessHeap(), 0, size);
}

// The certificate functions, taken from crypt32.dll in the system folder.
struct Crypt32 {
    // Declared first because members are initialised in this order: the pointers below are looked
    // up in a library that is already loaded.
    gbx::UniqueLibrary library{gbx::LoadSystemLibrary("crypt32.dll")};
    decltype(&::CryptQueryObject) queryObject = GBX_GET_FUNCTION(library.get(), CryptQueryObject);
    decltype(&::CryptMsgGetParam) msgGetParam = GBX_GET_FUNCTION(library.get(), CryptMsgGetParam);
    decltype(&::CryptMsgClose) msgClose = GBX_GET_FUNCTION(library.get(), CryptMsgClose);
    decltype(&::CertFindCertificateInStore) findCertificate =
        GBX_GET_FUNCTION(library.get(), CertFindCertificateInStore);
    decltype(&::CertGetNameStringW) getNameString = GBX_GET_FUNCTION(library.get(), CertGetNameStringW);
    decltype(&::CertFreeCertificateContext) freeCertificate =
        GBX_GET_FUNCTION(library.get(), CertFreeCertificateContext);
    decltype(&::CertCloseStore) closeStore = GBX_GET_FUNCTION(library.get(), CertCloseStore);
    // One missing function makes the whole set unusable. ReadSignerName tests this before its
    // first call and before any handle exists, so neither its calls nor the releases in
    // SignatureParts test a pointer again.
    bool complete = queryObject && msgGetParam && msgClose && findCertificate && getNameString &&
                    freeCertificate && closeStore;
};

// What the check obtains, released in the reverse order of obtaining it.
struct SignatureParts {
    explicit SignatureParts(const Crypt32& c) : crypt(c) {}
    // The certificate goes before its store, because the force flag frees the store's certificates
    // even where a context is still held.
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
    gbx::UniqueHeapBlock signerInfo;
    gbx::UniqueHeapBlock name;
};

// The bare Win32 code, not wrapped as an HRESULT: error 5 becomes status 5, which SUCCEEDED would
// take for success. Compare the result with S_OK.
HRESULT LastErrorStatus()
{
    return static_cast<HRESULT>(::GetLastError());
}

// Steps up to the signer's display name; the status is 0 when the name was read.
// `openError` is how opening the file failed, or 0.
HRESULT ReadSignerName(HANDLE file, DWORD openError, const Crypt32& crypt, SignatureParts& parts)
{
    HRESULT status;
    gbx::UniqueHeapBlock signature;
    DWORD signatureLength = 0;
    // One code runs through the steps: a step is entered only while it is ERROR_SUCCESS, so the
    // first failure, even one from opening the file, skips the rest and decides which line is
    // logged.
    DWORD read = openError;
    if (read == ERROR_SUCCESS && !crypt.complete)
        read = ERROR_PROC_NOT_FOUND;
    if (read == ERROR_SUCCESS)
        read = ReadEmbeddedSignature(file, signature, &signatureLength);
    if (read == ERROR_NOT_FOUND)
        VXLOG_FAIL(CRYPT_E_NOT_FOUND, VXLOG_VERBOSE, kVerify, "embedded signature not found");
    if (read == ERROR_OUTOFMEMORY)
        VXLOG_FAIL(E_OUTOFMEMORY, VXLOG_VERBOSE, kVerify, "malloc( %d ) failed", static_cast<int>(signatureLength));
    DWORD contentType = 0;
    if (read == ERROR_SUCCESS) {
        CERT_BLOB blob = {signatureLength, static_cast<BYTE*>(signature.get())};
        DWORD encoding = 0, format = 0;
        // Only binary PKCS #7 signed data is accepted. On success the store holds the certificates
        // carried in the message, and both handles belong to parts, which closes them however this
        // function returns.
        if (!crypt.queryObject(CERT_QUERY_OBJECT_BLOB, &blob, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                               CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType, &format, &parts.store,
                               &parts.message, nullptr))
            read = ::GetLastError();
    }
    if (read != ERROR_SUCCESS)
        VXLOG_FAIL(static_cast<HRESULT>(read), VXLOG_VERBOSE, kVerify, "CryptQueryObject() failed, error: 0x%x",
                   static_cast<unsigned>(read));
    if (contentType != CERT_QUERY_CONTENT_PKCS7_SIGNED)
        VXLOG_FAIL(CRYPT_E_NOT_FOUND, VXLOG_VERBOSE, kVerify, "embedded signature not found");

    DWORD size = 0;
    // The first call asks for the size, the second for the data. Index 0 is the message's first
    // signer; further signers are not looked at.
    if (!crypt.msgGetParam(parts.message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size)) {
        status = LastErrorStatus();
        VXLOG_FAIL(status, VXLOG_VERBOSE, kVerify, "CryptMsgGetParam() failed, error: 0x%x",
                   static_cast<unsigned>(status));
    }
    parts.signerInfo.reset(HeapBlock(size));
    if (!parts.signerInfo)
        VXLOG_FAIL(E_OUTOFMEMORY, VXLOG_VERBOSE, kVerify, "malloc( %d ) failed", static_cast<int>(size));
    if (!crypt.msgGetParam(parts.message, CMSG_SIGNER_INFO_PARAM, 0, parts.signerInfo.get(), &size)) {
        status = LastErrorStatus();
        VXLOG_FAIL(status, VXLOG_VERBOSE, kVerify, "CryptMsgGetParam() failed, error: 0x%x",
                   static_cast<unsigned>(status));
    }
    // Issuer and serial number together identify the certificate, and CERT_FIND_SUBJECT_CERT needs
    // just these two fields. Their blobs point into the signerInfo block, which therefore has to
    // live until the search is done.
    auto* signer = static_cast<CMSG_SIGNER_INFO*>(parts.signerInfo.get());
    CERT_INFO wanted = {};
    wanted.Issuer = signer->Issuer;
    wanted.SerialNumber = signer->SerialNumber;
    parts.certificate = crypt.findCertificate(parts.store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                              CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
    if (!parts.certificate) {
        status = LastErrorStatus();
        VXLOG_FAIL(status, VXLOG_VERBOSE, kVerify, "CertFindCertificateInStore() failed, error: 0x%x",
                   static_cast<unsigned>(status));
    }
    // The count includes the terminator: a name of 10 characters gives 11, hence a block of 22
    // bytes.
    DWORD chars = crypt.getNameString(parts.certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (chars == 0)
        VXLOG_FAIL(CRYPT_E_NOT_FOUND, VXLOG_VERBOSE, kVerify, "CertGetNameString() failed, error: 0x%x",
                   static_cast<unsigned>(::GetLastError()));
    parts.name.reset(HeapBlock(chars * 2));
    if (!parts.name)
        VXLOG_FAIL(E_OUTOFMEMORY, VXLOG_VERBOSE, kVerify, "malloc(%d) failed.\n", static_cast<int>(chars * 2));
    if (crypt.getNameString(parts.certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr,
                            static_cast<wchar_t*>(parts.name.get()), chars) == 0) {
        VXLOG_FAIL(CRYPT_E_NOT_FOUND, VXLOG_VERBOSE, kVerify, "CertGetNameString() failed, error: 0x%x",
                   static_cast<unsigned>(::GetLastError()));
    }
    return S_OK;
}

HRESULT AskWindowsTrust(HANDLE file, const wchar_t* path)
{
    gbx::UniqueLibrary wintrust(::LoadLibraryExA("wintrust.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!wintrust) {
        VXLOG_LINE(VXLOG_VERBOSE, kVerify, "LoadLibraryEx(\"wintrust.dll\") failed, error: 0x%x",
                   static_cast<unsigned>(::GetLastError()));
        // Without the loader update the search flag is unknown; the system folder's
        // copy by its full path, never one found through the search path.
        wintrust.reset(gbx::LoadSystemLibrary("wintrust.dll"));
        if (!wintrust)
            VXLOG_FAIL(CRYPT_E_NO_TRUSTED_SIGNER, VXLOG_VERBOSE, kVerify, "LoadLibrary(\"wintrust.dll\") failed, error: 0x%x",
                       static_cast<unsigned>(::GetLastError()));
    }
    auto verifyTrust = GBX_GET_FUNCTION(wintrust.get(), WinVerifyTrust);
    if (!verifyTrust)
        VXLOG_FAIL(CRYPT_E_NO_TRUSTED_SIGNER, VXLOG_VERBOSE, kVerify, "GetProcAddress(hInst, \"WinVerifyTrust\") failed, error: 0x%x",
                   static_cast<unsigned>(::GetLastError()));
    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = path;
    fileInfo.hFile = file;
    WINTRUST_DATA request = {};
    // Tells WinVerifyTrust that the structure ends after dwUIContext, so it does not look for
    // later members. The zeroed dwStateAction keeps no state between calls, so no closing call is
    // due.
    request.cbStruct = kTrustDataSize;
    request.dwUIChoice = WTD_UI_NONE;
    request.fdwRevocationChecks = WTD_REVOKE_NONE;
    request.dwUnionChoice = WTD_CHOICE_FILE;
    request.pFile = &fileInfo;
    request.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG answer = verifyTrust(nullptr, &action, &request);
    if (answer != 0)
        VXLOG_LINE(VXLOG_VERBOSE, kTrust, "WinVerifyTrust() failed, 0x%08X", static_cast<unsigned>(answer));
    return static_cast<HRESULT>(answer);
}

// `compared` are names 1, 2 and 5 as narrow text (empty: not given, or could not be
// converted, which never matches); `given` tells whether any of them was given at all.
HRESULT CheckFile(HANDLE file, DWORD openError, const wchar_t* path, const char* const compared[3], bool given,
                  const wchar_t* name1, const wchar_t* name2)
{
    gbx::NarrowText utf8Path = gbx::WideToUtf8(path ? path : L"");
    VXLOG_LINE(VXLOG_VERBOSE, kVerify, "verifying signature on %s", utf8Path.c_str());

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
                    VXLOG_LINE(VXLOG_VERBOSE, kVerify, "MultiByteToWideChar failed to convert signer '%s'; error: 0x%x",
                               "pluginSigner", static_cast<unsigned>(::GetLastError()));
                    break;
                }
                if (wcscmp(signer, certificateName) == 0)
                    matched = i;
            }
            if (status == S_OK && matched < 0) {
                if (given) {
                    status = CRYPT_E_NO_TRUSTED_SIGNER;
                    VXLOG_LINE(VXLOG_ERROR, kVerify, "not signed by '%ls' or '%ls'", name1, name2);
                } else {
                    VXLOG_LINE(VXLOG_VERBOSE, kVerify, "Skipping Signer Name validation '%ls' or '%ls'", name1, name2);
                }
            }
        }
        if (status == S_OK) {
            status = AskWindowsTrust(file, path);
            if (status == S_OK && matched >= 1)
                VXLOG_LINE(VXLOG_VERBOSE, kVerify, "%s signed by %s and verified", utf8Path.c_str(), compared[matched]);
        }
    }
    VXLOG_LINE(VXLOG_VERBOSE, kVerify, "verifySignature complete with result %d", status == S_OK ? 1 : 0);
    return status;
}

HRESULT CheckWideNames(HANDLE file, DWORD openError, const wchar_t* path, const wchar_t* const names[5], bool given)
{
    const int comparedIndex[3] = {0, 1, 4};
    gbx::NarrowText narrow[3];
    const char* compared[3] = {};
    for (int i = 0; i < 3; ++i) {
        narrow[i] = gbx::WideToAnsi(names[comparedIndex[i]]);
        compared[i] = narrow[i].c_str();
    }
    return CheckFile(file, openError, path, compared, given, names[0] ? names[0] : L"", names[1] ? names[1] : L"");
}

// Narrow names are converted to wide text as a wide caller's would be; a name that does
// not convert is still a given name, which then matches nothing.
HRESULT CheckNarrowNames(HANDLE file, DWORD openError, const wchar_t* path, const char* const names[5])
{
    gbx::WideText wide[5];
    const wchar_t* wideNames[5];
    for (int i = 0; i < 5; ++i) {
        wide[i] = gbx::AnsiToWide(names[i]);
        wideNames[i] = wide[i].c_str();
    }
    bool given = (names[0] && *names[0]) || (names[1] && *names[1]) || (names[4] && *names[4]);
    return CheckWideNames(file, openError, path, wideNames, given);
}

// Nobody may write, rename or delete the file while it is checked.
gbx::UniqueFile OpenForCheck(const wchar_t* path, DWORD* openError)
{
    gbx::UniqueFile file(::CreateFileW(path ? path : L"", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    *openError = file ? ERROR_SUCCESS : ::GetLastError();
    return file;
}

// Turns a null or invalid handle into a code that takes the place of an open error, so that
// ReadSignerName stops before reading.
DWORD HandleError(HANDLE file)
{
    return file && file != INVALID_HANDLE_VALUE ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

bool NamesGiven(const wchar_t* const names[5])
{
    return (names[0] && *names[0]) || (names[1] && *names[1]) || (names[4] && *names[4]);
}

} // namespace

// The handle stays the caller's and is not closed here. It has to be open for synchronous reading,
// and names must point to five entries.
HRESULT vxVerifyFileStatus(HANDLE file, const wchar_t* path, const wchar_t* const names[5])
{
    return CheckWideNames(file, HandleError(file), path, names, NamesGiven(names));
}

bool vxHttpVerifyFile(const wchar_t* path, const wchar_t* name1, const wchar_t* name2, const wchar_t* name3,
                      const wchar_t* name4, const wchar_t* name5)
{
    const wchar_t* names[5] = {name1, name2, name3, name4, name5};
    DWORD openError = 0;
    // Held until the check has returned, so the sharing limits set in OpenForCheck cover both the
    // reading of the signature and the trust check.
    gbx::UniqueFile file = OpenForCheck(path, &openError);
    return CheckWideNames(file.get(), openError, path, names, NamesGiven(names)) == S_OK;
}

bool vxVerifySignature(const char* path, const char* name1, const char* name2, const char* name3,
                       const char* name4, const char* name5)
{
    const char* names[5] = {name1, name2, name3, name4, name5};
    // Read as Windows reads a narrow path: in the ANSI code page.
    gbx::WideText widePath = gbx::AnsiToWide(path);
    DWORD openError = 0;
    gbx::UniqueFile file = OpenForCheck(widePath.c_str(), &openError);
    return CheckNarrowNames(file.get(), openError, widePath.c_str(), names) == S_OK;
}

bool vxVerifySignatureOfOpenFile(HANDLE file, const wchar_t* path, const char* name1, const char* name2,
                                 const char* name3, const char* name4, const char* name5)
{
    const char* names[5] = {name1, name2, name3, name4, name5};
    return CheckNarrowNames(file, HandleError(file), path, names) == S_OK;
}
