// The exports through which a hosting executable offers the access service and its
// work queues. What they answer is set by accessHost.cpp.
#include "testdoubles/accessService/accessHostState.h"

AccessHostState g_host;

extern "C" __declspec(dllexport) void* WINAPI GetVXAccessService(REFIID iid)
{
    // Noted before the null check, so the call shows up even when null is answered.
    g_host.calls.push_back("GetVXAccessService\t" + GuidText(iid));
    if (!g_host.exportedService)
        return nullptr;
    // Stays null if the interface is refused; on success the caller owns the reference that
    // QueryInterface added.
    void* out = nullptr;
    g_host.exportedService->QueryInterface(iid, &out);
    return out;
}

static HRESULT WorkQueue(const char* name, const std::string& values, REFIID iid, void** last)
{
    char pointer[32];
    // Records whether the expected pointer arrived unchanged, by comparing addresses and not what
    // they point to.
    snprintf(pointer, sizeof pointer, "%s", last == g_host.expectedLast ? "last" : "other");
    g_host.calls.push_back(std::string(name) + "\t" + values + "\t" + GuidText(iid) + "\t" + pointer);
    // Written whatever the status is, so a call answered with 0x80070057 still leaves 0x5A5A
    // behind.
    if (last)
        *last = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5A5A));
    return g_host.workQueueStatus;
}

extern "C" __declspec(dllexport) HRESULT WINAPI ServiceCreateWorkQueue(DWORD first, REFIID iid, void** last)
{
    return WorkQueue("ServiceCreateWorkQueue", std::to_string(first), iid, last);
}

extern "C" __declspec(dllexport) HRESULT WINAPI ServiceCreateNoLogWorkQueue(DWORD first, REFIID iid, void** last)
{
    return WorkQueue("ServiceCreateNoLogWorkQueue", std::to_string(first), iid, last);
}

extern "C" __declspec(dllexport) HRESULT WINAPI ServiceCreateBoundedWorkQueue(DWORD first, DWORD second, REFIID iid, void** last)
{
    // First 9 and second 10 make two tab-separated fields in the line.
    return WorkQueue("ServiceCreateBoundedWorkQueue", std::to_string(first) + "\t" + std::to_string(second), iid,
                     last);
}
