// Bounded formatting used inside the logging library (the public helpers are in vxLog.h).
#pragma once
#include <cstdarg>
#include <cstddef>

// Writes at most capacity - 1 characters and always terminates; -1 when the text was cut.
int VXLogFormatTruncating(char* destination, size_t capacity, const char* format, ...);
int VXLogFormatTruncatingV(char* destination, size_t capacity, const char* format, va_list args);
// Checked formatting with a va_list; -1 on overflow or error (destination then empty).
int VXLogFormatCheckedV(char* destination, size_t capacity, const char* format, va_list args);
// Copies at most capacity - 1 bytes of a text that may lack its terminator (read at most
// sourceSize bytes) and terminates the copy. Returns the copied length.
size_t VXLogCopyBounded(char* destination, size_t capacity, const char* source, size_t sourceSize);
// Replaces every blank by an underscore.
void VXLogBlanksToUnderscores(char* text);
