// A string stack built the way NSIS builds its own: GlobalAlloc'd records of the
// link and one character padded to the link's alignment (8 bytes in a 32-bit setup,
// 16 in a 64-bit one) followed by string size characters, newest on top.
#pragma once
#include "access/installer/client/pluginState.h"
#include <string>
#include <vector>

// What NSIS allocates before the text: sizeof of its own record, a link and a character.
constexpr size_t kNsisRecordHeader = 2 * sizeof(void*);

template <typename Char>
class NsisStack {
public:
    explicit NsisStack(int stringSize) : stringSize_(stringSize) {}
    ~NsisStack()
    {
        while (top_) {
            StackRecord* next = top_->next;
            GlobalFree(top_);
            top_ = next;
        }
    }
    NsisStack(const NsisStack&) = delete;
    NsisStack& operator=(const NsisStack&) = delete;

    // Pushes as NSIS does: the text cut to string size - 1 characters.
    void Push(const std::basic_string<Char>& text)
    {
        auto* record = static_cast<StackRecord*>(GlobalAlloc(GPTR, kNsisRecordHeader + stringSize_ * sizeof(Char)));
        Char* dest = Text(record);
        size_t n = text.size() < size_t(stringSize_ - 1) ? text.size() : size_t(stringSize_ - 1);
        text.copy(dest, n);
        dest[n] = 0;
        record->next = top_;
        top_ = record;
    }

    // The texts from the top down.
    std::vector<std::basic_string<Char>> Strings() const
    {
        std::vector<std::basic_string<Char>> out;
        for (StackRecord* r = top_; r; r = r->next)
            out.emplace_back(Text(r));
        return out;
    }

    StackRecord** TopAddress() { return &top_; }
    StackRecord* Top() const { return top_; }
    int StringSize() const { return stringSize_; }

    // The text follows the pointer-sized link, as in NSIS's own record.
    static Char* Text(StackRecord* record)
    {
        return reinterpret_cast<Char*>(reinterpret_cast<char*>(record) + sizeof(void*));
    }

private:
    int stringSize_;
    StackRecord* top_ = nullptr;
};

// Restores the plug-in globals that a test changes.
class PluginStateGuard {
public:
    PluginStateGuard() : saved_(g_plugin) {}
    ~PluginStateGuard() { g_plugin = saved_; }

private:
    PluginState saved_;
};
