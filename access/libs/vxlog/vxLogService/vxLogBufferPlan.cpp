#include "access/libs/vxlog/vxLogService/vxLogBufferPlan.h"
#include <cstring>

namespace {

// Read once: another process may change it at any time.
uint32_t Count(const void* mapping)
{
    uint32_t used;
    memcpy(&used, mapping, sizeof used);
    return used;
}

} // namespace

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

LogBufferAppend PlanLogBufferAppend(const void* mapping, size_t length, uint32_t capacity, size_t record)
{
    LogBufferAppend plan = {};
    if (!mapping || length < kLogBufferMappingSize || capacity == 0) {
        plan.direct = true;
        return plan;
    }
    if (capacity > kLogBufferTextSize)
        capacity = kLogBufferTextSize;
    uint32_t used = Count(mapping);
    plan.count = used;
    if (used >= kLogBufferTextSize) {
        // Not a count any process of ours leaves: the content cannot be trusted.
        plan.discard = true;
        used = 0;
    }
    if (record > capacity - 1) {
        // Can never fit: keep the order by writing what is buffered, then this record.
        plan.checkSize = true;
        if (used != 0 && used <= capacity)
            plan.flush = used;
        plan.direct = true;
        return plan;
    }
    plan.at = used;
    if (used + record > capacity - 1) {
        plan.checkSize = true;
        // A count above this process's capacity is another process's, whose larger
        // capacity it fits; it is left to that process while the record fits too.
        bool fitsTextArea = used + record + 1 <= kLogBufferTextSize;
        if (used != 0 && !(used > capacity && fitsTextArea)) {
            plan.flush = used;
            plan.at = 0;
        }
    }
    return plan;
}
