/*
 * Loads libraries by full path, so a bare name cannot pick up a file from the search path. The
 * narrow overload converts its name and hands it to the wide one, which adds the system folder.
 */
#include "gbx1/Win32/include/gbx/gbxSystemLibrary.h"
#include <wchar.h>

namespace gbx {

SystemLibraryCalls g_systemLibraryCalls;

bool SystemFolder(wchar_t (&folder)[kPathUnits])
{
    folder[0] = 0;
    if (!g_systemLibraryCalls.shGetSpecialFolderPathW(nullptr, folder, CSIDL_SYSTEM, FALSE))
        return false;
    folder[kPathUnits - 1] = 0;
    return true;
}

HMODULE LoadSystemLibrary(const wchar_t* name)
{
    if (!name || !*name)
        return nullptr;
    if (wcschr(name, L'\\') || wcschr(name, L'/'))
        return g_systemLibraryCalls.loadLibraryW(name);

    wchar_t folder[kPathUnits] = {};
    if (!SystemFolder(folder))
        return nullptr;
    size_t folderLength = wcslen(folder);
    // The sum may reach 259, leaving one unit for the terminator: a 19-character folder allows
    // names of up to 239.
    size_t nameLength = wcslen(name);
    // A cut path would name another file: refuse it instead.
    if (folderLength == 0 || folderLength + 1 + nameLength > kPathUnits - 1) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    wchar_t path[kPathUnits] = {};
    wmemcpy(path, folder, folderLength);
    path[folderLength] = L'\\';
    wmemcpy(path + folderLength + 1, name, nameLength);
    return g_systemLibraryCalls.loadLibraryW(path);
}

HMODULE LoadSystemLibrary(const char* name)
{
    if (!name || !*name)
        return nullptr;
    wchar_t wide[kPathUnits] = {};
    // The -1 converts the terminator as well; a name that does not fit makes the call return 0.
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, static_cast<int>(kPathUnits - 1)) == 0)
        return nullptr;
    return LoadSystemLibrary(static_cast<const wchar_t*>(wide));
}

} // namespace gbx
