// The system call of the settings block's mapping that a test may replace: the platform
// the tests run on accepts a new access list for a named kernel object without applying it.
#pragma once
#include <windows.h>
#include <aclapi.h>

struct LogSettingsCalls {
    decltype(&::SetNamedSecurityInfoA) setNamedSecurityInfo = ::SetNamedSecurityInfoA;
};

extern LogSettingsCalls g_logSettingsCalls;
