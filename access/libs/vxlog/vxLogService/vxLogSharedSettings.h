// The shared settings block and the settings mutex: names, descriptors, mapping, locking.
#pragma once
#include <windows.h>
#include "access/libs/vxlog/vxLogService/vxLogSettings.h"

#define VXLOG_SETTINGS_BLOCK_GLOBAL "Global\\VorlaZarevu.LogService.Settings.SharedMemory.v2"
#define VXLOG_SETTINGS_BLOCK_LOCAL "VorlaZarevu.LogService.Settings.SharedMemory.v2"
#define VXLOG_SETTINGS_MUTEX_GLOBAL "Global\\VorlaZarevu.LogService.Settings.Mutex.v2"
#define VXLOG_SETTINGS_MUTEX_LOCAL "VorlaZarevu.LogService.Settings.Mutex.v2"

#define VXLOG_BLOCK_SDDL_SERVICE "D:(A;OI;GR;;;AU)(A;OI;GA;;;SY)(A;OI;GA;;;BA)"
#define VXLOG_BLOCK_SDDL_SHARED "D:(A;OI;GRGW;;;AU)(A;OI;GA;;;SY)(A;OI;GA;;;BA)"
#define VXLOG_MUTEX_SDDL "D:(A;OICI;GA;;;AU)"          // also the log signal event

// Maps the named block. Returns the mapping handle (caller owns it) or null.
HANDLE MapSettingsBlock(bool serviceMode, const char* name, DWORD size, VXLogSettings** view, bool* writable,
                        bool* created);
// Creates or opens the settings mutex under the given name (inheritable handle).
HANDLE CreateSettingsMutex(const char* name);
// True with the settings mutex held (abandoned counts as taken) while the log is started.
bool LockSettings();
void UnlockSettings();
// The kept view of the global block for a process that uses session-local names, mapped
// on first use and kept until stop; else null.
VXLogSettings* OpenGlobalSettingsView();
// Unmaps and closes the kept global view, if any.
void ReleaseGlobalView();
