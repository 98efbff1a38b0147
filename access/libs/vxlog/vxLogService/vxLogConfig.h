// The logging configuration: registry values (their conversions and clamps are in
// vxLogConfigValues.h), and the rules that name the shared log file, its fallbacks, the
// debug log and the crash dump.
#pragma once
#include <windows.h>
#include <cstddef>
#include "access/libs/vxlog/vxLogService/vxLogConfigValues.h"
#include "access/libs/vxlog/vxLogService/vxLogSettings.h"
#include "gbx1/Win32/include/gbx/gbxPath.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"

#define VXLOG_CONFIG_KEY "SOFTWARE\\Vorla Zidade\\Logging"
#define VXLOG_REQUEST_KEY "SOFTWARE\\Vorla Zidade\\SharedLoggingConfig"
#define VXLOG_SHARED_LOG_FILE_NAME "VorlaClient.log"
#define VXLOG_FALLBACK_LOG_FILE_NAME "NonPrivShareLog.log"
#define VXLOG_DEBUG_LOG_FILE_NAME "LogServiceDebug.log"

// "SOFTWARE\Vorla Zidade\Logging" under HKLM, in the 32-bit view; the result code.
LONG VXLogOpenConfigKey(REGSAM access, gbx::UniqueKey& key);

// The value that names the log file: "LogFileName" (global names) or "SessionLogFileName".
const char* VXLogFileNameValue(bool globalNames);
// Completes a freshly built block from "SOFTWARE\Vorla Zidade\Logging". Returns false
// when the key or the log file path value is missing (the caller builds the default).
bool VXLogReadFreshBlockConfiguration(VXLogSettings* block, bool globalNames);
// "LogSizeInMB" (any type, as text) clamped to 25..200; 50 when absent.
DWORD VXLogReadClampedSizeMB();

// Paths. Each returns false and leaves destination unchanged when it cannot be built.
bool VXLogBuildDefaultSharedLogPath(char* destination, size_t capacity, bool globalNames);
bool VXLogBuildServiceModeLogPath(char* destination, size_t capacity);
void VXLogBuildDebugLogPath(char* destination, size_t capacity);

// The executable path, taken once per process; empty when it cannot be obtained.
const char* VXLogExecutablePath();
// The same in UTF-16, for the files named after it: its folders may hold letters that
// the ANSI code page cannot carry. False (and empty) when it cannot be obtained.
bool VXLogExecutablePathW(wchar_t (&path)[gbx::kPathUnits]);
// Image name (after the last backslash, blanks -> underscores) and crash-dump name.
void VXLogFillImageName();
void VXLogFillCrashDumpPath();
// The per-process "Level" under ...\Logging\<executable name>, HKCU then HKLM, stored as
// g_log.processLevel. It never decides a line: the shared level alone does.
void VXLogLookUpProcessLevel();

// Registry writes of the level and size operations.
bool VXLogWriteLevelToRegistry(DWORD level, bool alsoRequestKey);
bool VXLogWriteLogSizeToRegistry(DWORD sizeInMB, bool alsoRequestKey);
// "EnableDriverLogs" as a REG_DWORD of four bytes; the key must exist.
bool VXLogWriteDriverLogsToRegistry(DWORD enable);

DWORD VXLogOsMajorVersion();

// The file's version text from its version resource; 0 on success, -1 otherwise.
int VXLogQueryFileVersion(const char* path, char* destination, size_t size);
// One folder, no security attributes; an existing folder counts as success.
bool VXLogCreateFolder(const char* path);
