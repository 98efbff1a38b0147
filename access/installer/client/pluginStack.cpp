#include "access/installer/client/pluginStack.h"
#include "gbx1/Win32/include/gbx/gbxText.h"
#include "access/installer/client/pluginState.h"
#include "access/installer/client/pluginStackRecord.h"
#include <cstddef>
#include <cstdint>

PluginStackCalls g_pluginStackCalls;

namespace {

// The record header is the link and one character padded to the link's alignment, as
// NSIS allocates its own records.
constexpr SIZE_T kRecordHeader = kStackRecordHeader;
constexpr UINT kRecordFlags = GPTR; // fixed, zero-filled (0x40)

template <typename Char>
Char* RecordText(StackRecord* record)
{
    return reinterpret_cast<Char*>(record->text);
}

// The string size bounds every copy out of a record; records are never larger.
int RecordCapacity()
{
    return g_plugin.stringSize > 0 ? g_plugin.stringSize : 0;
}

StackRecord* Unlink(StackRecord** top)
{
    if (!top || !*top)
        return nullptr;
    StackRecord* record = *top;
    *top = record->next;
    return record;
}

template <typename Char>
int PopBounded(StackRecord** top, Char* destination, int limit)
{
    StackRecord* record = Unlink(top);
    if (!record)
        return 1;
    if (destination)
        CopyRecordText(destination, limit, RecordText<Char>(record), g_plugin.stringSize);
    g_pluginStackCalls.globalFree(record);
    return 0;
}

template <typename Char>
int Pop(StackRecord** top, Char* destination)
{
    if (!top || !*top)
        return 1;
    // A record holds at most string size characters with its terminator; with no
    // string size recorded the text is copied up to its terminator.
    int capacity = RecordCapacity();
    return PopBounded(top, destination, capacity > 0 ? capacity : INT32_MAX);
}

template <typename Char>
int PopLimited(StackRecord** top, Char* destination, int limit)
{
    return PopBounded(top, destination, limit == 0 ? g_plugin.stringSize : limit);
}

template <typename Char>
int TopLength(StackRecord** top)
{
    if (!top || !*top)
        return -1;
    return RecordTextLength(RecordText<Char>(*top), g_plugin.stringSize);
}

template <typename Char>
void Push(StackRecord** top, const Char* text)
{
    if (!top)
        return;
    // A size that does not fit in 32 bits cannot be allocated; refusing it here keeps
    // the multiplication from wrapping into a small record.
    const uint64_t capacity = static_cast<uint64_t>(RecordCapacity());
    const uint64_t bytes = kRecordHeader + capacity * sizeof(Char);
    if (bytes > INT32_MAX)
        return;
    auto* record = static_cast<StackRecord*>(
        g_pluginStackCalls.globalAlloc(kRecordFlags, static_cast<SIZE_T>(bytes)));
    if (!record)
        return;
    // With a string size of 0 only the terminator is written, which the header's
    // padding holds.
    static const Char empty[1] = {};
    gbx::CopyBounded(RecordText<Char>(record), capacity > 0 ? static_cast<size_t>(capacity) : 1, text ? text : empty);
    record->next = *top;
    *top = record;
}

} // namespace

int StackPopA(char* destination) { return Pop(g_plugin.ansiStackTop, destination); }
int StackPopW(wchar_t* destination) { return Pop(g_plugin.wideStackTop, destination); }

int StackPopBoundedA(char* destination, int limit)
{
    return PopLimited(g_plugin.ansiStackTop, destination, limit);
}
int StackPopBoundedW(wchar_t* destination, int limit)
{
    return PopLimited(g_plugin.wideStackTop, destination, limit);
}

int StackTopLengthA() { return TopLength<char>(g_plugin.ansiStackTop); }
int StackTopLengthW() { return TopLength<wchar_t>(g_plugin.wideStackTop); }

void StackPushA(const char* text) { Push(g_plugin.ansiStackTop, text); }
void StackPushW(const wchar_t* text) { Push(g_plugin.wideStackTop, text); }
