// Loading plug-in libraries with a narrowed search path, and the thin module helpers.
// While a plug-in loads, its dependencies are looked for only in the system folder,
// the host process's folder and the plug-in's own folder, never in the current one.
#include "access/libs/vxaccess/win/oshelper.h"
#include "access/libs/vxaccess/win/oshelperText.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/gbxSystemLibrary.h"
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

void ComputeFolders()
{
    if (!g_loader.haveSystemFolder) {
        UINT n = ::GetSystemDirectoryW(g_loader.systemFolder, MAX_PATH);
        if (n > 0 && n < MAX_PATH) {
            g_loader.haveSystemFolder = true;
            VXLOG_LINE(VXLOG_INFO, kComponent, "SystemDir:  %S", g_loader.systemFolder);
        }
    }
    if (!g_loader.haveProcessFolder) {
        DWORD n = ::GetModuleFileNameW(nullptr, g_loader.processFolder, MAX_PATH);
        // A cut path names another folder: not obtained.
        if (n > 0 && n < MAX_PATH) {
            RemoveFileSpec(g_loader.processFolder);
            g_loader.haveProcessFolder = true;
            VXLOG_LINE(VXLOG_INFO, kComponent, "CurrentProcessDir:  %S", g_loader.processFolder);
        }
    }
}

BOOL CALLBACK ComputeFoldersOnce(INIT_ONCE*, void*, void**)
{
    ComputeFolders();
    return TRUE;
}

// AddDllDirectory and RemoveDllDirectory are looked up at run time: a Windows 7 without
// the loader update lacks them, and the DLL must still load there.
struct DllDirectories {
    decltype(&::AddDllDirectory) add;
    decltype(&::RemoveDllDirectory) remove;
};

DllDirectories LoaderFunctions()
{
    HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    return {GBX_GET_FUNCTION(kernel32, AddDllDirectory), GBX_GET_FUNCTION(kernel32, RemoveDllDirectory)};
}

} // namespace

HMODULE os_loadLibrary(const char* path)
{
    VXLOG_LINE(5, kComponent, "Entered os_loadLibrary for path: %s", path ? path : "");
    if (!path) {
        VXLOG_LINE(5, kComponent, "<<<  os_loadLibrary;");
        return nullptr;
    }
    ::InitOnceExecuteOnce(&g_loader.once, &ComputeFoldersOnce, nullptr, nullptr);
    ComputeFolders();

    // A path longer than MAX_PATH - 1 cannot be loaded by LoadLibraryExA anyway.
    wchar_t* libraryFolder = g_loader.libraryFolder;
    if (!::MultiByteToWideChar(CP_ACP, 0, path, -1, libraryFolder, MAX_PATH))
        libraryFolder[0] = 0;
    RemoveFileSpec(libraryFolder);

    VXLOG_LINE(6, kComponent, "Setting DLL Search Path to Empty");
    ::SetDllDirectoryA("");

    // Each folder is added for this load only and removed again afterwards, so that a
    // later load does not find its dependencies beside an earlier plug-in.
    DllDirectories directories = LoaderFunctions();
    const wchar_t* folders[] = {g_loader.systemFolder, g_loader.processFolder, libraryFolder};
    DLL_DIRECTORY_COOKIE cookies[3] = {};
    for (int i = 0; i < 3; ++i) {
        cookies[i] = directories.add ? directories.add(folders[i]) : nullptr;
        if (!directories.add)
            ::SetLastError(ERROR_PROC_NOT_FOUND);
        if (cookies[i]) {
            VXLOG_LINE(6, kComponent, "Adding path (%S) to DLL Search Path", folders[i]);
        } else {
            DWORD error = ::GetLastError();
            VXLOG_LINE(VXLOG_ERROR, kComponent, "LoadLibraryEx failed for %S with error %lu", folders[i], error);
        }
    }

    HMODULE module = ::LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_USER_DIRS);
    if (!module) {
        VXLOG_LINE(VXLOG_WARNING, kComponent, "LoadLibraryEx failed. Hence loading with using Standard method");
        module = ::LoadLibraryA(path);
        if (!module) {
            DWORD error = ::GetLastError();
            VXLOG_LINE(VXLOG_ERROR, kComponent, "Plugin %s failed to load with error 0x%08x", path, error);
        }
    }
    DWORD error = ::GetLastError();
    for (DLL_DIRECTORY_COOKIE cookie : cookies)
        if (cookie && directories.remove)
            directories.remove(cookie);

    VXLOG_LINE(6, kComponent, "ReSetting DLL Search Path to defaults");
    ::SetDllDirectoryA(nullptr);
    VXLOG_LINE(5, kComponent, "<<<  os_loadLibrary;");
    ::SetLastError(error);
    return module;
}

bool os_getModuleFolder(char* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return false;
    DWORD n = ::GetModuleFileNameA(nullptr, buffer, size);
    // A cut path would name another folder.
    if (n == 0 || n >= size) {
        buffer[0] = 0;
        return false;
    }
    CutAfterLastBackslash(buffer);
    return true;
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
