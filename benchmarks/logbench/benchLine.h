// The line every figure is measured with: a VXLogWrite line of 120 characters (line
// ending included) with a component field, no connection tag, and one number and one
// text in its message.
#pragma once
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogLineFormat.h"
#include <cstdarg>
#include <cstring>

constexpr size_t kBenchLineLength = 120;
constexpr const char* kBenchComponent = "Bench";
constexpr const char* kBenchFormat = "line %d %s";
constexpr const char* kBenchSourceFile = "C:\\src\\vxbench\\bench.cpp";
constexpr int kBenchSourceLine = 123;

inline bool FormatBenchLine(VXLogLine* line, const SYSTEMTIME& now, DWORD threadId, int number,
                            const char* padding, ...)
{
    va_list args;
    va_start(args, padding);
    bool ok = VXLogFormatLine(line, now, threadId, VXLOG_INFO, kBenchSourceFile, kBenchSourceLine,
                              kBenchComponent, nullptr, kBenchFormat, args);
    va_end(args);
    return ok;
}

// Fills padding so that the line of this process is kBenchLineLength characters long
// with a five-digit number; false when the header alone is longer.
inline bool MakeBenchPadding(char (&padding)[kBenchLineLength])
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    VXLogLine line;
    padding[0] = '\0';
    if (!FormatBenchLine(&line, now, GetCurrentThreadId(), 10000, padding, 10000, padding))
        return false;
    if (line.length > kBenchLineLength)
        return false;
    size_t pad = kBenchLineLength - line.length;
    memset(padding, 'x', pad);
    padding[pad] = '\0';
    return true;
}
