#include "access/installer/service/setupPipeReply.h"
#include <cstring>

namespace {

// As the UTF-16 units it travels in.
constexpr char16_t kProbeAnswer[] = u"" SETUP_PROBE_ANSWER;

// Unit `index` of the reply (little-endian, as the machines this runs on), 0 past its end.
char16_t ReplyUnit(const unsigned char* reply, size_t size, size_t index)
{
    if (index >= size / 2)
        return 0;
    char16_t unit;
    memcpy(&unit, reply + 2 * index, sizeof unit);
    return unit;
}

} // namespace

bool IsSetupProbeAnswer(const void* reply, size_t size)
{
    if (!reply)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(reply);
    size_t n = 0;
    while (kProbeAnswer[n] && ReplyUnit(bytes, size, n) == kProbeAnswer[n])
        ++n;
    return ReplyUnit(bytes, size, n) == kProbeAnswer[n];
}
