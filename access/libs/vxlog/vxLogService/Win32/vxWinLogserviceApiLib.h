// The Windows-specific part of the logging library: the banner and what it says about the
// operating system. The declarations are the public ones (<vxlog/vxLogBanner.h>,
// <vxlog/vxOsVersion.h>).
#pragma once
#include "access/libs/vxlog/include/vxlog/vxLogBanner.h"
#include "access/libs/vxlog/include/vxlog/vxOsVersion.h"
