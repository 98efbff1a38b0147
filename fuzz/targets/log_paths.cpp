// The rules for the names of the client log and the side logs, on any text and in the
// code pages with double-byte characters: a local drive path, the product's folders, a
// path this process derives itself or the time-stamped name built from one (the name the
// log falls back to must be recognised as well), the folder a side log goes into.
//
// Input: one byte for the code page, 14 bytes of local time for a time-stamped name, then
// texts separated by line feeds: the path under test, storage's default path, and up to
// eight paths this process gathered.
#include "access/libs/vxlog/vxLogService/vxLogPathRules.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include "fuzz/support/fuzzSupport.h"
#include "fuzz/support/ownPaths.h"
#include "fuzz/support/pathOracle.h"
#include <memory>
#include <vector>

namespace {

// A text in memory of exactly its length and terminator.
class CText {
public:
    explicit CText(const std::string& text) : text_(text.substr(0, text.find('\0'))), data_(new char[text_.size() + 1])
    {
        memcpy(data_.get(), text_.c_str(), text_.size() + 1);
    }
    const char* c_str() const { return data_.get(); }
    const std::string& str() const { return text_; }

private:
    std::string text_;
    std::unique_ptr<char[]> data_;
};

// The path, the default path and at most eight gathered ones.
std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c != '\n')
            parts.back() += c;
        else if (parts.size() < 10)
            parts.emplace_back();
        else
            break;
    }
    return parts;
}

bool ValidTime(const VXLogNameTime& t)
{
    return t.year >= 1601 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
           t.hour < 24 && t.minute < 60 && t.second < 60 && t.milliseconds < 1000;
}

void CheckPath(const CText& path)
{
    const std::string& p = path.str();
    if (IsLocalDrivePath(path.c_str()))
        FUZZ_RULE(OracleIsLocalDrivePath(p), "\"%s\" is taken for a local drive path", path.c_str());
    bool inProduct = PathInProductFolder(path.c_str());
    FUZZ_RULE(!inProduct || OracleInProductFolder(p), "\"%s\" is taken to lie in the product's folders", path.c_str());
    FUZZ_RULE(inProduct || p.size() >= 260 || !OracleInProductFolder(p), "\"%s\" lies in the product's folders",
              path.c_str());
    // The folder of a side log's path and the separators of a folder chain.
    for (bool slashToo : {false, true}) {
        char folder[260];
        memset(folder, '#', sizeof folder);
        std::string expected = OracleFolderOf(p, slashToo);
        bool cut = CopyFolderPart(path.c_str(), folder, sizeof folder, slashToo);
        if (cut)
            FUZZ_RULE(std::string(folder) == expected, "folder of \"%s\" read as \"%s\"", path.c_str(), folder);
        else
            FUZZ_RULE(p.size() >= 260 || expected.empty(), "no folder of \"%s\"", path.c_str());
    }
    std::vector<std::string> chars = OracleCharacters(p);
    std::vector<size_t> separators;
    for (size_t i = 0, at = 0; i < chars.size(); at += chars[i++].size())
        if (chars[i] == "\\")
            separators.push_back(at);
    std::vector<char> text(p.begin(), p.end());
    text.push_back(0);
    size_t found = 0;
    for (char* sep = FindNextSeparator(text.data(), '\\'); sep; sep = FindNextSeparator(sep + 1, '\\')) {
        FUZZ_RULE(found < separators.size() && static_cast<size_t>(sep - text.data()) == separators[found],
                  "separator %zu of \"%s\" at %zu", found, path.c_str(), static_cast<size_t>(sep - text.data()));
        ++found;
    }
    FUZZ_RULE(found == separators.size(), "%zu of %zu separators of \"%s\" found", found, separators.size(),
              path.c_str());
    char prefix[260];
    if (GetFolderPrefix(path.c_str(), prefix, sizeof prefix))
        FUZZ_RULE(std::string(prefix) == OracleFolderPrefix(p), "folder of \"%s\" read as \"%s\"", path.c_str(), prefix);
    else
        FUZZ_RULE(OracleFolderPrefix(p).size() >= sizeof prefix && prefix[0] == 0, "folder of \"%s\" refused",
                  path.c_str());
}

void CheckName(const CText& path, const CText& candidate, const VXLogNameTime& time)
{
    const bool product = IsLogPathOrItsFallback(path.c_str(), candidate.c_str());
    FUZZ_RULE(product == OracleIsNameOf(path.str(), candidate.str()), "\"%s\" as a name of \"%s\": %d", path.c_str(),
              candidate.c_str(), product);
    if (!candidate.str().empty())
        FUZZ_RULE(IsLogPathOrItsFallback(candidate.c_str(), candidate.c_str()), "\"%s\" is not its own name",
                  candidate.c_str());
    // The name the log falls back to, built from the candidate, is one of its names.
    char built[260];
    if (!FormatTimeStampedName(candidate.c_str(), time, built, sizeof built)) {
        FUZZ_RULE(built[0] == 0, "a refused name is not empty");
        return;
    }
    std::string stem = OracleStem(candidate.str());
    char digits[32];
    snprintf(digits, sizeof digits, ".%04d%02d%02d%02d%02d%02d%03d.log", time.year, time.month, time.day, time.hour,
             time.minute, time.second, time.milliseconds);
    FUZZ_RULE(std::string(built) == stem + digits, "\"%s\" built from \"%s\"", built, candidate.c_str());
    if (ValidTime(time)) {
        FUZZ_RULE(IsLogPathOrItsFallback(built, candidate.c_str()), "\"%s\", built from \"%s\", is not its name", built,
                  candidate.c_str());
    }
}

void CheckBesideClientLog(const CText& client, const OwnLogPaths& own)
{
    bool clientOwn = client.str().size() && ProductIsOwnLogPath(client.c_str(), own);
    char folder[260];
    memset(folder, '#', sizeof folder);
    BesideClientLog place = PlaceBesideClientLog(client.c_str(), clientOwn, folder);
    std::string expected = OracleFolderPrefix(client.str());
    if (place == BesideClientLog::ItsFolder) {
        FUZZ_RULE(clientOwn && !expected.empty(), "files beside \"%s\"", client.c_str());
        FUZZ_RULE(std::string(folder) == expected && OracleInProductFolder(client.str()) && OracleInProductFolder(folder),
                  "folder \"%s\" beside \"%s\"", folder, client.c_str());
    } else {
        FUZZ_RULE(folder[0] == 0, "folder \"%s\" given with no place beside \"%s\"", folder, client.c_str());
        if (place == BesideClientLog::DefaultFolder)
            FUZZ_RULE(client.str().empty() || (clientOwn && expected.empty()), "the default folder for \"%s\"",
                      client.c_str());
        else
            FUZZ_RULE(!client.str().empty() && !(clientOwn && expected.empty()) &&
                          !(clientOwn && client.str().size() < 260 && OracleInProductFolder(client.str())),
                      "nothing beside \"%s\"", client.c_str());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzBytes in(data, size);
    SetFuzzCodePage(PickFuzzCodePage(in.Byte()));
    VXLogNameTime time = {};
    time.year = in.Word();
    time.month = in.Byte();
    time.day = in.Byte();
    time.hour = in.Byte();
    time.minute = in.Byte();
    time.second = in.Byte();
    time.milliseconds = in.Word();
    in.Take(5);
    std::vector<std::string> texts = Split(in.Rest());
    std::vector<std::unique_ptr<CText>> t;
    for (const std::string& text : texts)
        t.emplace_back(new CText(text));
    const CText& path = *t[0];
    OwnLogPaths own;
    if (t.size() > 1)
        own.defaultPath = t[1]->str();
    // As the start gathers them: local drive paths only, at most eight.
    for (size_t i = 2; i < t.size() && own.gathered.size() < 8; ++i)
        if (t[i]->str().size() < 260 && IsLocalDrivePath(t[i]->c_str()))
            own.gathered.push_back(t[i]->str());

    CheckPath(path);
    for (size_t i = 1; i < t.size(); ++i)
        CheckName(path, *t[i], time);
    if (ProductUsesLogPath(path.c_str(), own)) {
        bool isOwn = OracleIsNameOf(path.str(), own.defaultPath);
        for (const std::string& candidate : own.gathered)
            isOwn = isOwn || OracleIsNameOf(path.str(), candidate);
        FUZZ_RULE(isOwn, "\"%s\" is used, but this process does not derive it", path.c_str());
        FUZZ_RULE(OracleIsLocalDrivePath(path.str()) && OracleInProductFolder(path.str()), "\"%s\" lies elsewhere",
                  path.c_str());
    }
    CheckBesideClientLog(path, own);
    return 0;
}
