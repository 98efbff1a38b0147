// The framework sits below the logging library, so it logs through a pointer that the
// logging library fills in when it starts. Before that nothing could be written anyway.
#pragma once
#include <windows.h>

namespace gbx {

// The product's log call: level, source file, line, component, connection id, format.
typedef int (*LogWriteFn)(unsigned level, const char* sourceFile, int sourceLine, const char* component,
                          unsigned connectionId, const char* format, ...);

// Null until the logging library starts.
extern LogWriteFn g_logWrite;

} // namespace gbx
