// Authenticode signature verification of the product's own programs before they are
// started from a folder the user can write to: the file must carry an embedded
// signature, its signer's display name must be one of the accepted names, and
// Windows must trust the signature. Never throws, never shows a user interface.
#pragma once
#include <windows.h>

// True when the file passes the check, false otherwise.
// Names 1, 2 and 5 are compared with the signer's display name (exact, case-sensitive);
// names 3 and 4 are accepted and ignored. When 1, 2 and 5 are all empty, the name check
// is skipped. Narrow texts are read in the ANSI code page, as Windows reads a narrow
// path; a name that does not convert still counts as given. The file is held open
// (no writing, renaming or deleting) while it is checked.
bool vxVerifySignature(const char* path, const char* name1, const char* name2, const char* name3,
                       const char* name4, const char* name5);
// The same check with UTF-16 texts: true when the file passes.
bool vxHttpVerifyFile(const wchar_t* path, const wchar_t* name1, const wchar_t* name2, const wchar_t* name3,
                      const wchar_t* name4, const wchar_t* name5);
