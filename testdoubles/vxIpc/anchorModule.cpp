// An empty module: a test loads a copy of it from a folder it controls and hands its
// handle to the client as the program's own module.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
