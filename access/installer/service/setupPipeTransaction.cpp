/*
 * Opens the pipe, checks who serves it, then writes one message and reads one back over the same
 * handle. The identity check must stay between the open and the write, so that a server failing it
 * receives no request bytes.
 */
#include "access/installer/service/setupPipeTransaction.h"
#include "access/installer/service/setupServerIdentity.h"
#include "access/installer/service/setupServiceCalls.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"

namespace {

// The server may identify the client but never act as it.
HANDLE OpenPipe(const wchar_t* pipeName)
{
    return g_setupServiceCalls.createFileW(pipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
}

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

} // namespace

BOOL SetupPipeTransact(const wchar_t* pipeName, const void* request, DWORD requestSize, void* reply,
                       DWORD replySize, DWORD* bytesRead, DWORD timeoutMs)
{
    DWORD ignored = 0;
    if (!bytesRead)
        bytesRead = &ignored;
    *bytesRead = 0;
    if (!reply)
        replySize = 0;

    gbx::UniqueFile pipe(OpenPipe(pipeName));
    if (!pipe) {
        DWORD error = GetLastError();
        if (error != ERROR_PIPE_BUSY || timeoutMs == NMPWAIT_NOWAIT)
            return Fail(error);
        if (!WaitNamedPipeW(pipeName, timeoutMs))
            return Fail(GetLastError());
        // Another client may take the instance that became free, so this open can fail as busy
        // again; there is no second wait.
        pipe.reset(OpenPipe(pipeName));
        if (!pipe)
            return Fail(GetLastError());
    }

    // A client handle starts in byte-read mode. Message mode makes one ReadFile stop at the
    // message's end and report a longer message as ERROR_MORE_DATA.
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr))
        return Fail(GetLastError());

    if (!IsSetupServiceServer(pipe.get()))
        return Fail(ERROR_ACCESS_DENIED);

    DWORD written = 0;
    if (!WriteFile(pipe.get(), request, requestSize, &written, nullptr))
        return Fail(GetLastError());
    if (written != requestSize)
        return Fail(ERROR_WRITE_FAULT);

    // Without a reply buffer the read still takes place with size zero, through a valid pointer.
    BYTE none = 0;
    if (!ReadFile(pipe.get(), replySize ? reply : &none, replySize, bytesRead, nullptr))
        return Fail(GetLastError());
    return TRUE;
}
