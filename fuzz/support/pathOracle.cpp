/*
 * Answers questions about paths on whole characters: the text is first cut by the code page in
 * use, then the pieces are compared, split or measured. A '\' byte that is the second half of a
 * double-byte character therefore never counts as a separator. Positions are sums of piece sizes,
 * so they are byte offsets that fit substr. The code page is shared state and must stay the same
 * while answers are compared.
 */
#include "fuzz/support/pathOracle.h"
#include "fuzz/support/fuzzSupport.h"

namespace {

bool IsSeparator(const std::string& c) { return c == "\\" || c == "/"; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

} // namespace

std::vector<std::string> OracleCharacters(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lead byte at the very end has no partner and stands alone. In page 932 the bytes 0x83
        // 0x5C become one piece.
        if (FuzzIsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
            out.push_back(text.substr(i, 2));
            ++i;
        } else {
            out.push_back(text.substr(i, 1));
        }
    }
    return out;
}

std::vector<std::string> OracleComponents(const std::string& text)
{
    // Starting with one part, n separators give n + 1 parts, some perhaps empty: "C:\a\\b" gives
    // "C:", "a", "" and "b".
    std::vector<std::string> parts(1);
    for (const std::string& c : OracleCharacters(text)) {
        if (IsSeparator(c))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

bool OracleSameText(const std::string& a, const std::string& b)
{
    std::vector<std::string> x = OracleCharacters(a), y = OracleCharacters(b);
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i].size() != y[i].size())
            return false;
        // Double-byte characters must match exactly, as a second byte in the range of the letters
        // is no letter.
        if (x[i].size() == 1 ? AsciiLower(x[i][0]) != AsciiLower(y[i][0]) : x[i] != y[i])
            return false;
    }
    return true;
}

bool OracleIsLocalDrivePath(const std::string& path)
{
    std::vector<std::string> chars = OracleCharacters(path);
    if (chars.size() < 3 || chars[0].size() != 1 || !((AsciiLower(chars[0][0]) >= 'a' && AsciiLower(chars[0][0]) <= 'z')) ||
        chars[1] != ":" || !IsSeparator(chars[2]))
        return false;
    for (size_t i = 2; i < chars.size(); ++i)
        if (chars[i] == ":" || chars[i] == "*" || chars[i] == "?")
            return false;
    for (const std::string& part : OracleComponents(path))
        if (part == "..")
            return false;
    return true;
}

bool OracleInProductFolder(const std::string& path)
{
    std::vector<std::string> parts = OracleComponents(path);
    for (const std::string& part : parts)
        if (part == "..")
            return false;
    // The first and last parts lack a separator on one side, so "C:\Vorla Zidade" fails while
    // "C:\Vorla Zidade\x.log" passes.
    for (size_t i = 1; i + 1 < parts.size(); ++i)
        if (OracleSameText(parts[i], "vorla zidade") || OracleSameText(parts[i], "vorla zarevu"))
            return true;
    return false;
}

std::string OracleStem(const std::string& candidate)
{
    std::vector<std::string> chars = OracleCharacters(candidate);
    size_t at = 0, dot = std::string::npos;
    for (const std::string& c : chars) {
        // A dot in a folder name is forgotten here, so "C:\a.b\log" is its own stem.
        if (IsSeparator(c))
            dot = std::string::npos;
        else if (c == ".")
            dot = at;
        at += c.size();
    }
    return dot == std::string::npos ? candidate : candidate.substr(0, dot);
}

bool OracleIsNameOf(const std::string& path, const std::string& candidate)
{
    if (candidate.empty())
        return false;
    if (OracleSameText(path, candidate))
        return true;
    std::string stem = OracleStem(candidate);
    // 22 is the dot, 17 digits and ".log", which puts the digits at 1 to 17 and ".log" at 18.
    if (path.size() != stem.size() + 22)
        return false;
    std::string suffix = path.substr(stem.size());
    if (suffix[0] != '.' || suffix.compare(18, 4, ".log") != 0)
        return false;
    for (size_t i = 1; i < 18; ++i)
        if (suffix[i] < '0' || suffix[i] > '9')
            return false;
    // The stem must end where a character ends.
    size_t length = 0;
    // If a double-byte character spans the stem's end, length steps over stem.size(), say from 4
    // to 6 for 5, and the final test fails.
    for (const std::string& c : OracleCharacters(path)) {
        if (length == stem.size())
            break;
        length += c.size();
    }
    return length == stem.size() && OracleSameText(path.substr(0, stem.size()), stem);
}

std::string OracleFolderPrefix(const std::string& path)
{
    size_t at = 0, end = 0;
    for (const std::string& c : OracleCharacters(path)) {
        at += c.size();
        if (IsSeparator(c))
            end = at;
    }
    return path.substr(0, end);
}

std::string OracleFolderOf(const std::string& path, bool slashToo)
{
    size_t at = 0, back = std::string::npos, slash = std::string::npos;
    for (const std::string& c : OracleCharacters(path)) {
        if (c == "\\")
            back = at;
        else if (c == "/")
            slash = at;
        at += c.size();
    }
    // A '\' wins even when a '/' follows it: "C:\a/b" gives "C:" either way.
    size_t cut = back != std::string::npos ? back : (slashToo ? slash : std::string::npos);
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}
