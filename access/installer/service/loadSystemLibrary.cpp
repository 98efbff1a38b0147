/*
 * Builds the full path of a library in the system folder and loads it through g_setupServiceCalls.
 * The 8-bit overload only widens the name, so the separator and length checks stay in one place.
 */
#include "access/installer/service/loadSystemLibrary.h"
#include "access/installer/service/setupServiceCalls.h"
#include <wchar.h>

namespace {
constexpr size_t kPathUnits = 260;
}

HMODULE LoadSystemLibrary(const wchar_t* name)
{
    if (!name || !*name)
        return nullptr;
    if (wcschr(name, L'\\') || wcschr(name, L'/'))
        return g_setupServiceCalls.loadLibraryW(name);

    wchar_t folder[kPathUnits] = {};
    if (!g_setupServiceCalls.shGetSpecialFolderPathW(nullptr, folder, CSIDL_SYSTEM, FALSE))
        return nullptr;
    folder[kPathUnits - 1] = 0;
    size_t folderLength = wcslen(folder);
    // Folder, separator and name may take 259 units, leaving one for the terminator: a
    // 19-character folder allows a name of 239.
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
    return g_setupServiceCalls.loadLibraryW(path);
}

HMODULE LoadSystemLibrary(const char* name)
{
    if (!name || !*name)
        return nullptr;
    wchar_t wide[kPathUnits] = {};
    // Length -1 converts the terminator too; a name that does not fit fails here instead of being
    // cut.
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, static_cast<int>(kPathUnits - 1)) == 0)
        return nullptr;
    return LoadSystemLibrary(static_cast<const wchar_t*>(wide));
}
