// Reads the embedded Authenticode signature (the PKCS #7 signed data of the first
// entry of a PE file's certificate table) through an open file handle. The file is
// outside input: every offset and length is checked against what can be read.
#pragma once
#include <windows.h>
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"

// ERROR_SUCCESS with the bytes; ERROR_NOT_FOUND when the file carries no embedded
// signature; ERROR_OUTOFMEMORY; otherwise the read error.
DWORD ReadEmbeddedSignature(HANDLE file, gbx::UniqueHeapBlock& bytes, DWORD* length);
