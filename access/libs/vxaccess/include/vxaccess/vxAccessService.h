// Reaching the access service: finding its main interface, creating named plug-ins
// through it (or through the legacy IPC factory when it says so), cutting an object off
// its remote clients, and forwarding work-queue requests to the hosting executable.
// Callers must be inside a COM apartment.
#pragma once
#include <windows.h>
#include <unknwn.h>

// The executable's "GetVXAccessService" export first, then the factory in the running
// object table. 0 when *out was stored, otherwise the failing status.
HRESULT GetVXAccessService(REFIID iid, DWORD value, void** out);

// 0 on success; GetVXAccessService's status unchanged when the access service is not
// reachable; a reduced status (see ReduceAccessStatus) for every later failure.
HRESULT ServiceCreatePlugin(const char* pluginName, REFIID iid, DWORD value, void** out);

// Statuses of facility 1 become their low 16 bits; others stay whole.
HRESULT ReduceAccessStatus(HRESULT status);

// Cuts the object off its remote clients: 0, E_POINTER for a null object, otherwise the
// failing status (logged).
HRESULT DisconnectServiceObject(IUnknown* object);

// Forwarded to the executable's export of the same name with IID_IServiceWorkQueue
// before the last argument: the export's result; E_NOTIMPL when the executable has no
// such export.
HRESULT ServiceCreateWorkQueue(DWORD first, void** last);
HRESULT ServiceCreateNoLogWorkQueue(DWORD first, void** last);
HRESULT ServiceCreateBoundedWorkQueue(DWORD first, DWORD second, void** last);
