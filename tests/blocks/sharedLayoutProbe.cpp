// A layout with one field of the type the build names (VX_FIELD_TYPE), four bytes at
// offset 4: the shared-layout checks must refuse every type whose width is not fixed.
#include <windows.h>
#include "gbx1/Win32/include/gbx/gbxSharedLayout.h"

struct Probe {
    DWORD head;
    VX_FIELD_TYPE field;
};
GBX_SHARED_LAYOUT(Probe, 8);
GBX_SHARED_FIELD(Probe, head, 0, 4);
GBX_SHARED_FIELD(Probe, field, 4, 4);
