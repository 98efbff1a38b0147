// One request/reply exchange with the setup service's pipe (message mode).
#pragma once
#include <windows.h>

// Waits up to timeoutMs for a free instance (NMPWAIT_NOWAIT does not wait), checks
// that the server is the setup service, writes the request as one message and reads
// one message of at most replySize bytes. FALSE with the thread's last error on any
// failure, including a reply larger than the buffer (ERROR_MORE_DATA) and a server
// that fails the identity check (ERROR_ACCESS_DENIED).
BOOL SetupPipeTransact(const wchar_t* pipeName, const void* request, DWORD requestSize, void* reply,
                       DWORD replySize, DWORD* bytesRead, DWORD timeoutMs);
