// Driver trace logging's declarations are public: <vxlog/vxLogDriverTrace.h>.
#pragma once
#include "access/libs/vxlog/include/vxlog/vxLogDriverTrace.h"
