// The NSIS string stack as a plug-in sees it: pop, bounded pop and push for the
// ANSI and the wide stack. Each width works on its own stack top in g_plugin; the
// string size recorded there is shared by both.
#pragma once
#include <windows.h>

// Records are allocated and freed as NSIS does its own, with GlobalAlloc and
// GlobalFree. Tests replace the calls to see sizes and flags and to make allocation fail.
struct PluginStackCalls {
    decltype(&::GlobalAlloc) globalAlloc = ::GlobalAlloc;
    decltype(&::GlobalFree) globalFree = ::GlobalFree;
};
extern PluginStackCalls g_pluginStackCalls;

// 1 when the stack top is unset or the stack is empty (destination untouched), else 0.
int StackPopA(char* destination);
int StackPopW(wchar_t* destination);

// As pop, copying at most limit - 1 characters and always terminating; limit 0 means
// the string size. A null destination discards the top string.
int StackPopBoundedA(char* destination, int limit);
int StackPopBoundedW(wchar_t* destination, int limit);

// Length of the top string in characters, read within the record (at most string size;
// up to its terminator when no string size is recorded); -1 when there is no top.
int StackTopLengthA();
int StackTopLengthW();

// Pushes at most string size - 1 characters of text. Nothing happens when the stack
// top is unset or the record cannot be allocated.
void StackPushA(const char* text);
void StackPushW(const wchar_t* text);
