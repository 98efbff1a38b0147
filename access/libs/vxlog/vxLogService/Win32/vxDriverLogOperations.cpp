// The switch's steps as other callers run them: one driver, one launch. The switch
// itself runs the forms that also report a logman run ended at the time limit.
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogging.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogSteps.h"

int StartEventTracingForDriver(const char* traceName, const char* providerGuid)
{
    return StartTracing(traceName, providerGuid, nullptr);
}

int StopEventTracingForDriver(const char* traceName)
{
    return StopTracing(traceName, nullptr);
}

int LaunchApplication(const char* application, const char* commandLine, bool wait, DWORD* exitCode)
{
    return LaunchBounded(application, commandLine, wait, exitCode, nullptr);
}
