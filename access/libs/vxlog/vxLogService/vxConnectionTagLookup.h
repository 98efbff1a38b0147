// What the log call needs from the connection-tag map: a copy of the tag text.
#pragma once
#include <cstddef>
#include "access/libs/vxlog/include/vxlog/vxLogConnections.h"

// The log call looks tags up through this table, so that the line format can be
// tested with a tag of the test's choosing.
struct LogTagCalls {
    decltype(&VXLogCopyConnectionTag) copyConnectionTag = &VXLogCopyConnectionTag;
};
extern LogTagCalls g_logTagCalls;
