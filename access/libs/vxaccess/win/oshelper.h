// The host services' declarations are public: <vxaccess/vxHostServices.h>.
#pragma once
#include "access/libs/vxaccess/include/vxaccess/vxHostServices.h"
