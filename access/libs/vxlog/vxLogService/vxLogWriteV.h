// va_list forms of the log calls, for the entry-point layer.
#pragma once
#include <cstdarg>

int VXLogWriteV(unsigned level, const char* sourceFile, int sourceLine, const char* component,
                unsigned connectionId, const char* format, va_list args);
int VXLogWriteByLevelNameV(const char* component, const char* levelName, unsigned connectionId,
                           const char* format, va_list args);
