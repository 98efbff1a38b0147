// Log storage as the front end sees it: the shared log buffer, the log file handle,
// rotation and the log-path checks. All calls except the path checks expect the
// settings mutex to be held by the caller.
#pragma once
#include <windows.h>
#include <cstddef>
#include "access/libs/vxlog/vxLogService/vxLogSettings.h"

// Shared log buffer.
constexpr DWORD kLogBufferMappingSize = 16388;
#define VXLOG_BUFFER_NAME "Global\\VorlaZarevu.LogBuffer.SharedMemory.v1"

bool AppendLogRecord(const char* recordHeader, const char* line, size_t lineLength, bool* badPath);
bool FlushLogBuffer();
HANDLE AttachLogBuffer(const char* name, DWORD size, void** view);
void DetachLogBuffer();

// Log files.
HANDLE GetLogFileHandle(bool* badPath);
HANDLE OpenLogFile(const char* path);
bool CreateLogFolders(const char* path);
bool IsLogPathAcceptable(const char* path);
void CloseLogFile();
void ShutdownLogStorage();
void GetLogFolder(const VXLogSettings* settings, char* destination, size_t size);
