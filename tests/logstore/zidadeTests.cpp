// Guarded file operations: junctions and symbolic links (reported through the seam, as
// the test platform has none) are removed as far as possible and never written through;
// the link marker; the small path helpers.
#include "storageFixture.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include <algorithm>
#include <cstring>

namespace {

// Paths are compared in lower case because Windows file names ignore case. The cast is needed
// since tolower is undefined for the negative values a plain char can hold.
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return (char)tolower((unsigned char)c); });
    return s;
}

// Test base with helpers for pretended links. A mark is only an entry in g_fakeReparse.tags; the
// folder or file on disk stays an ordinary one, so a test can look inside and see whether anything
// was written through it. Removals are collected in g_fakeReparse.removed, in order, as pairs of
// lower-case path and tag.
class ZidadeTest : public StorageTest {
protected:
    void Mark(const std::string& path, DWORD tag) { g_fakeReparse.tags[Lower(path)] = tag; }
    std::string Ancestor() const { return folder_.substr(0, folder_.rfind('\\')); }   // ...\Vorla Zidade
    bool FolderIsEmpty() const
    {
        return FolderEntries(folder_).empty();
    }
    FakeReparseSeam seam_;
};

// The removal has to come before the open, so that the record lands in a real folder at the same
// path. Append stores the prefix as given: 00001 is not the length of this text, and nothing
// objects.
TEST_F(ZidadeTest, JunctionOnTheLogFolderIsRemovedAndTheFileCreatedInside)
{
    Mark(folder_, kZidadeTagJunction);
    ASSERT_TRUE(IsJunction(folder_.c_str()));
    ASSERT_TRUE(Append("00001,03 ", "inside\r\n"));
    ASSERT_EQ(g_fakeReparse.removed.size(), 1u);
    EXPECT_EQ(g_fakeReparse.removed[0].first, Lower(folder_));
    EXPECT_EQ(g_fakeReparse.removed[0].second, kZidadeTagJunction);
    EXPECT_EQ(ReadWholeFile(LogPath()), "00001,03 inside\r\n");
}

TEST_F(ZidadeTest, OnlyTheDeepestJunctionIsRemovedPerCall)
{
    // top lies above Ancestor() on the way to the log file, so the path holds two junctions at
    // once. The search reports the one nearest the file, so the first call takes Ancestor() and
    // only the second reaches top.
    std::string top = "C:\\lstest\\" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    Mark(top, kZidadeTagJunction);
    Mark(Ancestor(), kZidadeTagJunction);
    char found[MAX_PATH];
    ASSERT_TRUE(FindJunctionInPath(LogPath().c_str(), found));
    EXPECT_EQ(Lower(found), Lower(Ancestor()));

    ASSERT_TRUE(ZarevuLogFolder(folder_.c_str()));
    ASSERT_EQ(g_fakeReparse.removed.size(), 1u);
    EXPECT_EQ(g_fakeReparse.removed[0].first, Lower(Ancestor()));
    ASSERT_TRUE(ZarevuLogFolder(folder_.c_str()));
    ASSERT_EQ(g_fakeReparse.removed.size(), 2u);
    EXPECT_EQ(g_fakeReparse.removed[1].first, Lower(top));

    // any starts as true to show that the call clears it. With both junctions gone there is
    // nothing to remove, which gives false for the result and for any.
    bool any = true;
    EXPECT_FALSE(RemoveJunctionInPath(LogPath().c_str(), &any));
    EXPECT_FALSE(any);
}

TEST_F(ZidadeTest, JunctionThatCannotBeRemovedMeansNothingIsWritten)
{
    Mark(Ancestor(), kZidadeTagJunction);
    g_fakeReparse.removalFails = true;
    EXPECT_FALSE(ZarevuLogFolder(folder_.c_str()));
    bool bad = false;
    EXPECT_FALSE(Append("00001,03 ", "x\r\n", &bad));
    // Neither the log file nor a time-stamped one behind the junction.
    EXPECT_TRUE(FolderIsEmpty());
}

// Unlike a junction, a symbolic link that stays does not fail the folder check, so the refusal is
// left to the open: GetLogFileHandle must return no handle.
TEST_F(ZidadeTest, SymbolicLinkFolderThatStaysIsNotWrittenThrough)
{
    Mark(folder_, kZidadeTagSymlink);
    g_fakeReparse.removalFails = true;
    EXPECT_TRUE(ZarevuLogFolder(folder_.c_str()));   // the folder check itself succeeds
    EXPECT_EQ(GetLogFileHandle(nullptr), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FolderIsEmpty());
}

TEST_F(ZidadeTest, SymbolicLinkFolderIsRemovedWhenPossible)
{
    Mark(folder_, kZidadeTagSymlink);
    ASSERT_TRUE(Append("00001,03 ", "x\r\n"));
    ASSERT_EQ(g_fakeReparse.removed.size(), 1u);
    EXPECT_EQ(g_fakeReparse.removed[0].second, kZidadeTagSymlink);
    EXPECT_EQ(ReadWholeFile(LogPath()), "00001,03 x\r\n");
}

TEST_F(ZidadeTest, SymbolicLinkAsTheLogFileIsDeletedAndAFreshFileWritten)
{
    ASSERT_TRUE(Append("00001,03 ", "first\r\n"));
    Mark(LogPath(), kZidadeTagSymlink);
    // The second append finds the tag on the log file, deletes the link and starts a new file.
    // Only the second record may be left; finding both would mean the write went through the link.
    ASSERT_TRUE(Append("00002,03 ", "second\r\n"));
    EXPECT_EQ(ReadWholeFile(LogPath()), "00002,03 second\r\n");
    EXPECT_FALSE(IsSymbolicLink(LogPath().c_str()));

    bool was = false;
    WriteWholeFile(folder_ + "\\other", "o");
    Mark(folder_ + "\\other", kZidadeTagSymlink);
    EXPECT_TRUE(DeleteIfSymbolicLink((folder_ + "\\other").c_str(), &was));
    EXPECT_TRUE(was);
    EXPECT_FALSE(FileExists(folder_ + "\\other"));
    EXPECT_FALSE(RemoveSymbolicLink(LogPath().c_str()));
}

TEST_F(ZidadeTest, SymbolicLinkIsNoAcceptableLogPath)
{
    WriteWholeFile(LogPath(), "");
    EXPECT_TRUE(IsLogPathAcceptable(LogPath().c_str()));
    Mark(LogPath(), kZidadeTagSymlink);
    EXPECT_FALSE(IsLogPathAcceptable(LogPath().c_str()));
}

TEST_F(ZidadeTest, LinkMarkerOnlyInServiceMode)
{
    std::string marker = folder_ + "\\loglink";
    ASSERT_TRUE(ZarevuLogFolder(folder_.c_str()));
    EXPECT_FALSE(FileExists(marker));
    EXPECT_STREQ(RememberedLinkMarker(), "");

    g_log.serviceMode = true;
    ASSERT_TRUE(ZarevuLogFolder(folder_.c_str()));
    ASSERT_TRUE(FileExists(marker));
    EXPECT_TRUE(GetFileAttributesA(marker.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(ReadWholeFile(marker), "");
    EXPECT_EQ(Lower(RememberedLinkMarker()), Lower(marker));

    // A new marker elsewhere replaces the remembered one.
    std::string second = folder_ + "\\second";
    MakeFolders(second);
    ASSERT_TRUE(CreateLinkMarker(second.c_str()));
    EXPECT_FALSE(FileExists(marker));
    EXPECT_TRUE(FileExists(second + "\\loglink"));

    // Shutdown deletes the remembered marker and forgets it. The first marker is already gone, so
    // its name is free for the directory created next.
    ShutdownLogStorage();
    EXPECT_FALSE(FileExists(second + "\\loglink"));
    EXPECT_STREQ(RememberedLinkMarker(), "");

    // A directory of that name is not adopted and cannot be replaced.
    ASSERT_TRUE(CreateDirectoryA(marker.c_str(), nullptr));
    EXPECT_FALSE(ZarevuLogFolder(folder_.c_str()));
}

TEST_F(ZidadeTest, PathHelpers)
{
    EXPECT_TRUE(IsDirectory(folder_.c_str()));
    EXPECT_FALSE(IsDirectory((folder_ + "\\*").c_str()));   // a wildcard names no entry
    WriteWholeFile(LogPath(), "");
    EXPECT_TRUE(IsRegularFile(LogPath().c_str()));
    EXPECT_FALSE(IsRegularFile(folder_.c_str()));
    std::string slashed = LogPath();
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // Both functions take the path of a file. IsParentDirectory accepts forward slashes, while
    // GetParentFolder needs a backslash and fails on the same path.
    EXPECT_TRUE(IsParentDirectory(slashed.c_str()));
    char folder[MAX_PATH] = "unchanged";
    EXPECT_FALSE(GetParentFolder(slashed.c_str(), folder, sizeof folder));
    ASSERT_TRUE(GetParentFolder(LogPath().c_str(), folder, sizeof folder));
    EXPECT_EQ(std::string(folder), folder_);
    EXPECT_FALSE(IsParentDirectory("no-separator.log"));

    // The buffer is too small for the folder, which gives an empty string rather than a cut path.
    // With null settings the buffer keeps its old content instead.
    char small[8] = "xxxxxxx";
    GetLogFolder(&settings_, small, sizeof small);
    EXPECT_STREQ(small, "");
    GetLogFolder(&settings_, folder, sizeof folder);
    EXPECT_EQ(std::string(folder), folder_);
    strcpy(small, "kept");
    GetLogFolder(nullptr, small, sizeof small);
    EXPECT_STREQ(small, "kept");
}

TEST_F(ZidadeTest, HandleLinkCounts)
{
    WriteWholeFile(LogPath(), "x");
    HANDLE h = CreateFileA(LogPath().c_str(), GENERIC_WRITE, kLogFileSharing, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    bool zero = true;
    // One link is the normal count: not extra, and not zero either. The hard link made below
    // raises it to two, and the handle opened earlier sees that.
    EXPECT_FALSE(HasExtraLinks(h, &zero));
    EXPECT_FALSE(zero);
    std::string link = folder_ + "\\link.log";
    ASSERT_TRUE(CreateHardLinkA(link.c_str(), LogPath().c_str(), nullptr));
    EXPECT_TRUE(HasExtraLinks(h, &zero));
    // h is passed by reference and comes back invalid. Only the name LogPath() is deleted; the
    // data lives on under the second name, and the file state is left at VXLOG_FILE_CHANGING.
    CloseIfExtraLinks(LogPath().c_str(), h);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(settings_.fileState, VXLOG_FILE_CHANGING);
    EXPECT_FALSE(FileExists(LogPath()));
    EXPECT_EQ(ReadWholeFile(link), "x");
    EXPECT_FALSE(HasExtraLinks(INVALID_HANDLE_VALUE, &zero));
}

TEST_F(ZidadeTest, GuardedOpenKeepsAnExistingSingleLinkFile)
{
    WriteWholeFile(LogPath(), "existing");
    bool existed = true;
    HANDLE h = OpenLogFileZarevu(LogPath().c_str(), LogPath().c_str(), &existed, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(existed);
    CloseHandle(h);
    EXPECT_EQ(ReadWholeFile(LogPath()), "existing");
    // A missing file is created, and existed says so.
    std::string fresh = folder_ + "\\new\\fresh.log";
    // The folder "new" does not exist yet, so the open has to create it along with the file.
    h = OpenLogFileZarevu(fresh.c_str(), fresh.c_str(), &existed, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(existed);
    CloseHandle(h);
    EXPECT_TRUE(FileExists(fresh));
}

TEST_F(ZidadeTest, DebugTextGoesToTheDebugFile)
{
    EXPECT_EQ(AppendDebugText("no path %d\n", 1), 0);
    std::string debug = folder_ + "\\debug.txt";
    strcpy(settings_.debugLogPath, debug.c_str());
    EXPECT_EQ(AppendDebugText("value %d\n", 7), 1);
    EXPECT_EQ(AppendDebugText("%s\n", "more"), 1);
    EXPECT_EQ(ReadWholeFile(debug), "value 7\r\nmore\r\n");   // text mode
    // Without the block the path set above is out of reach, so nothing is written.
    g_log.block = nullptr;
    EXPECT_EQ(AppendDebugText("x"), 0);
}

} // namespace
