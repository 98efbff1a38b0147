// Process-wide state of the plug-in: what the latest export call was given by NSIS,
// and the module handle of this DLL.
#pragma once
#include <windows.h>
#include <cstddef>

// One record of the NSIS string stack: the record below, then the text
// (string size characters of the stack's width). The link is pointer-sized: in the
// 64-bit plug-in interface (amd64-unicode) the text starts at offset 8, not 4.
struct StackRecord {
    StackRecord* next;
    char text[1];
};
static_assert(offsetof(StackRecord, text) == sizeof(void*), "the text follows the link");
// NSIS allocates a record as its link and one character, padded to the link's
// alignment, followed by string size characters: 8 bytes in a 32-bit setup, 16 in a
// 64-bit one.
constexpr SIZE_T kStackRecordHeader = sizeof(StackRecord);
static_assert(kStackRecordHeader == 2 * sizeof(void*), "the record header NSIS allocates");

struct PluginState {
    int stringSize;                 // written by every export; shared by both widths
    StackRecord** ansiStackTop;     // written by the ANSI exports
    void* ansiVariables;            // recorded only
    StackRecord** wideStackTop;     // written by the wide exports
    void* wideVariables;            // recorded only
    HINSTANCE ownModule;            // written on process attach; read by the fronts
};

extern PluginState g_plugin;
