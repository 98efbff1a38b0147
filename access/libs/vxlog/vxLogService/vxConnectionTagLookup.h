// What the log call needs from the connection-tag map: a copy of the tag text.
#pragma once
#include <cstddef>

// Copies the tag of the connection into destination (always terminated when capacity > 0).
// Returns false and leaves an empty text when the id has no tag.
bool VXLogCopyConnectionTag(unsigned connectionId, char* destination, size_t capacity);

// The log call looks tags up through this table, so that the line format can be
// tested with a tag of the test's choosing.
struct LogTagCalls {
    decltype(&VXLogCopyConnectionTag) copyConnectionTag = &VXLogCopyConnectionTag;
};
extern LogTagCalls g_logTagCalls;
