// The shared settings block and the settings mutex: names, descriptors, mapping, locking.
#pragma once
#include <windows.h>
#include "access/libs/vxlog/vxLogService/vxLogSettings.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"

#define VXLOG_SETTINGS_BLOCK_GLOBAL "Global\\VorlaZarevu.LogService.Settings.SharedMemory.v2"
#define VXLOG_SETTINGS_BLOCK_LOCAL "VorlaZarevu.LogService.Settings.SharedMemory.v2"
#define VXLOG_SETTINGS_MUTEX_GLOBAL "Global\\VorlaZarevu.LogService.Settings.Mutex.v2"
#define VXLOG_SETTINGS_MUTEX_LOCAL "VorlaZarevu.LogService.Settings.Mutex.v2"

#define VXLOG_BLOCK_SDDL_SERVICE "D:(A;OI;GR;;;AU)(A;OI;GA;;;SY)(A;OI;GA;;;BA)"
#define VXLOG_BLOCK_SDDL_SHARED "D:(A;OI;GRGW;;;AU)(A;OI;GA;;;SY)(A;OI;GA;;;BA)"
// Other users may only wait for the mutex, release it and read its descriptor
// (SYNCHRONIZE | READ_CONTROL | MUTEX_MODIFY_STATE): no right to change its access list.
#define VXLOG_MUTEX_SDDL "D:(A;;0x120001;;;AU)(A;;GA;;;SY)(A;;GA;;;BA)"
// What a process asks of the settings mutex when it creates or opens it.
constexpr DWORD kSettingsMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;
// Any user may take the mutex and keep it, so no wait for it is unbounded. A process of
// the product holds it for milliseconds (see the benchmark's mutex_hold_max_us); after
// one wait ran out, later waits are short until the mutex is taken again.
constexpr DWORD kSettingsMutexWaitMs = 5000;
constexpr DWORD kSettingsMutexContestedWaitMs = 50;
// The log signal event: every user's processes set it.
#define VXLOG_SIGNAL_EVENT_SDDL "D:(A;OICI;GA;;;AU)"

// Maps the named block. Returns the mapping handle (caller owns it) or null.
HANDLE MapSettingsBlock(bool serviceMode, const char* name, DWORD size, VXLogSettings** view, bool* writable,
                        bool* created);
// Creates or opens the settings mutex under the given name (inheritable handle).
HANDLE CreateSettingsMutex(const char* name);
// True with the settings mutex held (abandoned counts as taken) while the log is started.
bool LockSettings();
// Waits a bounded time for the mutex; true when taken (abandoned counts as taken).
bool WaitForSettingsMutex(HANDLE mutex);
void UnlockSettings();
// Keeps a handle open until the settings mutex is next released, with the mutex held:
// closing the last handle of a deleted file frees its space, which can take milliseconds
// that no other process need wait for. A handle kept before is closed now.
void CloseAfterUnlock(gbx::UniqueFile file);
// The kept view of the global block for a process that uses session-local names, mapped
// on first use and kept until stop; else null.
VXLogSettings* OpenGlobalSettingsView();
// Unmaps and closes the kept global view, if any.
void ReleaseGlobalView();
