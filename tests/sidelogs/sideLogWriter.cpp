// Writes numbered lines to one side log: sidelogs_writer <side log name> <writer id> <lines>.
#include "access/libs/vxlog/vxLogService/vxCustomLog.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 4 || !VXLogInit())
        return 2;
    VXCustomLog log(argv[1], false);
    int lines = atoi(argv[3]);
    for (int i = 0; i < lines; ++i)
        log.Write(__FILE__, __LINE__, "writer %s line %d of a side log shared by several processes", argv[2], i);
    VXLogUninit();
    return 0;
}
