// The crash-dump file name: absolute, drive-relative or beside the executable, then
// "<name without extension>.exe.<pid>.dmp". A name that does not fit is refused rather
// than cut, because a cut path names another file. The name is held in UTF-16: the
// executable's folders may hold letters that the ANSI code page cannot carry.
#include "access/libs/vxlog/vxLogService/Win32/vxCrashReporting.h"
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogOwnPaths.h"
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

// Turns a caller's name, or the one already in use, into the dump's file name, and joins that file
// name to the log's folder on request. BuildCrashDumpName works on its arguments alone, while the
// two path functions ask CrashDumpName() at each call. Paths here hold at most 259 characters plus
// the terminator.
constexpr size_t kNameSize = 260;

// Everything from the last full stop of the file-name part on.
void RemoveExtension(wchar_t* path)
{
    wchar_t* dot = wcsrchr(path, L'.');
    const wchar_t* slash = wcsrchr(path, L'\\');
    if (dot && (!slash || dot > slash))
        *dot = 0;
}

bool Fits(const wchar_t* text)
{
    return wcsnlen(text, kNameSize) < kNameSize;
}

// The file-name part of the dump's name: after its last backslash.
const wchar_t* DumpFileName()
{
    const wchar_t* dump = CrashDumpName();
    const wchar_t* slash = wcsrchr(dump, L'\\');
    return slash ? slash + 1 : dump;
}

} // namespace

bool BuildCrashDumpName(const char* name, const wchar_t* current, const wchar_t* executablePath, DWORD processId,
                        wchar_t (&result)[260])
{
    wchar_t base[kNameSize];
    if (!Fits(current))
        return false;
    wcscpy(base, current);

    if (name && *name) {
        wchar_t wide[kNameSize];
        if (strnlen(name, kNameSize) >= kNameSize || !MultiByteToWideChar(CP_ACP, 0, name, -1, wide, kNameSize))
            return false;
        bool absolute = (wide[0] == L'\\' && wide[1] == L'\\') || (wide[0] && wide[1] == L':');
        if (absolute) {
            wcscpy(base, wide);
        } else {
            const wchar_t* end = wide[0] == L'\\' ? wcschr(executablePath, L':') : wcsrchr(executablePath, L'\\');
            if (end) {
                size_t keep = static_cast<size_t>(end - executablePath) + 1;
                if (keep + wcslen(wide) >= kNameSize)
                    return false;
                wmemcpy(base, executablePath, keep);
                wcscpy(base + keep, wide);
            }
        }
    }

    RemoveExtension(base);
    int n = _snwprintf(result, kNameSize, L"%ls.exe.%d.dmp", base, static_cast<int>(processId));
    if (n < 0 || static_cast<size_t>(n) >= kNameSize) {
        result[0] = 0;
        return false;
    }
    return true;
}

bool DumpPathInLogFolder(const char* logPath, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return false;
    buffer[0] = '\0';
    if (!logPath || !logPath[0])
        return false;
    char file[kNameSize];
    BOOL lost = FALSE;
    const wchar_t* dumpFile = DumpFileName();
    if (!*dumpFile ||
        WideCharToMultiByte(CP_ACP, 0, dumpFile, -1, file, sizeof file, nullptr, &lost) <= 0 || lost)
        return false;
    const char* slash = strrchr(logPath, '\\');
    size_t folder = slash ? static_cast<size_t>(slash - logPath) + 1 : 0;
    size_t fileLength = strlen(file);
    if (folder + fileLength >= size)
        return false;
    memcpy(buffer, logPath, folder);
    memcpy(buffer + folder, file, fileLength + 1);
    return true;
}

bool DumpPathInOwnLogFolder(wchar_t (&path)[260])
{
    path[0] = 0;
    wchar_t folder[MAX_PATH];
    const wchar_t* dumpFile = DumpFileName();
    if (!*dumpFile || !OwnLogFolder(folder))
        return false;
    int n = _snwprintf(path, kNameSize, L"%ls%ls", folder, dumpFile);
    if (n < 0 || static_cast<size_t>(n) >= kNameSize) {
        path[0] = 0;
        return false;
    }
    return true;
}

int VXLogGetDumpPath(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    buffer[0] = '\0';
    char path[kNameSize];
    if (!VXLogGetLogPath(path, sizeof path))
        return 0;
    return DumpPathInLogFolder(path, buffer, size) ? 1 : 0;
}
