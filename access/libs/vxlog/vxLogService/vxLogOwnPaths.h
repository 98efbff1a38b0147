// The log paths this process can derive itself. Other users' processes may write the
// shared settings block, so a log path read from it is used only when it is one of
// these (or a fallback name built from one); anything else counts as unusable.
#pragma once
#include <windows.h>
#include "access/libs/vxlog/vxLogService/vxLogPathRules.h"

// Gathers the default paths of both object namings and of the log service, and the
// "LogFileName" and "SessionLogFileName" values. Runs at every start, before the
// settings mutex is taken (registry and shell folders are slow).
void CollectOwnLogPaths();
// Adds one path to those gathered (a path that is not a local drive path is ignored).
void AddOwnLogPath(const char* path);
// The path is one of ours: a gathered path, the default privileged path, the fallback
// "NonPrivShareLog.log", or the time-stamped fallback name of one of them.
bool IsOwnLogPath(const char* path);
// Where the files that live beside the client log (side logs, a crash dump that cannot
// be written where it is named) may go: the folder of the block's client log path when
// this process derives that path itself and it lies in the product's folders, else, for
// an empty path or an own one without a folder (the fallback name), the product's
// default log folder. Never the current folder. False for any other path, or when the
// folder cannot be found out; folder ends in a backslash.
bool OwnLogFolder(wchar_t (&folder)[MAX_PATH]);
