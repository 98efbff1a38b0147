// Authenticode signature verification of the product's own programs before they are
// started from a folder the user can write to: the file must carry an embedded
// signature, its signer's display name must be one of the accepted names, and
// Windows must trust the signature. Never throws, never shows a user interface.
#pragma once
#include <windows.h>

// Names 1, 2 and 5 are compared with the signer's display name (exact, case-sensitive);
// names 3 and 4 are accepted and ignored. When 1, 2 and 5 are all empty, the name check
// is skipped. Narrow texts are converted in the current locale.
bool vxVerifySignature(const char* path, const char* name1, const char* name2, const char* name3,
                       const char* name4, const char* name5);
bool vxHttpVerifyFile(const wchar_t* path, const wchar_t* name1, const wchar_t* name2, const wchar_t* name3,
                      const wchar_t* name4, const wchar_t* name5);

// The same check of a file the caller holds open: the signature and the trust are read
// through `file`, so that what is checked is what the caller goes on to use; `path`
// names it in the log.
bool vxVerifySignatureOfOpenFile(HANDLE file, const char* path, const char* name1, const char* name2,
                                 const char* name3, const char* name4, const char* name5);

// The status behind the results: 0 verified, otherwise CRYPT_E_NOT_FOUND,
// CRYPT_E_NO_TRUSTED_SIGNER, E_OUTOFMEMORY, a system error or WinVerifyTrust's answer.
HRESULT vxVerifyFileStatus(HANDLE file, const wchar_t* path, const wchar_t* const names[5]);
