#include "access/libs/vxlog/vxLogService/vxLogBufferPlan.h"
#include <cstring>

uint32_t LogBufferCapacityFromKB(uint32_t kilobytes)
{
    uint32_t bytes = kilobytes * 1024u;
    if (bytes == 0)
        return 0;
    if (bytes <= kLogBufferMinimumCapacity)
        return kLogBufferMinimumCapacity;
    if (bytes <= kLogBufferTextSize)
        return bytes;
    return kLogBufferTextSize;
}
