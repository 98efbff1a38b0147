// The formatting step of the log call: the finished line and its record header, built
// on the caller's stack without locks or storage. The log call and the benchmark use it.
#pragma once
#include <windows.h>
#include <cstdarg>
#include <cstddef>

constexpr size_t kVXLogLineBufferSize = 4096;
constexpr size_t kVXLogLineLimit = 4036;        // header, tag, component and message
constexpr size_t kVXLogRecordHeaderSize = 32;

struct VXLogLine {
    char text[kVXLogLineBufferSize];            // ends in CR LF, terminated
    size_t length;                              // line ending included
    int fieldCount;
    char recordHeader[kVXLogRecordHeaderSize];  // "%05d,%02d "
};

// Builds the line of VXLogWrite from its fields; tag may be empty or null. False when
// the header, the tag or the component does not fit (nothing is to be stored then).
bool VXLogFormatLine(VXLogLine* out, const SYSTEMTIME& now, DWORD threadId, unsigned level,
                     const char* sourceFile, int sourceLine, const char* component, const char* tag,
                     const char* format, va_list args);
