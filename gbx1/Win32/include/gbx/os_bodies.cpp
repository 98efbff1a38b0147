/*
 * Fills the fixed record that an exception carries. The trail setters share one index check, and
 * text is stored through a bounded copy that is given the size of the target array. Construction
 * sets current_ to 0 and nothing here moves it, so index -1 writes to entry 0.
 */
#include "gbx1/Win32/include/gbx/os_bodies.h"
#include "gbx1/Win32/include/gbx/gbxText.h"
#include <string.h>

namespace {

// The cast turns other negative indexes into huge values, so one comparison refuses them too: -2
// becomes 4294967294, which is not below 5. *selected is written only on success.
bool SelectEntry(int index, DWORD current, DWORD* selected)
{
    DWORD chosen = index == -1 ? current : static_cast<DWORD>(index);
    if (chosen >= static_cast<DWORD>(kGbxTrailEntries))
        return false;
    *selected = chosen;
    return true;
}

} // namespace

gbxException::gbxException() : storedResult_(E_FAIL), current_(0)
{
    memset(trail_, 0, sizeof trail_);
    gbx::CopyBounded(name_, sizeof name_, "gbxException (more specific exception should be used)");
    gbx::CopyBounded(trail_[0].file, sizeof trail_[0].file, "<exception was never thrown>");
}

gbxException::~gbxException() = default;

HRESULT gbxException::resultCode() const { return E_FAIL; }

void gbxException::setLine(int line, int index)
{
    DWORD at;
    if (SelectEntry(index, current_, &at))
        trail_[at].line = line;
}

void gbxException::setFile(const char* file, int index)
{
    DWORD at;
    if (SelectEntry(index, current_, &at))
        gbx::CopyBounded(trail_[at].file, sizeof trail_[at].file, file);
}

void gbxException::setName(const char* name) { gbx::CopyBounded(name_, sizeof name_, name); }

void gbxException::setMessage(const char* message)
{
    DWORD at;
    if (SelectEntry(-1, current_, &at))
        gbx::CopyBounded(trail_[at].message, sizeof trail_[at].message, message);
}

gbxUnavailableResourceException::gbxUnavailableResourceException(const char* message)
{
    setName("gbxUnavailableResourceException");
    setMessage(message);
}
