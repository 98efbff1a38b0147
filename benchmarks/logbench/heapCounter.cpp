#include "heapCounter.h"

namespace {

typedef PVOID(WINAPI* AllocateFn)(HANDLE heap, ULONG flags, SIZE_T size);
typedef PVOID(WINAPI* ReAllocateFn)(HANDLE heap, ULONG flags, PVOID block, SIZE_T size);

volatile LONG g_count;
AllocateFn g_allocate;
ReAllocateFn g_reallocate;

PVOID WINAPI CountingAllocate(HANDLE heap, ULONG flags, SIZE_T size)
{
    InterlockedIncrement(&g_count);
    return g_allocate(heap, flags, size);
}

PVOID WINAPI CountingReAllocate(HANDLE heap, ULONG flags, PVOID block, SIZE_T size)
{
    InterlockedIncrement(&g_count);
    return g_reallocate(heap, flags, block, size);
}

#ifdef _WIN64
// "lea rsp, [rsp+0]" (eight bytes that do nothing) at the entry: one aligned eight-byte
// store puts a near jump to the hook in its place. The original stays callable eight
// bytes after its entry. The hook must lie within 2 GB of the entry.
constexpr size_t kOriginalOffset = 8;

void* HotPatch(void* target, void* hook)
{
    static const BYTE kEntry[8] = {0x48, 0x8D, 0xA4, 0x24, 0x00, 0x00, 0x00, 0x00};
    BYTE* p = static_cast<BYTE*>(target);
    if (!p || reinterpret_cast<UINT_PTR>(p) % 8 != 0 || memcmp(p, kEntry, sizeof kEntry) != 0)
        return nullptr;
    INT_PTR distance = reinterpret_cast<INT_PTR>(hook) - reinterpret_cast<INT_PTR>(p + 5);
    if (distance != static_cast<LONG>(distance))
        return nullptr;
    BYTE jump[8] = {0xE9, 0, 0, 0, 0, 0x90, 0x90, 0x90};
    LONG rel = static_cast<LONG>(distance);
    memcpy(jump + 1, &rel, 4);
    LONG64 entry = 0;
    memcpy(&entry, jump, sizeof entry);
    DWORD old = 0;
    if (!VirtualProtect(p, 8, PAGE_EXECUTE_READWRITE, &old))
        return nullptr;
    InterlockedExchange64(reinterpret_cast<volatile LONG64*>(p), entry);
    VirtualProtect(p, 8, old, &old);
    FlushInstructionCache(GetCurrentProcess(), p, 8);
    return p + kOriginalOffset;
}
#else
// "mov edi, edi" at the entry and five bytes of padding before it: a long jump goes
// into the padding, a short jump back to it replaces the entry. The original stays
// callable two bytes after its entry.
constexpr size_t kOriginalOffset = 2;

void* HotPatch(void* target, void* hook)
{
    BYTE* p = static_cast<BYTE*>(target);
    if (!p || p[0] != 0x8B || p[1] != 0xFF)
        return nullptr;
    for (int i = 1; i <= 5; ++i)
        if (p[-i] != 0x90 && p[-i] != 0xCC)
            return nullptr;
    DWORD old = 0;
    if (!VirtualProtect(p - 5, 7, PAGE_EXECUTE_READWRITE, &old))
        return nullptr;
    p[-5] = 0xE9;
    LONG rel = static_cast<LONG>(reinterpret_cast<INT_PTR>(hook) - reinterpret_cast<INT_PTR>(p));
    memcpy(p - 4, &rel, 4);
    *reinterpret_cast<volatile WORD*>(p) = 0xF9EB;   // jmp $-5
    VirtualProtect(p - 5, 7, old, &old);
    FlushInstructionCache(GetCurrentProcess(), p - 5, 7);
    return p + kOriginalOffset;
}
#endif

} // namespace

bool InstallHeapCounter()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll)
        return false;
    void* allocate = reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlAllocateHeap"));
    void* reallocate = reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlReAllocateHeap"));
    // Set before patching: the hook may run as soon as the jump is in place.
    g_allocate = reinterpret_cast<AllocateFn>(static_cast<BYTE*>(allocate) + kOriginalOffset);
    g_reallocate = reinterpret_cast<ReAllocateFn>(static_cast<BYTE*>(reallocate) + kOriginalOffset);
    if (!HotPatch(allocate, reinterpret_cast<void*>(&CountingAllocate)))
        return false;
    HotPatch(reallocate, reinterpret_cast<void*>(&CountingReAllocate));
    return true;
}

LONG HeapAllocationCount()
{
    return InterlockedCompareExchange(&g_count, 0, 0);
}
