// The shared log buffer's count, read as another user's input: any authenticated user's
// process can write the mapping, so the count decides where this process writes only
// after it has been checked against the text area and this process's capacity. The
// mapping's bytes in, a plan out, no system call, so that it builds and is fuzzed
// natively as well.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// The mapping: a 4-byte count of text bytes held, then the text area.
constexpr uint32_t kLogBufferMappingSize = 16388;
constexpr uint32_t kLogBufferTextSize = 16384;
constexpr uint32_t kLogBufferDefaultCapacity = 16384;
constexpr uint32_t kLogBufferMinimumCapacity = 4096;

// The capacity that a "LogBufferSizeInKB" value gives: 0 (no buffer), or 4096 to 16384.
uint32_t LogBufferCapacityFromKB(uint32_t kilobytes);

// How one record of `record` bytes is appended by a process of `capacity` (1 to 16384).
struct LogBufferAppend {
    uint32_t count;   // the count as it was read
    bool discard;     // the count is none that a process of ours leaves: empty the mapping first
    bool checkSize;   // check the log file's size (and rotate it) first
    uint32_t flush;   // then write text[0, flush) to the file and empty the mapping (0: nothing)
    bool direct;      // then write the record straight into the file
    uint32_t at;      // or else store it at text[at], its terminator after it
};
inline LogBufferAppend PlanLogBufferAppend(const void* mapping, size_t length, uint32_t capacity, size_t record)
{
    LogBufferAppend plan = {};
    if (!mapping || length < kLogBufferMappingSize || capacity == 0) {
        plan.direct = true;
        return plan;
    }
    if (capacity > kLogBufferTextSize)
        capacity = kLogBufferTextSize;
    uint32_t used;
    memcpy(&used, mapping, sizeof used);   // read once: another process may change it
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

// How many text bytes a flush writes: the count when this process may write it out, else 0.
inline uint32_t LogBufferFlushLength(const void* mapping, size_t length, uint32_t capacity)
{
    if (!mapping || length < kLogBufferMappingSize)
        return 0;
    uint32_t used;
    memcpy(&used, mapping, sizeof used);   // read once: another process may change it
    if (capacity > kLogBufferTextSize)
        capacity = kLogBufferTextSize;
    return used == 0 || used > capacity || used >= kLogBufferTextSize ? 0 : used;
}
