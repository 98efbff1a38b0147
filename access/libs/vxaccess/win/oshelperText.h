// Small text helpers of the host services.
#pragma once
#include <windows.h>
#include "gbx1/Win32/include/gbx/gbxOwnedText.h"

// The user's roaming application-data folder followed by the suffix, in a buffer of
// `size` characters. UTF-16, because the folder of a user named in another script has
// no name in the ANSI code page. False when the folder cannot be located or the path
// does not fit: a cut path would name another file.
bool AppDataPath(const wchar_t* suffix, wchar_t* buffer, DWORD size);
// The SAM-compatible name (domain\user) of the calling thread's user, through
// secur32.dll; false with the thread's last error set.
bool SamCompatibleUserName(char* buffer, ULONG size);
// The same in steps: 0 done, 1 secur32.dll not loaded, 2 GetUserNameExA not found,
// 3 the call failed; `error` is the thread's last error of the failing step.
int SamCompatibleUserNameStep(char* buffer, ULONG size, DWORD* error);
// The command line that starts `program` with no arguments: its path in quotes, so that
// the program reads its own path as its first argument even where the path has blanks.
// Empty when there is no memory.
gbx::WideText QuotedCommandLine(const wchar_t* program);
