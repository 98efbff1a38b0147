// An NSIS plug-in that records a stack record as a real setup program left it, for the
// plugin_stack seeds (fuzz/makeSeeds.sh). `dumpA` (ANSI installers) and `dumpW` (Unicode)
// pop the name of the seed file, then write the record below it, as it stays on the
// stack: the target's two leading bytes (its width; the exports' copy limit) and the
// record's text, all string size characters of it.
#include "access/installer/client/pluginState.h"
#include <windows.h>
#include <cstdio>
#include <string>

namespace {

template <typename Char>
void Dump(int stringSize, StackRecord** top, bool wide)
{
    if (!top || !*top || stringSize <= 0)
        return;
    StackRecord* record = *top;
    *top = record->next;
    std::string file;
    const Char* text = reinterpret_cast<const Char*>(record->text);
    for (int i = 0; i < stringSize && text[i]; ++i)
        file += static_cast<char>(text[i]);
    GlobalFree(record);
    if (!*top)
        return;
    FILE* f = fopen(file.c_str(), "wb");
    if (!f)
        return;
    fputc(wide ? 1 : 0, f);
    fputc(0, f);
    fwrite((*top)->text, sizeof(Char), static_cast<size_t>(stringSize), f);
    fclose(f);
}

} // namespace

extern "C" {

__declspec(dllexport) void __cdecl dumpA(HWND, int stringSize, char*, StackRecord** top, void*)
{
    Dump<char>(stringSize, top, false);
}

__declspec(dllexport) void __cdecl dumpW(HWND, int stringSize, wchar_t*, StackRecord** top, void*)
{
    Dump<wchar_t>(stringSize, top, true);
}

} // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
