// Recognises the setup service at the server end of a pipe before anything is sent.
#pragma once
#include <windows.h>

// The Windows service whose process alone may serve the setup pipe: a build setting, as
// the deployment decides under which name the legacy setup service is registered.
#ifndef VX_SETUP_SERVICE_NAME
#error "VX_SETUP_SERVICE_NAME must be set by the build"
#endif
#define SETUP_SERVICE_NAME L"" VX_SETUP_SERVICE_NAME

// True only when the pipe's server process is the running setup service as the
// service control manager reports it. Only administrators can register or change a
// service, so no other user can stand in for it by creating the pipe first; the
// query needs no more than the status right that ordinary users have.
bool IsSetupServiceServer(HANDLE pipe);
