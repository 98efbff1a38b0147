// Folder parts of log paths, and the debug file next to the log.
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

bool GetParentFolder(const char* path, char* destination, size_t size)
{
    if (!destination || size == 0)
        return false;
    return CopyFolderPart(path, destination, size, false);
}

void GetLogFolder(const VXLogSettings* settings, char* destination, size_t size)
{
    // This return leaves destination untouched; the later ones leave it an empty string.
    if (!settings || !destination || size == 0)
        return;
    char folder[MAX_PATH];
    CopyPathText(folder, sizeof folder, settings->logFilePath, sizeof settings->logFilePath);
    destination[0] = 0;
    // "C:\logs\a.log" gives "C:\logs", without the closing backslash.
    char* cut = strrchr(folder, '\\');
    if (!cut)
        return;
    *cut = 0;
    // A folder that does not fit is dropped, not cut: a shortened path would name some other
    // folder. Size 8 takes the 7 characters of "C:\logs".
    if (strlen(folder) < size)
        CopyPathText(destination, size, folder);
}

int AppendDebugText(const char* format, ...)
{
    VXLogSettings* s = g_log.block;
    if (!s || !format)
        return 0;
    char path[MAX_PATH];
    // Works on a local copy, so the path tested for being empty is the one opened, even if the
    // block changes meanwhile.
    CopyPathText(path, sizeof path, s->debugLogPath, sizeof s->debugLogPath);
    if (!path[0])
        return 0;
    gbx::UniqueStream f(fopen(path, "a+"));
    if (!f)
        return 0;
    va_list args;
    va_start(args, format);
    vfprintf(f.get(), format, args);
    va_end(args);
    return 1;
}
