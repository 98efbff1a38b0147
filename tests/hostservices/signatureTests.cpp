// Signature checks with files signed during the build by certificates of a test
// authority (testdoubles/userAccessService/signTestFiles.py).
//
// Wine trusts a signature whose root is not trusted (Windows answers
// CERT_E_UNTRUSTEDROOT there), so an untrusted root is not tested; the test authority
// is added to the machine's root store so that the accepted files pass on Windows too.
#include "access/libs/vxaccess/win/verify.h"
#include "hostservicesSupport.h"
#include <wincrypt.h>
#include <gtest/gtest.h>
#include <string>

namespace {

// Checks vxVerifyFileStatus and the boolean entry points around it against files of known signing
// state: accepted, refused, tampered, unsigned and missing. The suite first puts the test
// authority's certificate into the machine's root store, since the expected S_OK results depend on
// a trusted root. Most tests open a file, pass its handle, path and five names to Status, and
// compare the exact HRESULT. They then look in log_ for the whole line that the check should have
// written. The path-taking and handle-taking boolean functions are called on some of the same
// files to show that they agree.
const char kVerifySource[] = "access/libs/vxaccess/win/verify.cpp";

// The signed files' paths; the narrow form, in the ANSI code page, for the narrow calls.
std::wstring SignedW(const char* name) { return FromBuildPathW(VX_SIGNED_DIR) + L"\\" + AnsiToWide(name); }
std::string Signed(const char* name) { return WideToAnsi(SignedW(name)); }
// The path as the check's lines show it.
std::string SignedUtf8(const char* name) { return ToUtf8(SignedW(name).c_str()); }

class Signature : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string ca = ReadWholeFile(SignedW("ca.der"));
        ASSERT_FALSE(ca.empty());
        HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING,
                                                     reinterpret_cast<const BYTE*>(ca.data()),
                                                     static_cast<DWORD>(ca.size()), CERT_STORE_ADD_USE_EXISTING,
                                                     nullptr));
        CertCloseStore(root, 0);
    }

    // The status of the check of the file through its own handle.
    static HRESULT Status(const std::wstring& path, const wchar_t* const names[5])
    {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << ToUtf8(path.c_str());
        HRESULT status = vxVerifyFileStatus(file, path.c_str(), names);
        CloseHandle(file);
        return status;
    }

    // The marker is separate from the message because the message may hold run-time values such as
    // a path, while the marker is fixed text. The default component fits every expected line but
    // the one for a failed trust check.
    static std::string Line(unsigned level, const char* marker, const std::string& message,
                            const char* component = "vxVerifySignature")
    {
        return WholeLines::Expected(level, kVerifySource, marker, component, message);
    }

    // GoogleTest builds a new fixture for each test, so each starts with its own log_. Within a
    // test, clear() keeps a line from an earlier call from satisfying a later expectation.
    WholeLines log_;
};

const std::wstring n1 = AnsiToWide(VX_TEST_SIGNER_1), n2 = AnsiToWide(VX_TEST_SIGNER_2),
                   n3 = AnsiToWide(VX_TEST_SIGNER_3), n4 = AnsiToWide(VX_TEST_SIGNER_4),
                   n5 = AnsiToWide(VX_TEST_SIGNER_5);
const wchar_t* const kAccepted[5] = {n1.c_str(), n2.c_str(), n3.c_str(), n4.c_str(), n5.c_str()};

TEST_F(Signature, AcceptedSignersPass)
{
    const char* files[] = {"signed-name1.exe", "signed-name2.exe", "signed-name5.exe"};
    for (const char* f : files) {
        log_.clear();
        EXPECT_EQ(Status(SignedW(f), kAccepted), S_OK) << f;
        EXPECT_TRUE(log_.has(Line(4, "verifying signature on", "verifying signature on " + SignedUtf8(f)))) << f;
        EXPECT_TRUE(log_.has(Line(4, "verifySignature complete", "verifySignature complete with result 1"))) << f;
    }
    // The second and third compared names say who signed.
    log_.clear();
    EXPECT_EQ(Status(SignedW("signed-name5.exe"), kAccepted), S_OK);
    EXPECT_TRUE(log_.has(Line(4, "and verified", SignedUtf8("signed-name5.exe") + " signed by " VX_TEST_SIGNER_5
                                                 " and verified")));
    EXPECT_TRUE(vxHttpVerifyFile(SignedW("signed-name1.exe").c_str(), n1.c_str(), n2.c_str(), n3.c_str(),
                                 n4.c_str(), n5.c_str()));
    EXPECT_TRUE(vxVerifySignature(Signed("signed-name2.exe").c_str(), VX_TEST_SIGNER_1, VX_TEST_SIGNER_2,
                                  VX_TEST_SIGNER_3, VX_TEST_SIGNER_4, VX_TEST_SIGNER_5));
}

TEST_F(Signature, ASignerDifferingOnlyInLetterCaseIsRefused)
{
    EXPECT_EQ(Status(SignedW("signed-case.exe"), kAccepted), CRYPT_E_NO_TRUSTED_SIGNER);
    EXPECT_TRUE(log_.has(Line(1, "not signed by", "not signed by '" VX_TEST_SIGNER_1 "' or '" VX_TEST_SIGNER_2 "'")));
    EXPECT_TRUE(log_.has(Line(4, "verifySignature complete", "verifySignature complete with result 0")));
    EXPECT_FALSE(vxVerifySignature(Signed("signed-case.exe").c_str(), VX_TEST_SIGNER_1, VX_TEST_SIGNER_2,
                                   VX_TEST_SIGNER_3, VX_TEST_SIGNER_4, VX_TEST_SIGNER_5));
}

TEST_F(Signature, NamesThreeAndFourNeverMatter)
{
    const std::wstring other = L"Someone Else Entirely";
    const wchar_t* const otherAsThreeAndFour[5] = {n1.c_str(), n2.c_str(), other.c_str(), other.c_str(), n5.c_str()};
    const wchar_t* const emptyThreeAndFour[5] = {n1.c_str(), n2.c_str(), L"", L"", n5.c_str()};
    EXPECT_EQ(Status(SignedW("signed-other.exe"), otherAsThreeAndFour), CRYPT_E_NO_TRUSTED_SIGNER);
    EXPECT_EQ(Status(SignedW("signed-name3.exe"), kAccepted), CRYPT_E_NO_TRUSTED_SIGNER);
    EXPECT_EQ(Status(SignedW("signed-name4.exe"), kAccepted), CRYPT_E_NO_TRUSTED_SIGNER);
    EXPECT_EQ(Status(SignedW("signed-name1.exe"), emptyThreeAndFour), S_OK);
    EXPECT_EQ(Status(SignedW("signed-name1.exe"), otherAsThreeAndFour), S_OK);
}

TEST_F(Signature, AllComparedNamesEmptySkipsTheNameCheck)
{
    const std::wstring other = L"Someone Else Entirely";
    const wchar_t* const none[5] = {L"", L"", other.c_str(), other.c_str(), L""};
    EXPECT_EQ(Status(SignedW("signed-other.exe"), none), S_OK);
    EXPECT_TRUE(log_.has(Line(4, "Skipping Signer Name validation", "Skipping Signer Name validation '' or ''")));
    // Still signed and trusted: an unsigned file does not pass.
    EXPECT_EQ(Status(SignedW("unsigned.exe"), none), CRYPT_E_NOT_FOUND);
}

TEST_F(Signature, ATamperedFileFailsWithTheStatusOfTheTrustCheck)
{
    EXPECT_EQ(Status(SignedW("tampered-name1.exe"), kAccepted), TRUST_E_BAD_DIGEST);
    EXPECT_TRUE(log_.has(Line(4, "WinVerifyTrust() failed", "WinVerifyTrust() failed, 0x80096010", "vxHttpVerifyFile()")));
    EXPECT_FALSE(vxHttpVerifyFile(SignedW("tampered-name1.exe").c_str(), n1.c_str(), n2.c_str(), n3.c_str(),
                                  n4.c_str(), n5.c_str()));
}

TEST_F(Signature, UnsignedMissingAndForeignFiles)
{
    EXPECT_EQ(Status(SignedW("unsigned.exe"), kAccepted), CRYPT_E_NOT_FOUND);
    EXPECT_TRUE(log_.has(Line(4, "\"embedded signature not found\"", "embedded signature not found")));
    EXPECT_EQ(Status(SignedW("ca.der"), kAccepted), CRYPT_E_NOT_FOUND) << "not a program at all";

    log_.clear();
    std::wstring missing = SignedW("missing.exe");
    EXPECT_FALSE(vxHttpVerifyFile(missing.c_str(), n1.c_str(), n2.c_str(), n3.c_str(), n4.c_str(), n5.c_str()));
    EXPECT_TRUE(log_.has(Line(4, "CryptQueryObject() failed", "CryptQueryObject() failed, error: 0x2")));
    EXPECT_TRUE(log_.has(Line(4, "verifySignature complete", "verifySignature complete with result 0")));
}

TEST_F(Signature, TheOpenFileIsCheckedNotThePathItIsNamedBy)
{
    HANDLE tampered = CreateFileW(SignedW("tampered-name1.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(tampered, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(vxVerifySignatureOfOpenFile(tampered, SignedW("signed-name1.exe").c_str(), VX_TEST_SIGNER_1,
                                             VX_TEST_SIGNER_2, VX_TEST_SIGNER_3, VX_TEST_SIGNER_4, VX_TEST_SIGNER_5));
    CloseHandle(tampered);
    HANDLE good = CreateFileW(SignedW("signed-name1.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    EXPECT_TRUE(vxVerifySignatureOfOpenFile(good, SignedW("tampered-name1.exe").c_str(), VX_TEST_SIGNER_1,
                                            VX_TEST_SIGNER_2, VX_TEST_SIGNER_3, VX_TEST_SIGNER_4, VX_TEST_SIGNER_5));
    CloseHandle(good);
}

// A narrow path is read in the ANSI code page, as Windows reads it: in code page 1252
// its bytes 0x80 to 0x9F are letters such as the ones of this folder.
TEST_F(Signature, ANarrowPathIsReadInTheAnsiCodePage)
{
    const std::wstring folder = TempFolderW() + L"\x0152uvres \x2013 \x20AC";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring copy = folder + L"\\signed-name1.exe";
    ASSERT_TRUE(CopyFileW(SignedW("signed-name1.exe").c_str(), copy.c_str(), FALSE));
    std::string narrow;
    if (!AnsiPath(copy, narrow))
        GTEST_SKIP() << "the ANSI code page " << GetACP() << " cannot name the folder";
    EXPECT_TRUE(vxVerifySignature(narrow.c_str(), VX_TEST_SIGNER_1, VX_TEST_SIGNER_2, VX_TEST_SIGNER_3,
                                  VX_TEST_SIGNER_4, VX_TEST_SIGNER_5));
    EXPECT_TRUE(log_.has(Line(4, "verifySignature complete", "verifySignature complete with result 1")));
}

// A compared name that cannot be converted is still given: it matches nothing, and the
// name check is not skipped as it is for names that are all empty.
TEST_F(Signature, NamesThatCannotBeConvertedMatchNothingAndAreNotSkipped)
{
    // Letters that no code page but Unicode's carries exactly, and a lone surrogate,
    // which not even UTF-8 can carry.
    const wchar_t* const unconvertible[5] = {L"\x0412\x0430\x0441\x044F \xD800", L"\x4E2D\xD800", L"", L"",
                                             L"\x05D0\xD800"};
    EXPECT_EQ(Status(SignedW("signed-other.exe"), unconvertible), CRYPT_E_NO_TRUSTED_SIGNER);
    // Empty names do skip it: the same file then passes.
    const wchar_t* const none[5] = {L"", L"", L"", L"", L""};
    EXPECT_EQ(Status(SignedW("signed-other.exe"), none), S_OK);
}

// A build with the default names accepts none of the files that the test build signs:
// those carry test names only.
TEST_F(Signature, FilesSignedForTheTestsAreRefusedByTheDefaultNames)
{
#ifndef VX_TEST_SIGNERS
    GTEST_SKIP() << "not configured as the test build (cmake -C cmake/testSigners.cmake)";
#endif
    const std::wstring d1 = AnsiToWide(VX_DEFAULT_SIGNER_1), d2 = AnsiToWide(VX_DEFAULT_SIGNER_2),
                       d3 = AnsiToWide(VX_DEFAULT_SIGNER_3), d4 = AnsiToWide(VX_DEFAULT_SIGNER_4),
                       d5 = AnsiToWide(VX_DEFAULT_SIGNER_5);
    const wchar_t* const defaults[5] = {d1.c_str(), d2.c_str(), d3.c_str(), d4.c_str(), d5.c_str()};
    const char* files[] = {"signed-name1.exe", "signed-name2.exe", "signed-name3.exe", "signed-name4.exe",
                           "signed-name5.exe", "signed-case.exe", "signed-other.exe"};
    for (const char* f : files)
        EXPECT_EQ(Status(SignedW(f), defaults), CRYPT_E_NO_TRUSTED_SIGNER) << f;
    // The same files pass with the names they were signed for.
    EXPECT_EQ(Status(SignedW("signed-name5.exe"), kAccepted), S_OK);
}

} // namespace
