// What the log front-end tests share: the helper process, the output hook, the registry.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "tests/support/testSupport.h"

// Runs the helper with the arguments and returns its exit code (or -1).
int RunHelper(const std::string& arguments, DWORD timeoutMs = 20000);
// Starts the helper without waiting.
HANDLE StartHelper(const std::string& arguments);

// The output hook collects every finished line (without the "\n" of the hook's format).

// HKLM values, always in the 32-bit view.
void SetRegistryText(const char* subKey, const char* name, const std::string& value);
void SetRegistryDword(const char* subKey, const char* name, DWORD value);
void DeleteRegistryValue(const char* subKey, const char* name);
void DeleteRegistryKey(const char* subKey);
std::string ReadRegistryRaw(const char* subKey, const char* name, DWORD* type = nullptr);

