#include "gbx1/Win32/include/gbx/gbxTextConversion.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The expected lists spell code points above 0xFFFF as two surrogates, which matches only where
// wchar_t has 16 bits.
static_assert(sizeof(wchar_t) == 2, "the product's wide text is UTF-16");

// Goes by length() and not by the terminator, so a zero unit inside the text would show up in the
// list.
std::vector<unsigned> Units(const gbx::WideText& text)
{
    std::vector<unsigned> units;
    for (size_t i = 0; i < text.length(); ++i)
        units.push_back(static_cast<unsigned short>(text.c_str()[i]));
    return units;
}

struct Utf8Case {
    const char* name;
    const char* input;
    std::vector<unsigned> units;
};

// Example: F0 9F 98 80 encodes 0x1F600; less 0x10000 that is 0xF600, whose upper ten bits 0x3D
// give 0xD83D and lower ten bits 0x200 give 0xDE00. A complete sequence beyond 0x10FFFF becomes
// one 0xFFFD and decoding goes on, while malformed or overlong input stops it. Literals are split
// where the next letter is a hex digit, which the \x escape would otherwise swallow.
const Utf8Case kUtf8Cases[] = {
    {"Empty", "", {}},
    {"Ascii", "Setup.msi", {'S', 'e', 't', 'u', 'p', '.', 'm', 's', 'i'}},
    {"TwoByte", "\xC3\xA9", {0xE9}},
    {"SmallestTwoByte", "\xC2\x80", {0x80}},
    {"ThreeByte", "\xE2\x82\xAC", {0x20AC}},
    {"LargestThreeByte", "\xEF\xBF\xBF", {0xFFFF}},
    {"FourByteBecomesSurrogatePair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
    {"SmallestFourByte", "\xF0\x90\x80\x80", {0xD800, 0xDC00}},
    {"LargestCodePoint", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
    {"AboveCodeSpaceIsReplaced", "\xF4\x90\x80\x80", {0xFFFD}},
    {"FiveByteIsReplaced", "x\xF8\x88\x80\x80\x80y", {'x', 0xFFFD, 'y'}},
    {"SixByteIsReplaced", "\xFC\x84\x80\x80\x80\x80z", {0xFFFD, 'z'}},
    {"MixedText", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", {'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 'z'}},
    // Malformed input ends the text; what came before is kept.
    {"LeadWithoutContinuation", "\x41\xC3\x28\x42", {'A'}},
    {"LoneContinuation", "ab\x80" "cd", {'a', 'b'}},
    {"LastContinuationByte", "\xBF", {}},
    {"ByteFE", "a\xFE" "b", {'a'}},
    {"ByteFF", "a\xFF" "b", {'a'}},
    {"TruncatedAtEnd", "ab\xE2\x82", {'a', 'b'}},
    {"TruncatedFourByte", "\xF0\x9F\x98", {}},
    {"OverlongTwoByteNul", "a\xC0\x80" "b", {'a'}},
    {"OverlongTwoByte", "a\xC1\xBF" "b", {'a'}},
    {"OverlongThreeByte", "a\xE0\x9F\xBF" "b", {'a'}},
    {"OverlongFourByte", "a\xF0\x8F\xBF\xBF" "b", {'a'}},
    {"OverlongFiveByte", "a\xF8\x87\xBF\xBF\xBF" "b", {'a'}},
    {"OverlongSixByte", "a\xFC\x83\xBF\xBF\xBF\xBF" "b", {'a'}},
};

class Utf8Decoding : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, Units)
{
    const Utf8Case& c = GetParam();
    gbx::WideText text = gbx::Utf8ToWide(c.input);
    EXPECT_EQ(c.units, Units(text));
    // Terminated right after the last unit.
    EXPECT_EQ(0u, static_cast<unsigned>(text.c_str()[text.length()]));
}

// The names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Sequences, Utf8Decoding, ::testing::ValuesIn(kUtf8Cases),
                         [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

TEST(TextConversion, AbsentTextsGiveEmptyTexts)
{
    EXPECT_EQ(0u, gbx::Utf8ToWide(nullptr).length());
    EXPECT_EQ(L'\0', gbx::Utf8ToWide(nullptr).c_str()[0]);
    EXPECT_EQ(0u, gbx::WideToNarrow(nullptr).length());
    EXPECT_STREQ("", gbx::WideToNarrow(nullptr).c_str());
    EXPECT_EQ(0u, gbx::NarrowToWide(nullptr).length());
}

// The process starts in the "C" locale, as a setup program's plug-in finds it.
TEST(TextConversion, LocaleConversionsRoundTrip)
{
    gbx::NarrowText narrow = gbx::WideToNarrow(L"C:\\Setup\\pkg.msi");
    EXPECT_STREQ("C:\\Setup\\pkg.msi", narrow.c_str());
    EXPECT_EQ(16u, narrow.length());

    gbx::WideText wide = gbx::NarrowToWide("C:\\Setup\\pkg.msi");
    EXPECT_STREQ(L"C:\\Setup\\pkg.msi", wide.c_str());
    EXPECT_EQ(16u, wide.length());

    EXPECT_EQ(0u, gbx::WideToNarrow(L"").length());
    EXPECT_EQ(0u, gbx::NarrowToWide("").length());
}

TEST(TextConversion, UnconvertibleWideTextGivesEmptyText)
{
    // No 8-bit code page of the "C" locale holds a Han character.
    gbx::NarrowText narrow = gbx::WideToNarrow(L"pkg\x4E2D.msi");
    EXPECT_STREQ("", narrow.c_str());
    EXPECT_EQ(0u, narrow.length());
}

TEST(TextConversion, FollowsTheCurrentLocale)
{
    // With a null locale setlocale only queries. The text it returns may be overwritten by the
    // next call, so it is copied before the switch.
    const char* previous = setlocale(LC_CTYPE, nullptr);
    std::string saved = previous ? previous : "C";
    ASSERT_NE(nullptr, setlocale(LC_CTYPE, ".1252"));

    // Code page 1252 holds the euro sign as the single byte 0x80, unlike its UTF-16 unit 0x20AC,
    // so a plain narrowing of units would fail here.
    gbx::NarrowText narrow = gbx::WideToNarrow(L"\x00E9t\x20AC");
    EXPECT_STREQ("\xE9t\x80", narrow.c_str());
    gbx::WideText wide = gbx::NarrowToWide("\xE9t\x80");
    EXPECT_STREQ(L"\x00E9t\x20AC", wide.c_str());

    setlocale(LC_CTYPE, saved.c_str());
}

// The ANSI code page conversions take Windows's own reading of a narrow text, whatever
// the C runtime's locale: in code page 1252 the bytes 0x80 to 0x9F are letters too. A
// text shown in a log line gets the code page's replacement for what it lacks.
TEST(TextConversion, AnsiConversionsAreExactOrEmpty)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "the cases are those of code page 1252, the ANSI code page is " << GetACP();
    struct Case {
        const wchar_t* wide;
        const char* ansi;    // null: cannot be carried
        const char* shown;   // as a log line shows it
    } cases[] = {
        {L"C:\\\x0152uvres \x2013 \x20AC\\a.exe", "C:\\\x8Cuvres \x96 \x80\\a.exe", "C:\\\x8Cuvres \x96 \x80\\a.exe"},
        {L"C:\\T\x00EBmp \x00FC", "C:\\T\xEBmp \xFC", "C:\\T\xEBmp \xFC"},
        {L"C:\\\x0422\x0435\x043C\x043F", nullptr, "C:\\????"},   // would read back as "????"
        {L"C:\\\x0100", nullptr, "C:\\A"},                        // no best-fit "A" for a path
        {L"x\xD800", nullptr, "x?"},                                // a lone surrogate
        {L"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.wide)));
        gbx::NarrowText narrow = gbx::WideToAnsi(c.wide);
        EXPECT_STREQ(c.ansi ? c.ansi : "", narrow.c_str());
        char buffer[64];
        memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(gbx::WideToAnsi(c.wide, buffer, sizeof buffer), c.ansi != nullptr);
        EXPECT_STREQ(c.ansi ? c.ansi : "", buffer);
        EXPECT_STREQ(c.shown, gbx::WideToAnsiShown(c.wide).c_str());
        if (c.ansi) {
            EXPECT_STREQ(c.wide, gbx::AnsiToWide(c.ansi).c_str());
        }
    }
    // A buffer too small for the whole text holds nothing.
    char small[4];
    EXPECT_FALSE(gbx::WideToAnsi(L"C:\\abc", small, sizeof small));
    EXPECT_STREQ("", small);
    EXPECT_TRUE(gbx::WideToAnsi(L"C:\\", small, sizeof small));
    EXPECT_STREQ("", gbx::WideToAnsi(nullptr).c_str());
    EXPECT_STREQ(L"", gbx::AnsiToWide(nullptr).c_str());
    EXPECT_STREQ("", gbx::WideToAnsiShown(nullptr).c_str());
}

} // namespace
