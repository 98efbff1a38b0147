// What the log call prepares for log storage before it waits for the settings mutex, and
// how storage uses it under the mutex: the lookup of the log file's entry for a record
// that will need the file, and the new file that another process started, opened and
// checked beforehand. Nothing here changes a file, a folder or the settings block before
// the mutex is held; what is found is used only while it is still what the mutex holder
// would find.
#pragma once
#include <windows.h>
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"

// Before the wait: looks up the log file's entry into the preparation.
void PrepareLogFileLookup(LogRecordPreparation* preparation);
// Before the wait: when another process started a new file since this process opened
// its own, opens and checks that file once for this process.
void PrepareReopen();

// Under the mutex: the entry of p as the lookup before the wait found it, when it is
// fresh, for p and the same file generation, and found a plain entry; else a lookup now.
PathEntry PreparedLogFileEntry(const char* p, const LogRecordPreparation* preparation);
// Under the mutex: the file opened beforehand, when no process changed the log file
// since, it is at p and has one link; else INVALID_HANDLE_VALUE (the caller opens p).
HANDLE TakePreopenedLogFile(const char* p, LogRecordPreparation* preparation);
// Closes a file opened beforehand that was not taken.
void ReleasePreopenedLogFile();
