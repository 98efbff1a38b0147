// Loads a Windows system library from the system folder, never through the search path.
#pragma once
#include <windows.h>

// A bare name is looked up in the system folder only; a name with a path separator
// is loaded as given. Null when the folder cannot be had or the path does not fit.
HMODULE LoadSystemLibrary(const wchar_t* name);
// The same for a name in the system's ANSI code page.
HMODULE LoadSystemLibrary(const char* name);
