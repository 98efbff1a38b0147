// The one place that throws the framework's exceptions; everything else about them is
// plain record keeping (os_bodies.cpp), which needs no unwind tables.
#include "gbx1/Win32/include/gbx/os_bodies.h"

void gbxThrow(gbxUnavailableResourceException& exception, int line, const char* file)
{
    exception.setLine(line, -1);
    exception.setFile(file, -1);
    throw gbxUnavailableResourceException(exception);
}
