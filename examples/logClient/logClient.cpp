// An ordinary process of the product writing to the shared client log: it starts the
// log, names its module, writes its lines and stops the log again. With a log service
// running, the lines go into the shared log buffer and reach the file from there.
//
//   logClient <text>...    writes each text as one line at level 3
#include <vxlog/vxLog.h>
#include <cstdio>

int main(int argc, char** argv)
{
    if (!VXLogInit()) {
        std::fprintf(stderr, "logClient: the log did not start\n");
        return 1;
    }
    VXLogSetModuleName("logClient");
    for (int i = 1; i < argc; ++i)
        VXLOG(VXLOG_INFO, "Example", "%s", argv[i]);
    VXLogUninit();
    return 0;
}
