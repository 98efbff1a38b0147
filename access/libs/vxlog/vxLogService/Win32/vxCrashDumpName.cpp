// The crash-dump file name: absolute, drive-relative or beside the executable, then
// "<name without extension>.exe.<pid>.dmp". A name that does not fit is refused rather
// than cut, because a cut path names another file.
#include "access/libs/vxlog/vxLogService/Win32/vxCrashReporting.h"
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogFormatting.h"
#include <cstdio>
#include <cstring>

namespace {

// Turns a caller's name, or the one already in use, into the dump's file name, and joins that file
// name to the log's folder on request. BuildCrashDumpName works on its arguments alone, while the
// two path functions ask CrashDumpName() at each call. Paths here hold at most 259 characters plus
// the terminator.
constexpr size_t kNameSize = 260;

// Everything from the last full stop of the file-name part on.
void RemoveExtension(char* path)
{
    // A full stop before the last backslash belongs to a folder: "C:\my.app\setup" stays whole.
    char* dot = strrchr(path, '.');
    const char* slash = strrchr(path, '\\');
    if (dot && (!slash || dot > slash))
        *dot = '\0';
}

bool Fits(const char* text)
{
    return strnlen(text, kNameSize) < kNameSize;
}

} // namespace

bool BuildCrashDumpName(const char* name, const char* current, const char* executablePath, DWORD processId,
                        char (&result)[260])
{
    char base[kNameSize];
    if (!Fits(current))
        return false;
    // The current name remains the base when name is null or empty, or when the executable's path
    // lacks the separator searched for below.
    strcpy(base, current);

    if (name && *name) {
        if (!Fits(name))
            return false;
        bool absolute = (name[0] == '\\' && name[1] == '\\') || (name[0] && name[1] == ':');
        if (absolute) {
            strcpy(base, name);
        } else {
            // With the executable "C:\App\vpn.exe", "\d\x.dmp" keeps "C:" and gives "C:\d\x.dmp";
            // "x.dmp" keeps "C:\App\" and gives "C:\App\x.dmp", which ends as
            // "C:\App\x.exe.<pid>.dmp".
            const char* end = nullptr;
            if (name[0] == '\\')
                end = strchr(executablePath, ':');
            else
                end = strrchr(executablePath, '\\');
            if (end) {
                size_t keep = static_cast<size_t>(end - executablePath) + 1;
                if (keep + strlen(name) >= kNameSize)
                    return false;
                memcpy(base, executablePath, keep);
                strcpy(base + keep, name);
            }
        }
    }

    RemoveExtension(base);
    int n = snprintf(result, kNameSize, "%s.exe.%d.dmp", base, static_cast<int>(processId));
    // snprintf returns the length it needed, so 260 or more means a cut name. Only this refusal
    // empties result; the earlier ones leave it untouched, so callers must go by the return value.
    if (n < 0 || static_cast<size_t>(n) >= kNameSize) {
        result[0] = '\0';
        return false;
    }
    return true;
}

bool DumpPathInLogFolder(const char* logPath, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return false;
    // Emptied before logPath is read, so the two must not be the same buffer.
    buffer[0] = '\0';
    if (!logPath || !logPath[0])
        return false;
    const char* slash = strrchr(logPath, '\\');
    const char* dump = CrashDumpName();
    const char* dumpFile = strrchr(dump, '\\');
    dumpFile = dumpFile ? dumpFile + 1 : dump;
    size_t folder = slash ? static_cast<size_t>(slash - logPath) + 1 : 0;
    size_t file = strnlen(dumpFile, kNameSize);
    // "C:\Log\" (7) and "setup.exe.12.dmp" (16) need a size of at least 24, terminator included.
    if (!*dumpFile || folder + file >= size)
        return false;
    memcpy(buffer, logPath, folder);
    memcpy(buffer + folder, dumpFile, file);
    buffer[folder + file] = '\0';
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
