// Loading plug-in libraries with a narrowed search path, and the thin module helpers.
// While a plug-in loads, its dependencies are looked for only in the system folder,
// the host process's folder and the plug-in's own folder, never in the current one.
#include "access/libs/vxaccess/win/oshelper.h"
#include "access/libs/vxaccess/win/oshelperCalls.h"
#include "access/libs/vxaccess/win/oshelperText.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/gbxSystemLibrary.h"
#include "gbx1/Win32/include/gbx/gbxTextConversion.h"
#include <wchar.h>

namespace {

constexpr char kComponent[] = "AccessService";

// Process-wide state of os_loadLibrary. The two folders are computed once, thread-safe,
// and tried again by every later call until they are obtained; the plug-in's folder is
// overwritten by every call (loads run one at a time), held as the wide text that
// AddDllDirectory takes.
struct LibraryLoaderState {
    INIT_ONCE once;   // zero is INIT_ONCE_STATIC_INIT
    wchar_t systemFolder[MAX_PATH];
    bool haveSystemFolder;
    wchar_t processFolder[MAX_PATH];
    bool haveProcessFolder;
    wchar_t libraryFolder[MAX_PATH];
};
LibraryLoaderState g_loader;

void RemoveFileSpec(wchar_t* path)
{
    wchar_t* last = wcsrchr(path, L'\\');
    if (!last)
        path[0] = 0;
    else if (last == path || (last == path + 2 && path[1] == L':'))
        last[1] = 0;   // keep the root's backslash
    else
        *last = 0;
}

// The folders' lines show them in the ANSI code page, as the log shows every path: the C
// runtime's own conversion (%S) drops a whole folder where one letter is missing from its
// locale.
void ComputeFolders()
{
    if (!g_loader.haveSystemFolder) {
        UINT n = ::GetSystemDirectoryW(g_loader.systemFolder, MAX_PATH);
        if (n > 0 && n < MAX_PATH) {
            g_loader.haveSystemFolder = true;
            VXLOG_LINE(VXLOG_INFO, kComponent, "SystemDir:  %s", gbx::WideToAnsiShown(g_loader.systemFolder).c_str());
        }
    }
    if (!g_loader.haveProcessFolder) {
        DWORD n = ::GetModuleFileNameW(nullptr, g_loader.processFolder, MAX_PATH);
        // A cut path names another folder: not obtained.
        if (n > 0 && n < MAX_PATH) {
            RemoveFileSpec(g_loader.processFolder);
            g_loader.haveProcessFolder = true;
            VXLOG_LINE(VXLOG_INFO, kComponent, "CurrentProcessDir:  %s",
                       gbx::WideToAnsiShown(g_loader.processFolder).c_str());
        }
    }
}

BOOL CALLBACK ComputeFoldersOnce(INIT_ONCE*, void*, void**)
{
    ComputeFolders();
    return TRUE;
}

// A path from a drive's root or a share's; anything else would be looked up relative
// to the current folder or along the search order.
bool IsFullPath(const wchar_t* path)
{
    auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    return (path[0] && path[1] == L':' && separator(path[2])) || (separator(path[0]) && separator(path[1]));
}

HMODULE LoadWithAlteredSearchPath(const wchar_t* path)
{
    return g_oshelperCalls.loadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The load of a system without the narrowed search: a full path, whose own folder comes
// first for its dependencies; any other name only in the system folder and the host's
// folder, never along the search order.
HMODULE LoadWithoutNarrowedSearch(const wchar_t* path)
{
    if (IsFullPath(path))
        return LoadWithAlteredSearchPath(path);
    const wchar_t* folders[] = {g_loader.haveSystemFolder ? g_loader.systemFolder : nullptr,
                                g_loader.haveProcessFolder ? g_loader.processFolder : nullptr};
    for (const wchar_t* folder : folders) {
        if (!folder)
            continue;
        const size_t folderChars = wcslen(folder);
        const size_t slash = folderChars > 0 && folder[folderChars - 1] != L'\\' ? 1 : 0;
        if (folderChars + slash + wcslen(path) >= MAX_PATH)
            continue;
        wchar_t joined[MAX_PATH];
        wmemcpy(joined, folder, folderChars);
        joined[folderChars] = L'\\';
        wcscpy(joined + folderChars + slash, path);
        if (HMODULE module = LoadWithAlteredSearchPath(joined))
            return module;
    }
    ::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// The host's own DLL directory, cleared for a load and put back afterwards. An empty
// one cannot be told from none (both read as ""): it is cleared only where the current
// folder must be left out, and then stays cleared, so that a host's own
// SetDllDirectory("") is never undone.
class HostDllDirectory {
public:
    HostDllDirectory()
    {
        DWORD chars = ::GetDllDirectoryW(MAX_PATH, saved_);
        if (chars == 0 || chars >= MAX_PATH)
            saved_[0] = 0;
        // Too long to be read back whole, so it could not be put back: left as it is.
        unreadable_ = chars >= MAX_PATH;
    }
    ~HostDllDirectory()
    {
        if (!cleared_ || !saved_[0])
            return;
        VXLOG_LINE(6, kComponent, "ReSetting DLL Search Path to defaults");
        g_oshelperCalls.setDllDirectoryW(saved_);
    }
    HostDllDirectory(const HostDllDirectory&) = delete;
    HostDllDirectory& operator=(const HostDllDirectory&) = delete;

    // A folder of the host's own would join the narrowed folders; a load without them
    // must leave the current folder out as well (evenIfNone).
    void clear(bool evenIfNone)
    {
        if (cleared_ || unreadable_ || (!saved_[0] && !evenIfNone))
            return;
        VXLOG_LINE(6, kComponent, "Setting DLL Search Path to Empty");
        g_oshelperCalls.setDllDirectoryW(L"");
        cleared_ = true;
    }

private:
    wchar_t saved_[MAX_PATH];
    bool unreadable_ = false;
    bool cleared_ = false;
};

// The load itself; the module, or null and the error in `error`, read before the host's
// DLL directory is put back.
HMODULE LoadNarrowed(const wchar_t* path, DWORD* error)
{
    wchar_t* libraryFolder = g_loader.libraryFolder;
    wcscpy(libraryFolder, path);
    RemoveFileSpec(libraryFolder);

    HostDllDirectory hostDirectory;
    // Each folder is added for this load only and removed again afterwards, so that a
    // later load does not find its dependencies beside an earlier plug-in.
    DllDirectoryCalls directories = g_oshelperCalls.dllDirectoryCalls();
    const wchar_t* folders[] = {g_loader.systemFolder, g_loader.processFolder, libraryFolder};
    DLL_DIRECTORY_COOKIE cookies[3] = {};
    for (int i = 0; i < 3; ++i) {
        cookies[i] = directories.add ? directories.add(folders[i]) : nullptr;
        if (!directories.add)
            ::SetLastError(ERROR_PROC_NOT_FOUND);
        if (cookies[i]) {
            VXLOG_LINE(6, kComponent, "Adding path (%s) to DLL Search Path", gbx::WideToAnsiShown(folders[i]).c_str());
        } else {
            DWORD failed = ::GetLastError();
            VXLOG_LINE(VXLOG_ERROR, kComponent, "LoadLibraryEx failed for %s with error %lu",
                       gbx::WideToAnsiShown(folders[i]).c_str(), failed);
        }
    }

    // Dependencies only from the added folders. A system that does not know the
    // narrowed search refuses its flag.
    HMODULE module = nullptr;
    *error = ERROR_SUCCESS;
    bool narrowed = directories.add != nullptr;
    if (narrowed) {
        hostDirectory.clear(false);
        module = g_oshelperCalls.loadLibraryExW(path, nullptr, LOAD_LIBRARY_SEARCH_USER_DIRS);
        *error = ::GetLastError();
        narrowed = module || *error != ERROR_INVALID_PARAMETER;
    }
    if (!narrowed) {
        VXLOG_LINE(VXLOG_WARNING, kComponent, "LoadLibraryEx failed. Hence loading with using Standard method");
        hostDirectory.clear(true);
        module = LoadWithoutNarrowedSearch(path);
        *error = ::GetLastError();
    }
    for (DLL_DIRECTORY_COOKIE cookie : cookies)
        if (cookie && directories.remove)
            directories.remove(cookie);
    return module;
}

} // namespace

DllDirectoryCalls LookUpDllDirectoryCalls()
{
    HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    return {GBX_GET_FUNCTION(kernel32, AddDllDirectory), GBX_GET_FUNCTION(kernel32, RemoveDllDirectory)};
}

HMODULE os_loadLibrary(const char* path)
{
    VXLOG_LINE(5, kComponent, "Entered os_loadLibrary for path: %s", path ? path : "");
    if (!path) {
        VXLOG_LINE(5, kComponent, "<<<  os_loadLibrary;");
        return nullptr;
    }
    ::InitOnceExecuteOnce(&g_loader.once, &ComputeFoldersOnce, nullptr, nullptr);
    ComputeFolders();

    // Read as Windows reads a narrow path. A path longer than MAX_PATH - 1 cannot be
    // loaded by its narrow name anyway.
    wchar_t widePath[MAX_PATH];
    HMODULE module = nullptr;
    DWORD error = ERROR_FILENAME_EXCED_RANGE;
    if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, widePath, MAX_PATH)) {
        module = LoadNarrowed(widePath, &error);
    } else if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        error = ::GetLastError();
    }
    if (!module)
        VXLOG_LINE(VXLOG_ERROR, kComponent, "Plugin %s failed to load with error 0x%08x", path, error);
    VXLOG_LINE(5, kComponent, "<<<  os_loadLibrary;");
    ::SetLastError(error);
    return module;
}

bool os_getModuleFolder(char* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return false;
    buffer[0] = 0;
    wchar_t path[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A cut path would name another folder.
    if (n == 0 || n >= MAX_PATH)
        return false;
    if (wchar_t* last = wcsrchr(path, L'\\'))
        last[1] = 0;
    // So would a folder that the ANSI code page cannot carry, read back as "?".
    return gbx::WideToAnsi(path, buffer, size);
}

FARPROC os_getProcessExport(const char* name)
{
    return ::GetProcAddress(::GetModuleHandleA(nullptr), name);
}

FARPROC os_getProcAddress(HMODULE module, const char* name)
{
    return ::GetProcAddress(module, name);
}

BOOL os_freeLibrary(HMODULE module)
{
    return ::FreeLibrary(module);
}
