// Inside the library the log call is reached by its path in the tree; the declarations
// are the public ones that product processes include as <vxlog/vxLog.h>.
#pragma once
#include "access/libs/vxlog/include/vxlog/vxLog.h"
