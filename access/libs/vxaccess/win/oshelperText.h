// Small text helpers of the host services.
#pragma once
#include <windows.h>

// The user's roaming application-data folder followed by the suffix, in a buffer of
// `size` bytes. False when the folder cannot be located or the path does not fit: a
// cut path would name another file.
bool AppDataPath(const char* suffix, char* buffer, DWORD size);
// The SAM-compatible name (domain\user) of the calling thread's user, through
// secur32.dll; false with the thread's last error set.
bool SamCompatibleUserName(char* buffer, ULONG size);
// The same in steps: 0 done, 1 secur32.dll not loaded, 2 GetUserNameExA not found,
// 3 the call failed; `error` is the thread's last error of the failing step.
int SamCompatibleUserNameStep(char* buffer, ULONG size, DWORD* error);
// The ANSI text up to and including its last backslash (multibyte-aware); the whole
// text when it has none.
void CutAfterLastBackslash(char* text);
