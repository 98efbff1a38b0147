// A second logging process for the tests: maps the test's settings block by name and
// appends two records with the given header; the second one finds the file at the
// size limit and rotates it. The log path is the one its configuration gives it.
#include <windows.h>
#include <cstdio>
#include <cstring>
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxLogOwnPaths.h"

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    AddOwnLogPath(argv[2]);
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, argv[1]);
    if (!mapping)
        return 3;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kVXLogSettingsSize);
    if (!view)
        return 4;
    g_log.block = static_cast<VXLogSettings*>(view);
    g_log.writable = true;
    bool bad = false;
    if (!AppendLogRecord("00100,03 ", "peer one\r\n", 10, &bad))
        return 5;
    if (!AppendLogRecord("00101,03 ", "peer two\r\n", 10, &bad))
        return 6;
    CloseLogFile();
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return 0;
}
