// Trace files in the trace folder: set-aside files deleted and current ones set aside
// before logman creates the next, nothing done through a link on the folder, and only
// files of the trace folder itself touched.
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogging.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverTraceProviders.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxZidadeCalls.h"
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include "drivertraceSupport.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The folder is emptied before logging starts, and line collection begins after VXLogInit and
// VXLogSetLevel, so CollectedLines() holds what the test body logs, not start-up output. TearDown
// undoes this in reverse: collecting stops before logging is shut down.
class TraceFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        EmptyTraceFolder();
        // The returned path ends with a backslash. File names are appended directly to it, and the
        // link test has to cut that last character off.
        folder = TraceFolder();
        ASSERT_TRUE(VXLogInit());
        ASSERT_TRUE(VXLogSetLevel(false, true, 4));
        StartCollectingLines();
    }
    void TearDown() override
    {
        StopCollectingLines();
        VXLogUninit();
    }
    // The file's own name becomes its content, so after a rename the content still tells which
    // file it was.
    void Put(const char* name) { WriteText(folder + name, name); }
    std::string Content(const char* name) { return ReadText(folder + name); }
    static std::string MatchLine(const char* snippet, const std::string& text)
    {
        return WholeLine(4, "vxDriverTraceFiles.cpp", snippet, "'FindFileAndDoOperation()' " + text);
    }

    std::string folder;
    LogmanRecord record;
};

// Four files and a folder cover the cases: ZOLKVA_WPP_*.etl is renamed, ZOLKVA_WPP_*.etl.old is
// deleted, both ZOLKVAMGR files stay because their names do not begin with ZOLKVA_WPP, and a
// directory stays although its name fits the pattern.
TEST_F(TraceFiles, StartDeletesSetAsideFilesAndSetsAsideCurrentOnesBeforeTheCreate)
{
    Put("ZOLKVA_WPP_12180101.etl");
    Put("ZOLKVA_WPP_12170101.etl.old");
    Put("ZOLKVAMGR_WPP_12180101.etl");
    Put("ZOLKVAMGR_WPP_12170101.etl.old");
    CreateDirectoryA((folder + "ZOLKVA_WPP_folder.etl").c_str(), nullptr);
    // Makes the logman record include a listing of the trace folder, taken while the create
    // command runs. Looking at the folder after the call could not show that the files were
    // handled before the create.
    ScopedEnv list("VX_LOGMAN_LIST", folder + "*");
    ScopedEnv first("VX_LOGMAN_MATCH", "never");

    ASSERT_EQ(StartEventTracingForDriver("ZOLKVA_WPP", ProviderText(ZolkVATraceGuid).c_str()), 1);
    // The folder as logman's create found it.
    std::vector<std::string> all = record.All();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0], CreateLine("ZOLKVA_WPP"));
    std::vector<std::string> listing;
    // Listing entries follow the create command as lines indented by two spaces. The loop stops at
    // the first line without that indent, which belongs to the next command.
    for (size_t i = 1; i < all.size() && all[i].compare(0, 2, "  ") == 0; ++i)
        listing.push_back(all[i].substr(2));
    // The order of a folder listing is not fixed, so it is sorted. 'M' sorts before '_', which
    // puts the ZOLKVAMGR names ahead of the ZOLKVA_WPP ones.
    std::sort(listing.begin(), listing.end());
    EXPECT_THAT(listing, ElementsAre("ZOLKVAMGR_WPP_12170101.etl.old", "ZOLKVAMGR_WPP_12180101.etl",
                                     "ZOLKVA_WPP_12180101.etl.old", "ZOLKVA_WPP_folder.etl"));
    // The content proves a rename of the 12180101 file. Deletion has to come before renaming: in
    // the other order the file just set aside would match *.etl.old and be deleted too.
    EXPECT_EQ(Content("ZOLKVA_WPP_12180101.etl.old"), "ZOLKVA_WPP_12180101.etl");
    EXPECT_EQ(Content("ZOLKVAMGR_WPP_12180101.etl"), "ZOLKVAMGR_WPP_12180101.etl");
    EXPECT_EQ(Content("ZOLKVAMGR_WPP_12170101.etl.old"), "ZOLKVAMGR_WPP_12170101.etl.old");
    // One successful start issues three logman commands; the link test below relies on the same
    // number.
    EXPECT_EQ(record.Commands().size(), 3u);
}

TEST_F(TraceFiles, OnlyFilesOfTheTraceFolderAreTouchedWhateverFolderThePatternNames)
{
    MakeFolders("C:\\drivertrace-other");
    WriteText("C:\\drivertrace-other\\ZOLKVA_WPP_1.etl", "other");
    Put("ZOLKVA_WPP_1.etl");
    // Just the file name part of the pattern counts. The search runs in the trace folder, so its
    // ZOLKVA_WPP_1.etl is renamed while the file of the same name in the named folder keeps its
    // name and content.
    EXPECT_EQ(FindFileAndDoOperation("C:\\drivertrace-other\\ZOLKVA_WPP*.etl", VXLOG_TRACE_FILE_SET_ASIDE), 1);
    EXPECT_EQ(ReadText("C:\\drivertrace-other\\ZOLKVA_WPP_1.etl"), "other");
    EXPECT_EQ(ReadText("C:\\drivertrace-other\\ZOLKVA_WPP_1.etl.old"), "<none>");
    EXPECT_EQ(Content("ZOLKVA_WPP_1.etl.old"), "ZOLKVA_WPP_1.etl");
}

TEST_F(TraceFiles, MissingPatternNoMatchAndOtherOperations)
{
    Put("ZOLKVA_WPP_1.etl");
    EXPECT_EQ(FindFileAndDoOperation(nullptr, VXLOG_TRACE_FILE_DELETE), 0);
    // Finding no match is a success (1), unlike a null pattern (0). A start with no earlier trace
    // files depends on this.
    EXPECT_EQ(FindFileAndDoOperation((folder + "RAVLEN_WPP*.etl").c_str(), VXLOG_TRACE_FILE_DELETE), 1);
    // An operation other than delete or set aside also returns 1 but leaves the matching file
    // alone, as the next check shows.
    EXPECT_EQ(FindFileAndDoOperation((folder + "ZOLKVA_WPP*.etl").c_str(), 3), 1);
    EXPECT_EQ(Content("ZOLKVA_WPP_1.etl"), "ZOLKVA_WPP_1.etl");
    EXPECT_EQ(FindFileAndDoOperation((folder + "ZOLKVA_WPP*.etl").c_str(), VXLOG_TRACE_FILE_DELETE), 1);
    EXPECT_EQ(Content("ZOLKVA_WPP_1.etl"), "<none>");
    EXPECT_THAT(CollectedLines(), IsEmpty());
}

TEST_F(TraceFiles, FileThatCannotBeDeletedOrSetAsideEndsTheSearch)
{
    Put("ZOLKVA_WPP_1.etl");
    Put("ZOLKVA_WPP_1.etl.old");
    // Held open without delete sharing, as by a reader or a running trace.
    HANDLE current = CreateFileA((folder + "ZOLKVA_WPP_1.etl").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    HANDLE aside = CreateFileA((folder + "ZOLKVA_WPP_1.etl.old").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(current, INVALID_HANDLE_VALUE);
    ASSERT_NE(aside, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFileAndDoOperation((folder + "ZOLKVA_WPP*.etl.old").c_str(), VXLOG_TRACE_FILE_DELETE), 0);
    EXPECT_EQ(FindFileAndDoOperation((folder + "ZOLKVA_WPP*.etl").c_str(), VXLOG_TRACE_FILE_SET_ASIDE), 0);
    // The set-aside file is still held, so this call fails in its delete step and does not try the
    // rename. That gives the third and fourth expected lines.
    EXPECT_EQ(RemoveAndRenameEtlFiles("ZOLKVA_WPP"), 0);
    CloseHandle(aside);
    // With the .old file released, the delete step succeeds and the call fails in the rename step
    // instead, giving the last two lines.
    EXPECT_EQ(RemoveAndRenameEtlFiles("ZOLKVA_WPP"), 0);
    CloseHandle(current);
    EXPECT_EQ(Content("ZOLKVA_WPP_1.etl"), "ZOLKVA_WPP_1.etl");
    const std::string notDeleted = MatchLine("gone ? \"DeleteFile", "DeleteFile(ZOLKVA_WPP_1.etl.old) failed! - Could not be deleted");
    // 13 is the C runtime's EACCES, not a Win32 error code.
    const std::string notRenamed = MatchLine("\"Rename(%s) failed", "Rename(ZOLKVA_WPP_1.etl) failed with error: 13");
    const std::string filesLine = "'RemoveAndRenameEtlFiles()' ";
    EXPECT_THAT(CollectedLines(),
                ElementsAre(notDeleted, notRenamed, notDeleted,
                            WholeLine(1, "vxDriverTraceFiles.cpp", "deleted ? \"Rename Op",
                                      filesLine + "Delete Op failed for " + folder + "ZOLKVA_WPP*.etl.old"),
                            notRenamed,
                            WholeLine(1, "vxDriverTraceFiles.cpp", "deleted ? \"Rename Op",
                                      filesLine + "Rename Op failed for " + folder + "ZOLKVA_WPP*.etl")));
}

TEST_F(TraceFiles, PatternThatDoesNotFitIsRefusedWithTheStepsLine)
{
    // 250 characters plus the 9 of "*.etl.old" make 259 before the folder is added, so the full
    // pattern is longer than MAX_PATH allows.
    std::string name(250, 'Z');
    EXPECT_EQ(RemoveAndRenameEtlFiles(name.c_str()), 0);
    EXPECT_THAT(CollectedLines(), ElementsAre(WholeLine(1, "vxDriverTraceFiles.cpp", "deleted ? \"Rename Op",
                                                        "'RemoveAndRenameEtlFiles()' Delete Op failed for " + folder +
                                                            name + "*.etl.old")));
    ClearCollectedLines();
    // The failed file step ends the start before logman is run, hence no recorded commands.
    EXPECT_EQ(StartEventTracingForDriver(name.c_str(), "{0}"), 0);
    EXPECT_THAT(record.Commands(), IsEmpty());
}

// The entry that the fake reports as a reparse point with `tag`.
std::string g_linked;
// These are globals because FindWithLink is installed as a plain function pointer and cannot carry
// state of its own.
DWORD g_linkTag = 0;

// Does the real search, then marks the result as a link if the searched path is g_linked, ignoring
// case. Windows reports the reparse tag in dwReserved0, which has meaning only with the reparse
// attribute set, so both are filled in.
HANDLE WINAPI FindWithLink(LPCSTR path, LPWIN32_FIND_DATAA data)
{
    HANDLE h = FindFirstFileA(path, data);
    if (h != INVALID_HANDLE_VALUE && !_stricmp(path, g_linked.c_str())) {
        data->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        data->dwReserved0 = g_linkTag;
    }
    return h;
}

DWORD WINAPI AttributesWithLink(LPCSTR path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && !_stricmp(path, g_linked.c_str()))
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes;
}

TEST_F(TraceFiles, LinkOnTheFolderOrAnAncestorIsNotFollowed)
{
    std::string withoutSlash = folder.substr(0, folder.size() - 1);
    struct Case {
        std::string linked;
        DWORD tag;
        bool followed;
    } cases[] = {
        {withoutSlash, kZidadeTagJunction, false},
        {withoutSlash, kZidadeTagSymlink, false},
        {withoutSlash.substr(0, withoutSlash.find_last_of('\\')), kZidadeTagJunction, false},   // "Vorla Zidade"
        {folder + "ZOLKVA_WPP_1.etl", kZidadeTagSymlink, true},   // a link inside is only a file of the folder
        {"C:\\elsewhere", kZidadeTagJunction, true},
    };
    for (const Case& c : cases) {
        EmptyTraceFolder();
        ClearCollectedLines();
        Put("ZOLKVA_WPP_1.etl");
        g_linked = c.linked;
        g_linkTag = c.tag;
        gbx::SeamOverride find(g_zidadeCalls.findFirstFile, &FindWithLink);
        gbx::SeamOverride attributes(g_zidadeCalls.getFileAttributes, &AttributesWithLink);
        EXPECT_EQ(FindFileAndDoOperation((folder + "ZOLKVA_WPP*.etl").c_str(), VXLOG_TRACE_FILE_SET_ASIDE),
                  c.followed ? 1 : 0)
            << c.linked;
        EXPECT_EQ(Content("ZOLKVA_WPP_1.etl.old"), c.followed ? "ZOLKVA_WPP_1.etl" : "<none>") << c.linked;
        EXPECT_EQ(StartEventTracingForDriver("ZOLKVA_WPP", "{0}"), c.followed ? 1 : 0) << c.linked;
    }
    // logman never created a trace through a linked folder.
    EXPECT_EQ(record.Commands().size(), 6u);
}

} // namespace
