// The logging library's entry-point layer: one forwarder per operation, for callers
// that bind to a stable set of names. Each VXLog_<Op> returns what VXLog<Op> of vxLog.h
// returns, unchanged.
#pragma once
#include <windows.h>
#include <cstdarg>
#include <cstddef>
#include "vxLog.h"

// The call evaluates its arguments even when the level is suppressed, unlike the VXLOG macro, so
// costly arguments need VXLog_IsLevelEnabled asked first.
int VXLog_Write(unsigned level, const char* sourceFile, int sourceLine, const char* component, unsigned connectionId, const char* format, ...);
// An unknown level name counts as 5, so a threshold of 4 drops the line.
int VXLog_WriteByLevelName(const char* component, const char* levelName, unsigned connectionId, const char* format, ...);
bool VXLog_IsLevelEnabled(unsigned level);
void VXLog_SetModuleName(const char* moduleName);
void VXLog_HexDump(unsigned level, const char* component, const void* data, int length);
void VXLog_SetOutputCallback(VXLogOutputCallback callback);
// "abcdef" into 4 bytes gives -1 and leaves "abcd" without a terminator; VXLog_FormatChecked
// leaves an empty string instead.
int VXLog_Format(char* destination, size_t capacity, const char* format, ...);
int VXLog_FormatV(char* destination, size_t capacity, const char* format, va_list args);
int VXLog_FormatChecked(char* destination, size_t capacity, const char* format, ...);
bool VXLog_Init();
bool VXLog_Uninit();
int VXLog_InitModule(void* ignored, const char* moduleName);
void VXLog_EnableServiceMode();
bool VXLog_IsServiceMode();
bool VXLog_InitWithFile(const char* path);
// Final for the process: VXLog_Init and VXLog_InitWithFile return false afterwards, whereas
// VXLog_Uninit does not rule out a new start.
bool VXLog_ReleasePrivate();
bool VXLog_Flush();
bool VXLog_GetLevel(DWORD* level);
// Two adjacent bools come before the level, so swapped arguments still compile.
bool VXLog_SetLevel(bool writeRegistry, bool apply, DWORD level);
bool VXLog_SetLogSize(bool writeRegistry, bool apply, DWORD sizeInMB);
bool VXLog_GetLogPath(char* destination, size_t capacity);
bool VXLog_GetLogPaths(char* destination, size_t capacity, size_t* totalLength);
bool VXLog_SetDefaultLogPath(const char* path);
