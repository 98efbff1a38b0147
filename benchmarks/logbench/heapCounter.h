// Counts every heap allocation of the process: the allocator entry of ntdll, which
// HeapAlloc, LocalAlloc, malloc and operator new all end in, is redirected through a
// counter (hot-patch prologue). Allocations made by the system on the product's behalf
// are therefore counted too.
#pragma once
#include <windows.h>

// False when the allocator cannot be redirected (no hot-patch prologue).
bool InstallHeapCounter();
// Allocations and reallocations counted so far.
LONG HeapAllocationCount();
