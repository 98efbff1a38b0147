// Loads a Windows system library from the system folder, never through the search path,
// and looks its functions up with the type the platform declares for them.
#pragma once
#include <windows.h>
#include <shlobj.h>
#include "gbxPath.h"

namespace gbx {

// The system calls of the loader that a test may replace.
struct SystemLibraryCalls {
    decltype(&::SHGetSpecialFolderPathW) shGetSpecialFolderPathW = ::SHGetSpecialFolderPathW;
    decltype(&::LoadLibraryW) loadLibraryW = ::LoadLibraryW;
};

extern SystemLibraryCalls g_systemLibraryCalls;

// The system folder, terminated; false when it cannot be had.
bool SystemFolder(wchar_t (&folder)[kPathUnits]);

// A bare name is looked up in the system folder only; a name with a path separator
// is loaded as given. Null when the folder cannot be had or the path does not fit.
HMODULE LoadSystemLibrary(const wchar_t* name);
// The same for a name in the system's ANSI code page.
HMODULE LoadSystemLibrary(const char* name);

// A function of a loaded module, typed; null when the module or the function is missing.
template <typename Fn>
Fn GetFunction(HMODULE module, const char* name)
{
    return module ? reinterpret_cast<Fn>(::GetProcAddress(module, name)) : nullptr;
}

} // namespace gbx

// One line per lookup, typed from the platform's own declaration of the function:
//     auto convert = GBX_GET_FUNCTION(advapi.get(), ConvertStringSecurityDescriptorToSecurityDescriptorA);
#define GBX_GET_FUNCTION(module, function) \
    ::gbx::GetFunction<decltype(&::function)>((module), #function)
