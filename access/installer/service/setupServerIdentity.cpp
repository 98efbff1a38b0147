/*
 * Compares two process ids: that of the pipe's server end and that of the running service as the
 * service control manager reports it. A failed query or an id of zero on either side counts as a
 * mismatch.
 */
#include "access/installer/service/setupServerIdentity.h"
#include "access/installer/service/setupServiceCalls.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include <winsvc.h>

namespace {

// Service control manager handles must be closed with CloseServiceHandle, not CloseHandle.
struct CloseServiceFn {
    void operator()(SC_HANDLE h) const noexcept { ::CloseServiceHandle(h); }
};
using UniqueService = gbx::ScopedResource<gbx::NullIsInvalid<SC_HANDLE, CloseServiceFn>>;

} // namespace

bool QuerySetupServiceProcessId(DWORD* processId)
{
    *processId = 0;
    UniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return false;
    UniqueService service(OpenServiceW(manager.get(), SETUP_SERVICE_NAME, SERVICE_QUERY_STATUS));
    if (!service)
        return false;
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof(status), &needed))
        return false;
    // A service that is still starting or already stopping does not count as running, and the
    // caller's id stays 0.
    if (status.dwCurrentState != SERVICE_RUNNING || status.dwProcessId == 0)
        return false;
    *processId = status.dwProcessId;
    return true;
}

bool IsSetupServiceServer(HANDLE pipe)
{
    ULONG serverProcessId = 0;
    if (!GetNamedPipeServerProcessId(pipe, &serverProcessId) || serverProcessId == 0)
        return false;
    DWORD serviceProcessId = 0;
    // Called through the table, so a replacement installed there also decides this check.
    if (!g_setupServiceCalls.setupServiceProcessId(&serviceProcessId))
        return false;
    return serviceProcessId == serverProcessId;
}
