// The signature check inside the library: the public operations (<vxaccess/vxVerify.h>)
// and the forms that check a file the caller already holds open.
#pragma once
#include <windows.h>
#include "access/libs/vxaccess/include/vxaccess/vxVerify.h"

// The same check of a file the caller holds open: the signature and the trust are read
// through `file`, so that what is checked is what the caller goes on to use; `path`
// names it in the log. The names are converted as vxVerifySignature converts them.
bool vxVerifySignatureOfOpenFile(HANDLE file, const wchar_t* path, const char* name1, const char* name2,
                                 const char* name3, const char* name4, const char* name5);

// The status behind the results: 0 verified, otherwise CRYPT_E_NOT_FOUND,
// CRYPT_E_NO_TRUSTED_SIGNER, E_OUTOFMEMORY, a system error or WinVerifyTrust's answer.
HRESULT vxVerifyFileStatus(HANDLE file, const wchar_t* path, const wchar_t* const names[5]);
