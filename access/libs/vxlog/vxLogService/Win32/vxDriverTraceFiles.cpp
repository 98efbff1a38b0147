// The trace files of a driver in the trace folder: at each start the files set aside at
// the previous start are deleted and the current ones are set aside. The folder is the
// product's log folder, which other users may write to: nothing is done through a
// junction or symbolic link on it or its ancestors, and only files in the folder itself
// are touched, whatever folder a pattern names.
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogging.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogSteps.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogFormatting.h"
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include <cerrno>
#include <cstring>

namespace {

#define FILES_COMPONENT "RemoveAndRenameEtlFiles()"
#define MATCH_COMPONENT "FindFileAndDoOperation()"

// folder + name + suffix, refused when it would not fit.
bool JoinName(char (&path)[MAX_PATH], const char* folder, const char* name, const char* suffix)
{
    return VXLogFormatChecked(path, sizeof path, "%s%s%s", folder, name, suffix) >= 0;
}

// The C runtime's error number for a failed rename, as its own rename would report it.
int RenameErrorNumber(DWORD error)
{
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return ENOENT;
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
        return EEXIST;
    if (error == ERROR_NOT_SAME_DEVICE)
        return EXDEV;
    // Access denied, and the sharing and lock violations.
    if (error == ERROR_ACCESS_DENIED || (error >= ERROR_WRITE_PROTECT && error <= ERROR_SHARING_BUFFER_EXCEEDED))
        return EACCES;
    return EINVAL;
}

// One match; false on a failure that ends the search. The file is deleted or renamed
// through a handle opened on the name itself (a link there is the entry, never its
// target) and checked to be at that path, so a link planted on the folder after the
// check is not followed either.
bool HandleMatch(const char* folder, const char* name, int operation)
{
    char path[MAX_PATH];
    if (operation == VXLOG_TRACE_FILE_DELETE) {
        DWORD error = ERROR_FILENAME_EXCED_RANGE;
        if (JoinName(path, folder, name, "")) {
            gbx::UniqueFile entry = OpenAtPathToMove(path, true);
            if (entry && MarkDeleteOnClose(entry.get()))
                return true;
            error = GetLastError();
        }
        bool gone = error == ERROR_FILE_NOT_FOUND;
        VXLOG_LINE(VXLOG_VERBOSE, MATCH_COMPONENT, gone ? "DeleteFile(%s) failed! - File Not Found" : "DeleteFile(%s) failed! - Could not be deleted", name);
        return gone;
    }
    if (operation == VXLOG_TRACE_FILE_SET_ASIDE) {
        char aside[MAX_PATH];
        int error = ENAMETOOLONG;
        if (JoinName(path, folder, name, "") && JoinName(aside, folder, name, ".old")) {
            gbx::UniqueFile entry = OpenAtPathToMove(path, true);
            if (entry && MoveByHandle(entry.get(), aside))
                return true;
            error = RenameErrorNumber(GetLastError());
        }
        VXLOG_LINE(VXLOG_VERBOSE, MATCH_COMPONENT, "Rename(%s) failed with error: %d", name, error);
        return error == ENOENT;
    }
    return true;
}

} // namespace

bool TraceFolder(char folder[MAX_PATH])
{
    // The log service's log folder, from the ProgramData known folder: an elevated process
    // inherits its user's environment, whose %ProgramData% that user may set.
    char path[MAX_PATH];
    if (!VXLogBuildServiceModeLogPath(path, sizeof path))
        return false;
    char* file = strrchr(path, '\\');
    if (!file || path[1] != ':' || path[2] != '\\')
        return false;
    file[1] = 0;
    return VXLogCopyBounded(folder, MAX_PATH, path, sizeof path) == strlen(path);
}

int FindFileAndDoOperation(const char* pattern, int operation)
{
    char folder[MAX_PATH];
    // The closing backslash is no entry of its own: the check starts at the folder itself.
    if (!pattern || !TraceFolder(folder) || LinkOnPath(folder))
        return 0;
    WIN32_FIND_DATAA found;
    gbx::UniqueFind search(FindFirstFileA(pattern, &found));
    if (!search)
        return 1;
    do {
        // Only files: a folder of a matching name is not the driver's trace.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        if (!HandleMatch(folder, found.cFileName, operation))
            return 0;
    } while (FindNextFileA(search.get(), &found));
    return 1;
}

int RemoveAndRenameEtlFiles(const char* traceName)
{
    char folder[MAX_PATH];
    if (!IsPlainTraceName(traceName) || !TraceFolder(folder))
        return 0;
    // Older set-aside files go first, then the current files are set aside in their place.
    char pattern[MAX_PATH];
    bool deleted = JoinName(pattern, folder, traceName, "*.etl.old") && FindFileAndDoOperation(pattern, VXLOG_TRACE_FILE_DELETE);
    if (!deleted || !JoinName(pattern, folder, traceName, "*.etl") || !FindFileAndDoOperation(pattern, VXLOG_TRACE_FILE_SET_ASIDE)) {
        VXLOG_LINE(VXLOG_ERROR, FILES_COMPONENT, deleted ? "Rename Op failed for %s%s*.etl" : "Delete Op failed for %s%s*.etl.old", folder, traceName);
        return 0;
    }
    return 1;
}
