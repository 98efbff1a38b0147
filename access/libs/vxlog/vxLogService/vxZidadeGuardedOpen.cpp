// Opening a log file so that nothing is written through a planted link: the folder is
// freed of junctions first, and a file with extra hard links is replaced.
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include "access/libs/vxlog/vxLogService/vxZidadeCalls.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include <cwchar>

namespace {

void MarkFileChanging()
{
    if (IsSettingsWriter())
        StorageSettings()->fileState = VXLOG_FILE_CHANGING;
}

// ZarevuParentFolder and then the absence of links on the path, as one walk up the path
// has already answered them: only when it found a link do the walk that removes a planted
// junction and the tests after it run; else there is nothing to remove, and what is left
// of the folder check is the link marker.
bool ParentFolderSecured(const char* filePath, const PathWalk& walk)
{
    if (walk.linkOnPath)
        return ZarevuParentFolder(filePath) && !LinkOnPath(filePath);
    char folder[MAX_PATH];
    CopyPathText(folder, sizeof folder, filePath);
    char* cut = FindLastSeparator(folder, '\\');
    if (!cut)
        return false;
    *cut = 0;
    return !g_log.serviceMode || CreateLinkMarker(folder);
}

bool RemoveByHandleOrName(HANDLE handle, const char* filePath)
{
    if (MarkDeleteOnClose(handle))
        return true;
    if (filePath && *filePath && DeleteFileA(filePath))
        return true;
    return false;
}

} // namespace

bool MarkDeleteOnClose(HANDLE handle)
{
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return false;
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    if (SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info))
        return true;
    // Log handles carry no DELETE access. Reopening the same file object, not its
    // name, gets it without a second look-up that a planted link could redirect.
    gbx::UniqueFile deletable(ReOpenFile(handle, DELETE, kLogFileSharing, 0));
    if (!deletable ||
        !SetFileInformationByHandle(deletable.get(), FileDispositionInfo, &info, sizeof info)) {
        return false;
    }
    return true;
}

HANDLE OpenLogFileZarevu(const char* chainPath, const char* filePath, bool* existed,
                         SECURITY_ATTRIBUTES* security)
{
    bool chainOk = CreateLogFolders(chainPath);

    // The folder test, the junction removal and the link tests from one walk. Without a
    // '\\' the folder cannot be secured, whatever the folder test says.
    char folder[MAX_PATH];
    if (!CopyFolderPart(filePath, folder, sizeof folder, true) || !FindLastSeparator(filePath, '\\'))
        return INVALID_HANDLE_VALUE;
    PathWalk walk = WalkPath(filePath);
    if (!walk.folderIsDirectory || !ParentFolderSecured(filePath, walk))
        return INVALID_HANDLE_VALUE;

    gbx::UniqueFile file(CreateFileA(filePath, kLogFileAccess, kLogFileSharing, security,
                                     OPEN_EXISTING, kLogFileFlags, nullptr));
    // The folder is checked again before a create only where a file was removed from it
    // since; else the walk above still answers (the created file's handle is checked too).
    bool removed = false;
    if (file && !HandleIsAt(file.get(), filePath)) {
        // A link planted at the name or on its folders since the checks above: the
        // name itself is removed and the file made anew; nothing goes through the link.
        file.reset();
        gbx::UniqueFile name = OpenAtPathToMove(filePath, true);
        if (!name || !MarkDeleteOnClose(name.get()))
            return INVALID_HANDLE_VALUE;
        MarkFileChanging();
        removed = true;
    }
    if (file) {
        DWORD links = 0;
        if (!QueryLinkCount(file.get(), &links)) {
            return file.release();
        }
        if (links == 1)
            return file.release();
        if (links > 1 && !RemoveByHandleOrName(file.get(), filePath))
            return INVALID_HANDLE_VALUE;
        MarkFileChanging();
        file.reset();
        removed = true;
    }

    if (!chainOk || (removed && !ParentFolderSecured(filePath, WalkPath(filePath))))
        return INVALID_HANDLE_VALUE;
    if (existed)
        *existed = false;
    HANDLE created = CreateFileA(filePath, kLogFileAccess, kLogFileSharing, security, OPEN_ALWAYS,
                                 kLogFileFlags, nullptr);
    // A link planted between the checks and the open is not written through either.
    CloseIfElsewhere(filePath, created, GetLastError() != ERROR_ALREADY_EXISTS);
    CloseIfExtraLinks(filePath, created);
    return created;
}

void CloseIfExtraLinks(const char* filePath, HANDLE& handle)
{
    if (handle == INVALID_HANDLE_VALUE || !handle)
        return;
    DWORD links = 0;
    if (!QueryLinkCount(handle, &links)) {
        return;
    }
    if (links == 1)
        return;
    if (links > 1)
        RemoveByHandleOrName(handle, filePath);
    MarkFileChanging();
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

void CloseIfElsewhere(const char* filePath, HANDLE& handle, bool created)
{
    wchar_t wide[kLogPathSize];
    WidenPath(filePath, wide);
    CloseIfElsewhere(wide, handle, created);
}

void CloseIfElsewhere(const wchar_t* filePath, HANDLE& handle, bool created)
{
    if (handle == INVALID_HANDLE_VALUE || !handle || HandleIsAt(handle, filePath))
        return;
    if (created)
        MarkDeleteOnClose(handle);
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

gbx::UniqueFile OpenAtPathToMove(const char* path, bool linkItself)
{
    wchar_t wide[kLogPathSize];
    if (!WidenPath(path, wide))
        return gbx::UniqueFile();
    return OpenAtPathToMove(wide, linkItself);
}

gbx::UniqueFile OpenAtPathToMove(const wchar_t* path, bool linkItself)
{
    gbx::UniqueFile entry(CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES, kLogFileSharing, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (entry && !HandleIsAt(entry.get(), path, linkItself))
        entry.reset();
    return entry;
}

bool MoveByHandle(HANDLE entry, const char* to)
{
    wchar_t wide[kLogPathSize];
    return WidenPath(to, wide) && MoveByHandle(entry, wide);
}

bool MoveByHandle(HANDLE entry, const wchar_t* to)
{
    struct {
        FILE_RENAME_INFO info;
        wchar_t room[MAX_PATH + 8];
    } rename = {};
    size_t n = to ? wcsnlen(to, MAX_PATH) : 0;
    if (n == 0 || n >= MAX_PATH)
        return false;
    rename.info.ReplaceIfExists = TRUE;
    for (const wchar_t* prefix : {L"\\\\?\\", L"\\??\\"}) {
        wmemcpy(rename.info.FileName, prefix, 4);
        wmemcpy(rename.info.FileName + 4, to, n + 1);
        rename.info.FileNameLength = static_cast<DWORD>((n + 4) * sizeof(wchar_t));
        if (SetFileInformationByHandle(entry, FileRenameInfo, &rename, sizeof rename))
            return true;
    }
    return false;
}
