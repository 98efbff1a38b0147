// Recognises the setup service at the server end of a pipe before anything is sent.
#pragma once
#include <windows.h>

// True only when the pipe's server process runs under the expected account and its
// image is the expected executable (both from g_setupServiceCalls).
bool IsSetupServiceServer(HANDLE pipe);
