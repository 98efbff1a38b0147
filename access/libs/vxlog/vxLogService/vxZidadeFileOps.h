// Guarded file operations under the log writer: link and reparse-point checks and
// removal, the guarded open of a log file, the link marker, the low-integrity label.
// They log nothing; results are return values only.
#pragma once
#include <windows.h>
#include <cstddef>
#include "access/libs/vxlog/vxLogService/vxLogSettings.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"

constexpr DWORD kZidadeTagJunction = 0xA0000003;   // IO_REPARSE_TAG_MOUNT_POINT
constexpr DWORD kZidadeTagSymlink = 0xA000000C;    // IO_REPARSE_TAG_SYMLINK
constexpr DWORD kZidadeDeleteReparsePoint = 0x000900AC;
#define VXLOG_LINK_MARKER_NAME "loglink"

// Predicates; false also when the path cannot be found.
bool IsDirectory(const char* path);
bool IsParentDirectory(const char* path);
bool IsRegularFile(const char* path);
bool IsJunction(const char* path);
bool IsSymbolicLink(const char* path);
bool HasExtraLinks(HANDLE handle, bool* zeroLinks);
// The handle's link count; false when it cannot be read.
bool QueryLinkCount(HANDLE handle, DWORD* links);

// One lookup of the exact entry (FindFirstFileA, no wildcard): whether it is there, its
// attributes and, for a reparse point, its tag (else 0).
struct PathEntry {
    bool found;
    DWORD attributes;
    DWORD reparseTag;
};
PathEntry LookUpEntry(const char* path);
// What an open handle really refers to is the file at path: its final path is path
// (short names expanded), and it is no reparse point, unless linkItself (a handle
// opened on a link in order to remove it). A link planted on the path or at its name
// after a check by name makes this false.
bool HandleIsAt(HANDLE handle, const char* path, bool linkItself = false);
bool HandleIsAt(HANDLE handle, const wchar_t* path, bool linkItself = false);  // local drives only
// The same for a UTF-16 path, which may also name a share (\\server\share\...).
bool HandleIsAtW(HANDLE handle, const wchar_t* path, bool linkItself = false);

// Paths.
bool GetParentFolder(const char* path, char* destination, size_t size);
bool FindJunctionInPath(const char* path, char destination[MAX_PATH]);
// The deepest entry along the path (the path itself first) that is a reparse point
// with the tag.
bool FindReparsePointInPath(const char* path, DWORD tag, char destination[MAX_PATH]);
// What one walk up a path finds, each entry looked up once: the path itself, its folder
// (cut at the last '\') and every folder above it.
struct PathWalk {
    bool linkOnPath;          // a junction or a symbolic link among them
    bool folderIsDirectory;   // the folder is there and is a directory
};
PathWalk WalkPath(const char* path);
// True when a junction or a symbolic link lies on the path (the path itself included).
bool LinkOnPath(const char* path);
// The UTF-16 forms serve paths built from the system's folders and the executable's own
// path, which may hold letters that the ANSI code page cannot carry. A path that does not
// fit in 259 characters counts as one with a link: it is not used.
bool LinkOnPath(const wchar_t* path);
bool IsDirectory(const wchar_t* path);
// Deletes the reparse point of the entry (junction or symbolic link tag).
bool RemoveReparsePointAt(const char* path, DWORD tag);
bool RemoveJunctionInPath(const char* path, bool* found);
bool RemoveSymbolicLink(const char* path);
bool DeleteIfSymbolicLink(const char* path, bool* wasLink);
bool ZarevuLogFolder(const char* folder);
bool ZarevuParentFolder(const char* path);

// Link marker and descriptors.
bool CreateLinkMarker(const char* folder);
void RemoveLinkMarker();
const char* RememberedLinkMarker();
bool ApplyLowIntegrityLabel(const char* path);
// The folder that the label of a path goes to: the path cut at its last '\' (a plain
// byte search), or the whole path without one.
void LabelFolderOf(const char* path, char folder[MAX_PATH]);

// Log files.
HANDLE OpenLogFileZarevu(const char* chainPath, const char* filePath, bool* existed,
                         SECURITY_ATTRIBUTES* security);
bool MarkDeleteOnClose(HANDLE handle);
void CloseIfExtraLinks(const char* filePath, HANDLE& handle);
// Closes a handle that is not at filePath (HandleIsAt); a file that the open had just
// created there is deleted through the handle first.
void CloseIfElsewhere(const char* filePath, HANDLE& handle, bool created);
void CloseIfElsewhere(const wchar_t* filePath, HANDLE& handle, bool created);
// The entry at path opened for renaming or deleting (DELETE access): no link at the name
// is followed, a folder is never opened, and the handle must be at path (HandleIsAt);
// else an empty owner. With linkItself a link at the name is opened to be removed.
gbx::UniqueFile OpenAtPathToMove(const char* path, bool linkItself = false);
gbx::UniqueFile OpenAtPathToMove(const wchar_t* path, bool linkItself = false);
// Renames through the handle, replacing what is at the full path to (a link there is
// replaced, not followed). Systems differ in whether the name is converted from a DOS
// path on the way; the second form is the one the file system itself takes.
bool MoveByHandle(HANDLE entry, const char* to);
bool MoveByHandle(HANDLE entry, const wchar_t* to);
void GetLogFolder(const VXLogSettings* settings, char* destination, size_t size);
int AppendDebugText(const char* format, ...);
