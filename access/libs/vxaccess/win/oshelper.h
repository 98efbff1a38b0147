// The host services' declarations are public: <vxaccess/vxHostServices.h>. What the
// host services share inside the library is declared here.
#pragma once
#include "access/libs/vxaccess/include/vxaccess/vxHostServices.h"

// How a wait for the user's service process ended: the process ended, none was found,
// the wait was abandoned at its bound with the process still running, or the processes
// could not be listed.
enum class ServiceWait { Ended, NoProcess, Abandoned, Failed };
ServiceWait WaitForServiceProcess(const char* imageName, const char* account);
