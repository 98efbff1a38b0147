// The plug-in's view of the NSIS string stack, on stacks built as NSIS builds them.
#include "access/installer/client/pluginStack.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include "tests/plugin/nsisStack.h"
#include <gtest/gtest.h>

namespace {

// One set of stack operations per width, so every case runs on both stacks.
struct Ansi {
    using Char = char;
    static std::string S(const char* t) { return t; }
    static int Pop(Char* d) { return StackPopA(d); }
    static int PopBounded(Char* d, int limit) { return StackPopBoundedA(d, limit); }
    static void Push(const Char* t) { StackPushA(t); }
    // Returns a reference to the global pointer itself, so a test can assign to it and point the
    // plug-in at another stack, or at none.
    static StackRecord**& Top() { return g_plugin.ansiStackTop; }
    static StackRecord**& OtherTop() { return g_plugin.wideStackTop; }
};

struct Wide {
    using Char = wchar_t;
    // Widens char by char, which is right for the ASCII texts used here.
    static std::wstring S(const char* t) { return std::wstring(t, t + strlen(t)); }
    static int Pop(Char* d) { return StackPopW(d); }
    static int PopBounded(Char* d, int limit) { return StackPopBoundedW(d, limit); }
    static void Push(const Char* t) { StackPushW(t); }
    static StackRecord**& Top() { return g_plugin.wideStackTop; }
    static StackRecord**& OtherTop() { return g_plugin.ansiStackTop; }
};

// What the stack code asked of the heap.
struct HeapLog {
    // Sees only the calls made through g_pluginStackCalls. NsisStack calls GlobalAlloc and
    // GlobalFree directly, so building a test stack never shows up in these lists and the counts
    // belong to the code under test.
    static inline std::vector<std::pair<UINT, SIZE_T>> allocs;
    static inline std::vector<void*> frees;
    static inline bool failAlloc = false;

    static HGLOBAL WINAPI Alloc(UINT flags, SIZE_T bytes)
    {
        allocs.emplace_back(flags, bytes);
        // The request is recorded even when it is made to fail, so a test can tell a failed
        // allocation from one that was never tried.
        return failAlloc ? nullptr : GlobalAlloc(flags, bytes);
    }
    static HGLOBAL WINAPI Free(HGLOBAL memory)
    {
        // The memory is really released afterwards, so the recorded pointers may only be compared,
        // not followed.
        frees.push_back(memory);
        return GlobalFree(memory);
    }
};

template <typename W>
class StackTest : public ::testing::Test {
protected:
    using Char = typename W::Char;
    using String = std::basic_string<Char>;

    // The members are initialised before this body runs, so guard_ has saved g_plugin before it is
    // changed here.
    StackTest() : stack_(1024)
    {
        HeapLog::allocs.clear();
        HeapLog::frees.clear();
        HeapLog::failAlloc = false;
        g_plugin.stringSize = stack_.StringSize();
        W::Top() = stack_.TopAddress();
        // With no stack for the other width, an operation that used the wrong top would pop or
        // push nothing and the test would fail.
        W::OtherTop() = nullptr;
    }

    // Declared before stack_ and so destroyed after it: g_plugin points into stack_ during the
    // test and gets its old contents back once the stack is gone.
    PluginStateGuard guard_;
    gbx::SeamOverride<decltype(&::GlobalAlloc)> alloc_{g_pluginStackCalls.globalAlloc, &HeapLog::Alloc};
    gbx::SeamOverride<decltype(&::GlobalFree)> free_{g_pluginStackCalls.globalFree, &HeapLog::Free};
    // Its destructor frees whatever records are left, including those pushed by the plug-in, which
    // HeapLog takes from the real GlobalAlloc.
    NsisStack<Char> stack_;
};

using Widths = ::testing::Types<Ansi, Wide>;
TYPED_TEST_SUITE(StackTest, Widths);

TYPED_TEST(StackTest, PopOfUnsetTopOrEmptyStackReturnsOneAndLeavesDestination)
{
    using Char = typename TypeParam::Char;
    // The two ways of having nothing to pop: no stack address at all, and an address whose top
    // record is null.
    for (bool unset : {true, false}) {
        TypeParam::Top() = unset ? nullptr : this->stack_.TopAddress();
        Char buffer[8] = {'x', 'y', 0};
        EXPECT_EQ(TypeParam::Pop(buffer), 1);
        EXPECT_EQ(TypeParam::PopBounded(buffer, 8), 1);
        EXPECT_EQ(TypeParam::PopBounded(nullptr, 0), 1);
        EXPECT_EQ(buffer[0], Char('x'));
        EXPECT_EQ(buffer[1], Char('y'));
    }
    EXPECT_TRUE(HeapLog::frees.empty());
}

TYPED_TEST(StackTest, PopTakesTheTopRecordAndFreesIt)
{
    this->stack_.Push(TypeParam::S("below"));
    this->stack_.Push(TypeParam::S("C:\\pkgs\\demo.msi"));
    // Fetched before the pop, because afterwards the record is off the stack and freed; only its
    // address is compared.
    StackRecord* top = this->stack_.Top();

    // The plain pop takes no limit, so the buffer is as large as the stack's string size.
    typename TypeParam::Char buffer[1024] = {};
    ASSERT_EQ(TypeParam::Pop(buffer), 0);
    EXPECT_EQ(typename TestFixture::String(buffer), TypeParam::S("C:\\pkgs\\demo.msi"));
    EXPECT_EQ(this->stack_.Strings(), std::vector<typename TestFixture::String>{TypeParam::S("below")});
    EXPECT_EQ(HeapLog::frees, std::vector<void*>{top});
}

TYPED_TEST(StackTest, BoundedPopKeepsLimitMinusOneCharacters)
{
    using Char = typename TypeParam::Char;
    struct Case {
        size_t textLength;
        int limit;
        int stringSize;
        size_t expectedLength;
    };
    const Case cases[] = {
        {300, 260, 1024, 259}, // a long path into a MAX_PATH buffer
        {259, 260, 1024, 259},
        {5, 260, 1024, 5},
        {5, 1, 1024, 0},       // room for the terminator only
        {10, 0, 4, 3},         // 0 means the string size
    };
    for (const Case& c : cases) {
        g_plugin.stringSize = this->stack_.StringSize();
        this->stack_.Push(typename TestFixture::String(c.textLength, Char('a')));
        // Changed after the record was built, so only the pop sees it. In the last case a text of
        // 10 characters meets limit 0 and string size 4, which leaves 3 characters and the
        // terminator.
        g_plugin.stringSize = c.stringSize;

        // The filler is longer than any text used here and shows where writing stopped: with 259
        // characters kept, the terminator is at index 259 and index 260 must still be '#'.
        std::vector<Char> buffer(400, Char('#'));
        ASSERT_EQ(TypeParam::PopBounded(buffer.data(), c.limit), 0);
        EXPECT_EQ(typename TestFixture::String(buffer.data()).size(), c.expectedLength) << c.textLength << "/" << c.limit;
        // Nothing is written beyond the terminator.
        EXPECT_EQ(buffer[c.expectedLength + 1], Char('#'));
        EXPECT_TRUE(this->stack_.Strings().empty());
    }
    // The list is not cleared between cases, so this means one release per pop.
    EXPECT_EQ(HeapLog::frees.size(), std::size(cases));
}

TYPED_TEST(StackTest, BoundedPopOfARecordWithoutTerminatorReadsOnlyToTheRecordsEnd)
{
    using Char = typename TypeParam::Char;
    // A record of string size 8 that its text fills without a terminator, in a larger block
    // whose bytes after the record would show in the copy if it read on.
    const int stringSize = 8;
    auto* record = static_cast<StackRecord*>(GlobalAlloc(GPTR, 8 + 64 * sizeof(Char)));
    ASSERT_NE(record, nullptr);
    Char* text = NsisStack<Char>::Text(record);
    for (int i = 0; i < 63; ++i)
        text[i] = Char(i < stringSize ? 'a' : 'X');
    StackRecord* top = record;
    TypeParam::Top() = &top;
    g_plugin.stringSize = stringSize;

    std::vector<Char> buffer(300, Char('#'));
    ASSERT_EQ(TypeParam::PopBounded(buffer.data(), 260), 0);
    EXPECT_EQ(typename TestFixture::String(buffer.data()), typename TestFixture::String(stringSize, Char('a')));
    EXPECT_EQ(top, nullptr);
    EXPECT_EQ(HeapLog::frees, std::vector<void*>{record});
}

TYPED_TEST(StackTest, BoundedPopWithoutDestinationDiscardsTheTop)
{
    this->stack_.Push(TypeParam::S("keep"));
    this->stack_.Push(TypeParam::S("drop"));
    // The record is unlinked and freed although nothing is copied.
    EXPECT_EQ(TypeParam::PopBounded(nullptr, 0), 0);
    EXPECT_EQ(this->stack_.Strings(), std::vector<typename TestFixture::String>{TypeParam::S("keep")});
    EXPECT_EQ(HeapLog::frees.size(), 1u);
}

TYPED_TEST(StackTest, PushAllocatesAnNsisRecordAboveTheOldTop)
{
    using Char = typename TypeParam::Char;
    this->stack_.Push(TypeParam::S("below"));
    g_plugin.stringSize = 8;
    TypeParam::Push(TypeParam::S("0123456789").c_str());

    ASSERT_EQ(HeapLog::allocs.size(), 1u);
    EXPECT_EQ(HeapLog::allocs[0].first, 0x40u);
    EXPECT_EQ(HeapLog::allocs[0].second, kNsisRecordHeader + 8 * sizeof(Char));
    EXPECT_EQ(this->stack_.Strings(),
              (std::vector<typename TestFixture::String>{TypeParam::S("0123456"), TypeParam::S("below")}));
}

TYPED_TEST(StackTest, PushOfEmptyTextAndOfAbsentText)
{
    TypeParam::Push(TypeParam::S("").c_str());
    // A null text is not skipped: it still pushes a record, so whoever pops later finds the number
    // of strings it expects.
    TypeParam::Push(nullptr);
    EXPECT_EQ(this->stack_.Strings(),
              (std::vector<typename TestFixture::String>{TypeParam::S(""), TypeParam::S("")}));
}

TYPED_TEST(StackTest, PushDoesNothingWithoutTopOrMemory)
{
    TypeParam::Top() = nullptr;
    TypeParam::Push(TypeParam::S("lost").c_str());
    // The missing top has to be noticed before memory is requested, as a record that cannot be
    // linked would be lost.
    EXPECT_TRUE(HeapLog::allocs.empty());

    TypeParam::Top() = this->stack_.TopAddress();
    this->stack_.Push(TypeParam::S("below"));
    HeapLog::failAlloc = true;
    TypeParam::Push(TypeParam::S("lost").c_str());
    // The request was made and failed. The old top must then be left as it was, which the next
    // check confirms.
    EXPECT_EQ(HeapLog::allocs.size(), 1u);
    EXPECT_EQ(this->stack_.Strings(), std::vector<typename TestFixture::String>{TypeParam::S("below")});
}

TYPED_TEST(StackTest, PushWithAnUnusableStringSizeStaysInsideItsRecord)
{
    // 0 (and below): a record of the header only, holding just the terminator.
    for (int size : {0, -5}) {
        HeapLog::allocs.clear();
        g_plugin.stringSize = size;
        TypeParam::Push(TypeParam::S("text").c_str());
        ASSERT_EQ(HeapLog::allocs.size(), 1u);
        EXPECT_EQ(HeapLog::allocs[0].second, kNsisRecordHeader);
        EXPECT_EQ(this->stack_.Strings().front(), TypeParam::S(""));
    }
    // A size whose record does not fit in 32 bits is never allocated.
    HeapLog::allocs.clear();
    g_plugin.stringSize = 0x7FFFFFFF;
    TypeParam::Push(TypeParam::S("text").c_str());
    EXPECT_TRUE(HeapLog::allocs.empty());
}

TYPED_TEST(StackTest, EachWidthUsesItsOwnTop)
{
    // A char stack serves for both widths, since it is never read as text: only its top pointer is
    // looked at, and it must stay null.
    NsisStack<char> other(1024);
    TypeParam::OtherTop() = other.TopAddress();
    TypeParam::Push(TypeParam::S("mine").c_str());
    EXPECT_EQ(this->stack_.Strings().size(), 1u);
    EXPECT_EQ(other.Top(), nullptr);
}

} // namespace
