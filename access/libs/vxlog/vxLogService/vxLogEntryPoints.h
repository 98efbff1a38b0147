// The entry-point layer's declarations are public: <vxlog/vxLogEntryPoints.h>.
#pragma once
#include "access/libs/vxlog/include/vxlog/vxLogEntryPoints.h"
