#include "gbx1/Win32/include/gbx/gbxTextConversion.h"

#include <windows.h>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace gbx {

namespace {

// The C runtime's conversions in the current locale (wcstombs, mbstowcs): measured
// first, then converted into a buffer of exactly that length.
template <typename To, typename From>
OwnedText<To> InLocale(const From* text, size_t (*convert)(To*, const From*, size_t))
{
    if (!text)
        return OwnedText<To>();
    size_t length = convert(nullptr, text, 0);
    if (length == static_cast<size_t>(-1))
        return OwnedText<To>();
    To* buffer = new (std::nothrow) To[length + 1];
    if (!buffer)
        return OwnedText<To>();
    if (convert(buffer, text, length + 1) != length) {
        delete[] buffer;
        return OwnedText<To>();
    }
    buffer[length] = 0;
    return OwnedText<To>(kAdoptBuffer, buffer, length);
}

} // namespace

NarrowText WideToNarrow(const wchar_t* text)
{
    return InLocale<char, wchar_t>(text, wcstombs);
}

WideText NarrowToWide(const char* text)
{
    return InLocale<wchar_t, char>(text, mbstowcs);
}

namespace {

// WideCharToMultiByte in the ANSI code page, refusing every character it would replace
// or approximate: "?" or a best-fit letter would name another path. The UTF-8 and UTF-7
// code pages take neither the best-fit flag nor the default-character check; they
// refuse only what UTF-16 cannot encode (an unpaired surrogate).
int WideToAnsiUnits(const wchar_t* text, char* buffer, int size)
{
    const UINT codePage = ::GetACP();
    if (codePage == CP_UTF8 || codePage == CP_UTF7)
        return ::WideCharToMultiByte(codePage, codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0, text, -1, buffer, size,
                                     nullptr, nullptr);
    BOOL replaced = FALSE;
    int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, buffer, size, nullptr, &replaced);
    return replaced ? 0 : n;
}

// The Win32 conversions, measured first and then converted into a buffer of exactly that
// many units: `convert(text, buffer, units)` returns the units written, terminator
// included, or 0.
template <typename To, typename From, typename Convert>
OwnedText<To> Converted(const From* text, Convert convert)
{
    if (!text)
        return OwnedText<To>();
    int n = convert(text, nullptr, 0);
    To* buffer = n > 0 ? new (std::nothrow) To[n] : nullptr;
    if (!buffer || convert(text, buffer, n) != n) {
        delete[] buffer;
        return OwnedText<To>();
    }
    return OwnedText<To>(kAdoptBuffer, buffer, static_cast<size_t>(n - 1));
}

} // namespace

NarrowText WideToAnsi(const wchar_t* text)
{
    return Converted<char>(text, WideToAnsiUnits);
}

bool WideToAnsi(const wchar_t* text, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return false;
    buffer[0] = 0;
    const int units = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    if (!text || WideToAnsiUnits(text, buffer, units) <= 0) {
        buffer[0] = 0;
        return false;
    }
    return true;
}

NarrowText WideToAnsiShown(const wchar_t* text)
{
    return Converted<char>(text, [](const wchar_t* wide, char* buffer, int units) {
        return ::WideCharToMultiByte(CP_ACP, 0, wide, -1, buffer, units, nullptr, nullptr);
    });
}

NarrowText WideToUtf8(const wchar_t* text)
{
    return Converted<char>(text, [](const wchar_t* wide, char* buffer, int units) {
        return ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, buffer, units, nullptr, nullptr);
    });
}

WideText AnsiToWide(const char* text)
{
    return Converted<wchar_t>(text, [](const char* narrow, wchar_t* buffer, int units) {
        return ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow, -1, buffer, units);
    });
}

namespace {

// The shape of a UTF-8 sequence, told by its lead byte.
struct SequenceForm {
    unsigned continuationBytes;
    uint32_t leadBits;
    uint32_t smallestValue;     // anything below has a shorter form
};

// False for a byte that cannot begin a sequence: a continuation byte, 0xFE or 0xFF.
bool FormOfLead(unsigned char lead, SequenceForm& form)
{
    if (lead < 0x80)
        form = {0, lead, 0};
    else if (lead < 0xC0)
        return false;
    else if (lead < 0xE0)
        form = {1, lead & 0x1Fu, 0x80};
    else if (lead < 0xF0)
        form = {2, lead & 0x0Fu, 0x800};
    else if (lead < 0xF8)
        form = {3, lead & 0x07u, 0x10000};
    else if (lead < 0xFC)
        form = {4, lead & 0x03u, 0x200000};
    else if (lead < 0xFE)
        form = {5, lead & 0x01u, 0x4000000};
    else
        return false;
    return true;
}

} // namespace

WideText Utf8ToWide(const char* text)
{
    if (!text)
        return WideText();
    // No sequence yields more UTF-16 units than it has bytes.
    size_t bytes = std::strlen(text);
    wchar_t* out = new (std::nothrow) wchar_t[bytes + 1];
    if (!out)
        return WideText();

    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    size_t written = 0;
    // A malformed sequence ends the text; what was decoded before it is kept.
    while (*in) {
        SequenceForm form;
        if (!FormOfLead(*in, form))
            break;
        uint32_t value = form.leadBits;
        unsigned taken = 0;
        // Stops at the terminator too, which is no continuation byte.
        while (taken < form.continuationBytes && (in[taken + 1] & 0xC0) == 0x80) {
            value = (value << 6) | (in[taken + 1] & 0x3Fu);
            ++taken;
        }
        if (taken < form.continuationBytes || value < form.smallestValue)
            break;
        in += 1 + form.continuationBytes;

        if (value <= 0xFFFF) {
            out[written++] = static_cast<wchar_t>(value);
        } else if (value <= 0x10FFFF) {
            value -= 0x10000;
            out[written++] = static_cast<wchar_t>(0xD800 + (value >> 10));
            out[written++] = static_cast<wchar_t>(0xDC00 + (value & 0x3FF));
        } else {
            out[written++] = static_cast<wchar_t>(0xFFFD);
        }
    }
    out[written] = L'\0';
    return WideText(kAdoptBuffer, out, written);
}

} // namespace gbx
