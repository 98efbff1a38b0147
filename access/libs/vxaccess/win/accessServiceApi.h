// The access service connection's declarations are public: <vxaccess/vxAccessService.h>.
#pragma once
#include "access/libs/vxaccess/include/vxaccess/vxAccessService.h"
