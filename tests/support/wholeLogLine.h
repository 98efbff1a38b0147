// Whole log lines for tests where the line is the behaviour: level, identity and source
// position included. Only the date and time, which a test cannot know, are masked (after
// their shape is checked). The source position is the line of the product's source that
// holds a given text, so the expectation follows the code without numbers written in.
// Needs VX_SOURCE_ROOT, the source tree as the test program sees it.
#pragma once
#include <windows.h>
#include <cstdio>
#include <sstream>
#include <string>
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "tests/support/testSupport.h"

namespace wholeline {

// "2026/12/18 15:32:58.218 " becomes "<time> "; a line of another shape stays as it is,
// so that the comparison shows it.
inline std::string MaskTime(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    static const char shape[] = "dddd/dd/dd dd:dd:dd.ddd ";
    if (line.size() < sizeof shape - 1)
        return line;
    for (size_t i = 0; i < sizeof shape - 1; ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == 'd' ? !digit : line[i] != shape[i])
            return line;
    }
    return "<time> " + line.substr(sizeof shape - 1);
}

// The 1-based number of the first line of the product source file (relative to the
// source tree, forward slashes) that contains text; 0 when none does.
inline int SourceLine(const char* relativePath, const char* text)
{
    // The source tree's path is UTF-8 and may hold any character: read it in UTF-16.
    const std::string root = std::string(VX_SOURCE_ROOT) + "/" + relativePath;
    std::istringstream in(ReadWholeFile(FromBuildPathW(root.c_str())));
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find(text) != std::string::npos)
            return n;
    return 0;
}

// The line the log writes for this process: "<time> <level> <user> <executable>
// <module> p<pid> t<tid> <file>:<line> - <rest>", the position found by marker.
inline std::string Expected(unsigned level, DWORD threadId, const char* relativePath, const char* marker,
                            const std::string& rest)
{
    const char* slash = strrchr(relativePath, '/');
    const char* file = slash ? slash + 1 : relativePath;
    char head[1200];
    snprintf(head, sizeof head, "<time> %u %s %s %s p%04d t%-3lX %s:%d - ", level, g_log.userName,
             g_log.imageName, g_log.moduleName, static_cast<int>(GetCurrentProcessId()),
             static_cast<unsigned long>(threadId), file, SourceLine(relativePath, marker));
    return head + rest;
}

} // namespace wholeline
