// Links planted on the log's path between the checks by name and the use: the open,
// the rotation and the fallback file go by what the handle really refers to, so that
// nothing is written, moved or created through the link. The links are Unix symbolic
// links planted by the test's driver (linkDriver.py), which Wine follows silently.
#include "access/libs/vxlog/vxLogService/Win32/vxDriverLogging.h"
#include "access/libs/vxlog/vxLogService/Win32/vxCrashState.h"
#include "access/libs/vxlog/vxLogService/vxCustomLog.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "tests/support/testSupport.h"
#include <gtest/gtest.h>
#include <string>

namespace {

const char kFolder[] = "C:\\users\\Public\\Vorla Zidade\\Logging";
const char kLog[] = "C:\\users\\Public\\Vorla Zidade\\Logging\\VorlaClient.log";

int WriteLine(const char* text)
{
    return VXLogWrite(VXLOG_ERROR, "logLinkTests.cpp", 1, nullptr, 0, "%s", text);
}

// Every file in the folder whose name matches pattern, concatenated.
std::string ReadMatching(const std::string& folder, const char* pattern)
{
    std::string all;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\" + pattern).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return all;
    do
        all += ReadWholeFile(folder + "\\" + found.cFileName);
    while (FindNextFileA(find, &found));
    FindClose(find);
    return all;
}

TEST(PlantedLink, LinkAtTheLogNameIsNotWrittenThrough)
{
    MakeFolders(kFolder);
    MakeFolders("C:\\victim5");
    WriteWholeFile("C:\\victim5\\target.txt", "keep");
    ASSERT_TRUE(PlantLink(kLog, "C:\\victim5\\target.txt"));
    ASSERT_TRUE(VXLogInit());
    EXPECT_GT(WriteLine("not through the link"), 0);
    EXPECT_TRUE(VXLogUninit());
    EXPECT_EQ(ReadWholeFile("C:\\victim5\\target.txt"), "keep");
    // The line went to the time-stamped file beside the planted name.
    EXPECT_NE(ReadMatching(kFolder, "VorlaClient.2*.log").find("not through the link"), std::string::npos);
}

// The folder is swapped for a link while the log is open: the rotation that follows
// moves nothing in the link's target, and the reopen creates nothing there.
TEST(PlantedLink, FolderLinkBeforeTheRotationIsNotFollowed)
{
    const std::string folder = "C:\\users\\Public\\Vorla Zidade\\Logging2";
    const std::string log = folder + "\\VorlaClient.log";
    MakeFolders(folder);
    MakeFolders("C:\\victim6");
    WriteWholeFile("C:\\victim6\\VorlaClient.log", "keep6");
    ASSERT_TRUE(SetLogFileName(log.c_str()));
    // Other processes' lines have brought the file to 1 MB, the least limit a block holds.
    ASSERT_TRUE(WriteWholeFile(log, LogRecordsOfAtLeast(1048576)));

    ASSERT_TRUE(VXLogInit());
    ASSERT_GT(WriteLine("first"), 0);
    ASSERT_TRUE(PlantLink(folder, "C:\\victim6"));
    g_log.block->sizeLimit = 1048576;   // the next line rotates
    WriteLine("second");
    WriteLine("third");
    EXPECT_TRUE(VXLogUninit());

    EXPECT_EQ(ReadWholeFile("C:\\victim6\\VorlaClient.log"), "keep6");
    EXPECT_FALSE(PathExists("C:\\victim6\\VorlaClient.log.1.old"));
    EXPECT_EQ(ReadMatching("C:\\victim6", "*"), "keep6");   // nothing else was created there
    // The file this process had opened is where it was (the driver moved the folder aside).
    EXPECT_NE(ReadWholeFile(folder + ".moved\\VorlaClient.log").find("first"), std::string::npos);
}

// The trace folder is the log service's log folder: a start sets the driver's trace
// files aside there, and a link planted on the folder must not take that elsewhere.
TEST(PlantedLink, TraceFolderLinkIsNotFollowedByTheTraceFiles)
{
    char folder[MAX_PATH];
    ASSERT_GT(ExpandEnvironmentStringsA("%ProgramData%\\Vorla Zidade\\Logging", folder, MAX_PATH), 0u);
    MakeFolders(folder);
    MakeFolders("C:\\victim7");
    WriteWholeFile("C:\\victim7\\ZOLKVA_WPP_1.etl", "current7");
    WriteWholeFile("C:\\victim7\\ZOLKVA_WPP_1.etl.old", "old7");
    ASSERT_TRUE(PlantLink(folder, "C:\\victim7"));
    // Seen through the link, as the trace files' search sees it.
    ASSERT_EQ(ReadWholeFile(std::string(folder) + "\\ZOLKVA_WPP_1.etl"), "current7");

    RemoveAndRenameEtlFiles("ZOLKVA_WPP");
    FindFileAndDoOperation((std::string(folder) + "\\ZOLKVA_WPP*.etl").c_str(), VXLOG_TRACE_FILE_SET_ASIDE);

    EXPECT_EQ(ReadWholeFile("C:\\victim7\\ZOLKVA_WPP_1.etl"), "current7");
    EXPECT_EQ(ReadWholeFile("C:\\victim7\\ZOLKVA_WPP_1.etl.old"), "old7");
    EXPECT_EQ(ReadMatching("C:\\victim7", "*.*"), "current7old7");   // nothing else moved there
}

// The side log's folder is swapped for a link after the checks by name: its rotation
// deletes and renames nothing in the link's target, and nothing is written there.
TEST(PlantedLink, FolderLinkBeforeASideLogRotationIsNotFollowed)
{
    const std::string folder = "C:\\users\\Public\\Vorla Zidade\\Logging3";
    const std::string log = folder + "\\VorlaClient.log";
    MakeFolders(folder);
    MakeFolders("C:\\victim8");
    const std::string full(1048576, 'v');
    WriteWholeFile("C:\\victim8\\QENTEvents.log", full);
    WriteWholeFile("C:\\victim8\\QENTEvents.log.old", "old8");
    ASSERT_TRUE(SetLogFileName(log.c_str()));

    ASSERT_TRUE(VXLogInit());
    VXLogEvent("logLinkTests.cpp", 1, "first");
    ASSERT_NE(ReadWholeFile(folder + "\\QENTEvents.log").find(" first\r\n"), std::string::npos);
    PlantLink(folder, "C:\\victim8");
    VXLogEvent("logLinkTests.cpp", 2, "after the plant");
    EXPECT_TRUE(VXLogUninit());
    ASSERT_TRUE(SetLogFileName(nullptr));

    EXPECT_TRUE(ReadWholeFile("C:\\victim8\\QENTEvents.log") == full) << "the victim's file changed";
    EXPECT_EQ(ReadWholeFile("C:\\victim8\\QENTEvents.log.old"), "old8");
    EXPECT_EQ(FolderEntries("C:\\victim8"), (std::vector<std::string>{"QENTEvents.log", "QENTEvents.log.old"}));
}

// A dump's folder is swapped for a link after the check by name: the old dump at the
// name, which the dump replaces, is not deleted in the link's target, and no dump is
// created there.
TEST(PlantedLink, FolderLinkBeforeTheDumpIsCreatedDeletesNothing)
{
    MakeFolders("C:\\dumps9");
    MakeFolders("C:\\victim9");
    WriteWholeFile("C:\\victim9\\crash.exe.1.dmp", "keep9");
    PlantLink("C:\\dumps9", "C:\\victim9");
    ASSERT_EQ(ReadWholeFile("C:\\dumps9\\crash.exe.1.dmp"), "keep9");   // seen through the link

    EXPECT_EQ(CreateCrashDumpFile(L"C:\\dumps9\\crash.exe.1.dmp"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadWholeFile("C:\\victim9\\crash.exe.1.dmp"), "keep9");
    EXPECT_EQ(FolderEntries("C:\\victim9"), std::vector<std::string>{"crash.exe.1.dmp"});
}

} // namespace
