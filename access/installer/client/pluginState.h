// Process-wide state of the plug-in: what the latest export call was given by NSIS,
// and the module handle of this DLL.
#pragma once
#include <windows.h>

// One record of the NSIS string stack: the record below, then the text
// (string size characters of the stack's width).
struct StackRecord {
    StackRecord* next;
    char text[1];
};

struct PluginState {
    int stringSize;                 // written by every export; shared by both widths
    StackRecord** ansiStackTop;     // written by the ANSI exports
    void* ansiVariables;            // recorded only
    StackRecord** wideStackTop;     // written by the wide exports
    void* wideVariables;            // recorded only
    HINSTANCE ownModule;            // written on process attach; read by the fronts
};

extern PluginState g_plugin;
