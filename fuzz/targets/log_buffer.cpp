// The shared log buffer, which every authenticated user's processes may write. Its count
// decides where this process writes only after it was checked: a record and its
// terminator always lie within the text area, a flush writes only text the count covers,
// a count no process of ours leaves drops the content, and records reach the file in the
// order they were appended.
//
// Input: the capacity (two bytes: with the high bit clear a "LogBufferSizeInKB" value,
// else the capacity itself), the number of steps, two bytes per step (the top two bits: an
// append of a record of the low 14 bits' length, a flush, another process's count from the
// next four bytes of the mapping's text, an append of a record as long as the room left),
// then the mapping as another process left it: the count and the text.
#include "access/libs/vxlog/vxLogService/vxLogBufferPlan.h"
#include "fuzz/support/fuzzSupport.h"
#include <memory>
#include <vector>

namespace {

struct Mapping {
    std::unique_ptr<uint8_t[]> bytes{new uint8_t[kLogBufferMappingSize]};
    uint32_t Used() const
    {
        uint32_t used;
        memcpy(&used, bytes.get(), 4);
        return used;
    }
    void SetUsed(uint32_t used) { memcpy(bytes.get(), &used, 4); }
    char* Text() { return reinterpret_cast<char*>(bytes.get() + 4); }
    void Empty() { memset(bytes.get(), 0, kLogBufferMappingSize); }
};

// The log file: how much the process wrote into it.
struct File {
    uint64_t length = 0;
    void Write(const char* data, size_t size) { length += size; }
};

// Flushes as FlushLogBuffer does, once the count was read.
void Flush(Mapping& m, File& file, uint32_t capacity)
{
    uint32_t before = m.Used();
    uint32_t n = LogBufferFlushLength(m.bytes.get(), kLogBufferMappingSize, capacity);
    uint32_t bound = capacity < kLogBufferTextSize ? capacity : kLogBufferTextSize;
    FUZZ_RULE(n == 0 || (n == before && n <= bound && n < kLogBufferTextSize), "a flush of %u bytes, count %u, capacity %u",
              n, before, capacity);
    if (n == 0)
        return;
    m.Text()[n] = 0;
    file.Write(m.Text(), n);
    m.Empty();
}

// Appends as AppendLogRecord does, once the plan is made.
void Append(Mapping& m, File& file, uint32_t capacity, const std::string& record)
{
    uint32_t before = m.Used();
    LogBufferAppend plan = PlanLogBufferAppend(m.bytes.get(), kLogBufferMappingSize, capacity, record.size());
    const bool trusted = before < kLogBufferTextSize;
    // The growth of the buffer while this process waited is measured from this count.
    FUZZ_RULE(plan.count == before, "count %u read as %u", before, plan.count);
    FUZZ_RULE(plan.discard == !trusted, "count %u, discarded: %d", before, plan.discard);
    FUZZ_RULE(plan.direct == (record.size() > capacity - 1), "a record of %zu, capacity %u, direct: %d", record.size(),
              capacity, plan.direct);
    FUZZ_RULE(plan.flush == 0 || (trusted && plan.flush == before && plan.checkSize),
              "a flush of %u before the record, count %u", plan.flush, before);
    if (plan.discard)
        m.Empty();
    if (plan.flush) {
        m.Text()[plan.flush] = 0;
        file.Write(m.Text(), plan.flush);
        m.Empty();
    }
    if (plan.direct) {
        FUZZ_RULE(plan.checkSize, "a record goes into the file unchecked");
        file.Write(record.data(), record.size());
        return;
    }
    uint32_t used = plan.flush || plan.discard ? 0 : before;
    FUZZ_RULE(plan.at == used, "stored at %u, the count is %u", plan.at, used);
    // The record and its terminator lie in the text area, and within this process's
    // capacity unless the count is another, larger process's.
    uint64_t end = static_cast<uint64_t>(plan.at) + record.size() + 1;
    FUZZ_RULE(end <= kLogBufferTextSize, "a record of %zu at %u leaves the text area", record.size(), plan.at);
    FUZZ_RULE(end <= capacity || plan.at > capacity, "a record of %zu at %u passes the capacity %u", record.size(), plan.at,
              capacity);
    FUZZ_RULE(plan.checkSize || end <= capacity, "a full buffer is not checked");
    memcpy(m.Text() + plan.at, record.data(), record.size());
    m.Text()[plan.at + record.size()] = 0;
    m.SetUsed(plan.at + static_cast<uint32_t>(record.size()));
    // The record comes last.
    FUZZ_RULE(m.Used() >= record.size() && memcmp(m.Text() + m.Used() - record.size(), record.data(), record.size()) == 0,
              "the record is not the last one held");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzBytes in(data, size);
    uint16_t capacityValue = in.Word();
    uint32_t capacity = capacityValue & 0x8000 ? capacityValue & 0x7FFF : LogBufferCapacityFromKB(capacityValue);
    if (capacity > kLogBufferTextSize)
        capacity = kLogBufferTextSize;
    // With a capacity of 0 every record goes straight into the file; the buffer is unread.
    if (capacity == 0)
        return 0;
    uint8_t steps = in.Byte();
    std::vector<uint16_t> plan;
    for (uint8_t i = 0; i < steps && i < 64; ++i)
        plan.push_back(in.Word());
    Mapping m;
    m.Empty();
    std::string image = in.Take(kLogBufferMappingSize);
    memcpy(m.bytes.get(), image.data(), image.size());

    File file;
    uint32_t serial = 0;
    static std::string r(kLogBufferTextSize * 2, '\0');
    auto record = [&serial](size_t length) -> const std::string& {
        // Each record is told apart by its bytes.
        r.assign(length, static_cast<char>('a' + serial % 26));
        if (length >= 4)
            memcpy(&r[0], &serial, 4);
        ++serial;
        return r;
    };
    if (plan.empty()) {
        // What a process does with a buffer it finds: a flush, then lines of the usual size.
        Flush(m, file, capacity);
        for (size_t length : {120u, 4000u, 16u})
            Append(m, file, capacity, record(length));
        return 0;
    }
    for (uint16_t step : plan) {
        uint16_t length = step & 0x3FFF;
        switch (step >> 14) {
        case 0:
            if (length)
                Append(m, file, capacity, record(length));
            break;
        case 1:
            Flush(m, file, capacity);
            break;
        case 2: {
            uint32_t count;
            memcpy(&count, m.Text() + (length % (kLogBufferTextSize - 4)), 4);
            m.SetUsed(count);
            break;
        }
        default: {
            uint32_t used = m.Used() < kLogBufferTextSize ? m.Used() : 0;
            size_t room = capacity > used + 1 ? capacity - used - 1 : 1;
            Append(m, file, capacity, record(room + (length & 3) - 1 > 0 ? room + (length & 3) - 1 : 1));
            break;
        }
        }
    }
    return 0;
}
