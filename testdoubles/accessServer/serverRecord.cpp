/*
 * Appends lines to a file under a lock, so that lines from several threads do not mix; without a
 * path nothing is written.
 */
#include "testdoubles/accessServer/serverRecord.h"
#include <windows.h>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_recordMutex;
std::string g_recordFile;
} // namespace

// Takes no lock, so set the path before other threads record.
void SetRecordFile(const std::string& path) { g_recordFile = path; }

void Record(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_recordMutex);
    if (g_recordFile.empty())
        return;
    if (FILE* f = fopen(g_recordFile.c_str(), "ab")) {
        fprintf(f, "%s\n", line.c_str());
        fclose(f);
    }
}
