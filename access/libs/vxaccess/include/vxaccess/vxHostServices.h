// Host services of the product's processes: the user's identity and the name of the
// user's access service instance, the per-user access configuration, loading plug-in
// libraries with a narrowed search path, and starting and stopping the user-mode
// access service. Failures are result codes and log lines; nothing is thrown, also not
// what the named-object wrappers throw (gbxUnavailableResourceException) when another
// user holds a name first.
#pragma once
#include <windows.h>

// Results of os_getUserSid.
enum : int {
    OS_SID_OK = 0,
    OS_SID_FAILED = 1,
    OS_SID_OUT_OF_MEMORY = 7,
};

// Results of the configuration and start operations.
enum : int {
    OS_OK = 0,
    OS_FAILED = 1,
    OS_NOT_STARTED = 10,       // folder not located, path does not fit, or no process
    OS_NO_PLUGIN_ENTRY = 11,   // the "Plugins" key is missing or empty
    OS_BAD_SIGNATURE = 14,
};

// User identity and per-user instance names.
// OS_SID_OK and the SID string of the thread's user; OS_SID_FAILED (also when the buffer is
// too small: it then holds the cut, terminated text); OS_SID_OUT_OF_MEMORY.
int os_getUserSid(char* buffer, DWORD size);
// OS_OK and "VorlaZarevuService.<SID>"; OS_FAILED (also cut at the buffer, terminated).
int os_getServiceInstanceName(char* buffer, DWORD size);
// True when the user's instance mutex exists (also when it cannot be opened); the probe
// never creates it and keeps nothing open.
bool os_isServiceInstanceRunning();
// False when the command line holds "-user" or "/user" in any letter case, also inside a word.
bool os_hasNoUserSwitch();

// Access configuration and library loading.
// OS_OK and the path of the user's access.ini; OS_NOT_STARTED when the folder cannot be
// located, the path does not fit or the ANSI code page cannot carry it.
int os_getAccessIniPath(char* buffer, DWORD size);
// OS_OK started (its path quoted on its command line); OS_NOT_STARTED no folder, or the
// program did not start; OS_NO_PLUGIN_ENTRY the key is missing, empty or not named.
int os_startPlugin(const char* name);
// The module, or null. It and its dependencies come only from the system folder, the
// host's folder and the plug-in's folder (without that narrowed search: a full path, its
// own folder first), never from the current folder or a fallback to the search order.
HMODULE os_loadLibrary(const char* path);
// True and the executable's folder with its trailing backslash; false when the path cannot
// be read, does not fit or cannot be carried by the ANSI code page.
bool os_getModuleFolder(char* buffer, DWORD size);
// The executable's export of that name, or null.
FARPROC os_getProcessExport(const char* name);
// The module's export of that name, or null (GetProcAddress).
FARPROC os_getProcAddress(HMODULE module, const char* name);
// FreeLibrary's result.
BOOL os_freeLibrary(HMODULE module);

// The user-mode access service process.
// OS_OK started; OS_NOT_STARTED no folder or no process; OS_BAD_SIGNATURE the signature
// check failed (also for a missing executable, a link on its path, or a started image that
// is not the checked file).
int os_startAccessService();
// OS_OK once the stop was asked for and the service ended (or none ran); OS_FAILED when the
// user cannot be had, the stop event cannot be opened, the processes cannot be listed or
// the service still runs at the wait's bound.
int os_stopAccessService();
// The same for the user's own instance; OS_FAILED also when its name cannot be had.
int os_stopUserAccessService();
// Always false: the wait (at most 30 s) for the user's service process and its failures
// are logged, not returned.
bool os_waitForProcessExit(const char* imageName, const char* account);
