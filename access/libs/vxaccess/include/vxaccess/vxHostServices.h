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
int os_getUserSid(char* buffer, DWORD size);
int os_getServiceInstanceName(char* buffer, DWORD size);
bool os_isServiceInstanceRunning();
bool os_hasNoUserSwitch();

// Access configuration and library loading.
int os_getAccessIniPath(char* buffer, DWORD size);
int os_startPlugin(const char* name);
HMODULE os_loadLibrary(const char* path);
bool os_getModuleFolder(char* buffer, DWORD size);
FARPROC os_getProcessExport(const char* name);
FARPROC os_getProcAddress(HMODULE module, const char* name);
BOOL os_freeLibrary(HMODULE module);

// The user-mode access service process.
int os_startAccessService();
int os_stopAccessService();
int os_stopUserAccessService();
bool os_waitForProcessExit(const char* imageName, const char* account);
