// The shared settings block, which every authenticated user's processes may write. The
// block counts only with its size and magic; its path is read within its field; its mode
// only as one a block can hold; a size limit of 0 as the default, and in a shared block
// one below 1 MB as 1 MB. A path read from it is used for the client log only when it is
// one this process derives itself (or the time-stamped name built from one) and lies in
// the product's folders, and side logs and dumps go only beside such a path.
//
// Input: the block as it lies in the mapping (1092 bytes; a shorter input is also read as
// a view of its own length, of which nothing counts, and as the start of a block whose
// rest is zero).
#include "access/libs/vxlog/vxLogService/vxLogPathRules.h"
#include "access/libs/vxlog/vxLogService/vxLogSettingsRead.h"
#include "fuzz/support/fuzzSupport.h"
#include "fuzz/support/ownPaths.h"
#include "fuzz/support/pathOracle.h"
#include <memory>

namespace {

// What a process of the product derives on a machine like the test machines.
const OwnLogPaths& Own()
{
    static const OwnLogPaths own = {
        {"C:\\users\\Public\\Vorla Zidade\\Logging\\VorlaClient.log",
         "C:\\users\\root\\AppData\\Local\\Vorla Zidade\\Logging\\VorlaClient.log",
         "C:\\ProgramData\\Vorla Zidade\\Logging\\VorlaClient.log", "C:\\DefaultPrivShareLog.log"},
        "C:\\users\\Public\\Vorla Zidade\\Logging\\VorlaClient.log"};
    return own;
}

uint32_t Field(const uint8_t* block, size_t offset)
{
    uint32_t value;
    memcpy(&value, block + offset, sizeof value);
    return value;
}

// A view shorter than a block: nothing in it is read as a field.
void CheckShortView(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> view(new uint8_t[size ? size : 1]);
    memcpy(view.get(), data, size);
    char path[260] = "#";
    FUZZ_RULE(!SettingsBlockUsable(view.get(), size), "a view of %zu bytes is usable", size);
    FUZZ_RULE(SettingsBlockLogPath(view.get(), size, path, sizeof path) == 0 && path[0] == 0,
              "a path from a view of %zu bytes", size);
    FUZZ_RULE(SettingsBlockMode(view.get(), size) == 0, "a mode from a view of %zu bytes", size);
    for (bool privateBlock : {false, true})
        FUZZ_RULE(SettingsBlockSizeLimit(view.get(), size, privateBlock) == vxsettings::kDefaultSizeLimit,
                  "a size limit from a view of %zu bytes", size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetFuzzCodePage(FuzzCodePage::Western1252);
    if (size < kVXLogSettingsSize)
        CheckShortView(data, size);
    // The mapping is exactly one block long.
    std::unique_ptr<uint8_t[]> block(new uint8_t[kVXLogSettingsSize]);
    memset(block.get(), 0, kVXLogSettingsSize);
    memcpy(block.get(), data, size < kVXLogSettingsSize ? size : kVXLogSettingsSize);

    bool usable = SettingsBlockUsable(block.get(), kVXLogSettingsSize);
    FUZZ_RULE(usable == (Field(block.get(), 0) == kVXLogSettingsSize && Field(block.get(), 4) == kVXLogSettingsMagic),
              "usable %d", usable);
    FUZZ_RULE(!SettingsBlockUsable(block.get(), kVXLogSettingsSize - 1), "a part of a block is usable");

    uint32_t mode = SettingsBlockMode(block.get(), kVXLogSettingsSize);
    uint32_t stored = Field(block.get(), vxsettings::kMode);
    FUZZ_RULE(mode == ((stored == 2 || stored == 3 || stored == 5) ? stored : 0), "mode %u read as %u", stored, mode);
    // A shared block's limit is at least 1 MB: less would rotate the shared log at every
    // few records of every process; a private block's is this process's own.
    stored = Field(block.get(), vxsettings::kSizeLimit);
    for (bool privateBlock : {false, true}) {
        uint32_t limit = SettingsBlockSizeLimit(block.get(), kVXLogSettingsSize, privateBlock);
        uint32_t expected = !stored ? 52428800u : !privateBlock && stored < 1048576u ? 1048576u : stored;
        FUZZ_RULE(limit == expected, "size limit %u of a %s block read as %u", stored, privateBlock ? "private" : "shared",
                  limit);
    }

    // The path, as storage and the start read it: within its field, at most 259 bytes.
    char path[260];
    memset(path, '#', sizeof path);
    size_t length = SettingsBlockLogPath(block.get(), kVXLogSettingsSize, path, sizeof path);
    const char* field = reinterpret_cast<const char*>(block.get()) + vxsettings::kLogFilePath;
    size_t expected = strnlen(field, 259);
    FUZZ_RULE(length == expected && path[length] == 0 && memcmp(path, field, length) == 0,
              "path of %zu read as %zu", expected, length);
    char small[16];
    size_t cut = SettingsBlockLogPath(block.get(), kVXLogSettingsSize, small, sizeof small);
    FUZZ_RULE(cut < sizeof small && small[cut] == 0, "the copy overran its destination");

    // The client log: used only at an own path in the product's folders.
    const std::string text(path);
    if (ProductUsesLogPath(path, Own())) {
        bool own = false;
        for (const std::string& candidate : Own().gathered)
            own = own || OracleIsNameOf(text, candidate);
        own = own || OracleIsNameOf(text, Own().defaultPath);
        FUZZ_RULE(own, "\"%s\" is used, but this process does not derive it", path);
        FUZZ_RULE(OracleIsLocalDrivePath(text) && OracleInProductFolder(text), "\"%s\" lies elsewhere", path);
    }

    // The files beside the client log (side logs, dumps): in its folder when it is an own
    // path in the product's folders, in the default folder when the block names no folder.
    bool clientOwn = path[0] && ProductIsOwnLogPath(path, Own());
    char folder[260];
    BesideClientLog place = PlaceBesideClientLog(path, clientOwn, folder);
    if (place == BesideClientLog::ItsFolder) {
        FUZZ_RULE(clientOwn, "files beside \"%s\", which this process does not derive", path);
        FUZZ_RULE(std::string(folder) == OracleFolderPrefix(text) && OracleInProductFolder(text),
                  "folder \"%s\" beside \"%s\"", folder, path);
    } else if (place == BesideClientLog::DefaultFolder) {
        FUZZ_RULE(!path[0] || (clientOwn && OracleFolderPrefix(text).empty()), "the default folder for \"%s\"", path);
    }
    return 0;
}
