// Log storage as the front end sees it: the shared log buffer, the log file handle,
// rotation and the log-path checks. All calls except the path checks expect the
// settings mutex to be held by the caller.
#pragma once
#include <windows.h>
#include <cstddef>
#include "access/libs/vxlog/vxLogService/vxLogBufferPlan.h"
#include "access/libs/vxlog/vxLogService/vxLogPathRules.h"
#include "access/libs/vxlog/vxLogService/vxLogSettings.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"

// Shared log buffer (its layout and the reading of its count: vxLogBufferPlan.h).
#define VXLOG_BUFFER_NAME "Global\\VorlaZarevu.LogBuffer.SharedMemory.v1"

#define VXLOG_SIGNAL_EVENT_GLOBAL_NAME "Global\\VorlaZarevu.LogService.LogSignal.Event"
#define VXLOG_SIGNAL_EVENT_LOCAL_NAME "VorlaZarevu.LogService.LogSignal.Event"

// What the log call finds out before it takes the settings mutex, so that the work is
// not done while every process of the machine waits: the lookup of the log file's entry
// when the record will need the file. Storage uses it under the mutex only while it is
// still fresh. (A new file that another process started is opened beforehand too, once
// per file for the process: see vxLogPrepared.h.)
struct LogRecordPreparation {
    char path[MAX_PATH];              // the block's log path that was looked up
    ULONGLONG lookupTick = 0;         // when the entry was looked up; 0: no lookup
    LONG lookupGeneration = 0;        // the block's file generation before the lookup
    bool entryPlain = false;          // the entry was found and is no reparse point
    DWORD usedSeen = 0;               // the buffer's count before the wait for the mutex
    // Set under the mutex: the file opened beforehand became the log file handle, or
    // it was let go because the log file changed again since it was opened.
    bool adopted = false;
    bool preopenedDiscarded = false;
};
// Before the settings mutex is taken: prepares the append of a record of recordLength
// bytes (header and line).
void PrepareLogRecord(size_t recordLength, LogRecordPreparation* preparation);
bool AppendLogRecord(const char* recordHeader, const char* line, size_t lineLength, bool* badPath,
                     LogRecordPreparation* preparation = nullptr);
bool FlushLogBuffer(bool* badPath = nullptr);
HANDLE AttachLogBuffer(const char* name, DWORD size, void** view);
void DetachLogBuffer();
bool MapLogBuffer(bool serviceMode, const char* name, DWORD size, bool* created, HANDLE* handle,
                  void** view);
// The capacity the registry gives (LogBufferCapacityFromKB of "LogBufferSizeInKB").
DWORD ReadLogBufferCapacity();
// Makes sure the log signal event exists; false only when its descriptor cannot be built.
bool EnsureLogSignalEvent();

// Log files. The preparation made before the wait for the mutex, when the caller has one.
HANDLE GetLogFileHandle(bool* badPath, LogRecordPreparation* preparation = nullptr);
// openedPath (MAX_PATH bytes, optional) receives the name actually opened.
HANDLE OpenLogFile(const char* path, char* openedPath = nullptr);
bool CreateLogFolders(const char* path);
bool IsLogPathAcceptable(const char* path);
void CloseLogFile();
void ShutdownLogStorage();
void GetLogFolder(const VXLogSettings* settings, char* destination, size_t size);
bool CheckLogFileSize();
bool RotateLogFiles();
bool LogFileExists(const char* path);
bool IsLogPathInProductFolder(const char* path, bool* badPath);
const char* GetDefaultLogPath();
// The folder of the default path, "<public folder>\Vorla Zidade\Logging\", in UTF-16:
// the public folder's name may hold letters that the ANSI code page cannot carry.
bool DefaultLogFolder(wchar_t (&folder)[MAX_PATH]);
// With `marked`, the deletion completes when the caller closes the handle left there.
bool DeleteViaTempName(const char* path, gbx::UniqueFile* marked = nullptr);
bool DeleteOrMarkForDelete(const char* path, HANDLE* handle);
// "<path without extension>.<yyyymmddhhmmssmmm>.log"; false when it would not fit.
bool FormatTimeStampedLogName(const char* path, const SYSTEMTIME& time, char destination[MAX_PATH]);

// How log files are opened. Not with DELETE: readers that do not share delete (an
// editor, a support tool) could then not open the log while it is open here.
constexpr DWORD kLogFileAccess = GENERIC_WRITE;
constexpr DWORD kLogFileSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A link at the file's own name is opened itself, not followed, and then refused.
constexpr DWORD kLogFileFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
