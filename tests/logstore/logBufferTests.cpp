// The shared log buffer: records collect in the mapping, reach the file in batches,
// and a count that another process damaged never leads outside the mapping.
#include "storageFixture.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageCalls.h"
#include <cstring>

namespace {

class LogBufferTest : public StorageTest {
protected:
    void AttachAsService(const DWORD* kilobytes)
    {
        SetLogBufferSizeInKB(kilobytes);
        g_log.serviceMode = true;
        g_log.globalNames = true;
        ASSERT_NE(AttachLogBuffer(VXLOG_BUFFER_NAME, kLogBufferMappingSize, &view_), nullptr);
        ASSERT_NE(view_, nullptr);
    }
    volatile DWORD& Used() { return *static_cast<volatile DWORD*>(view_); }
    char* Text() { return static_cast<char*>(view_) + 4; }
    std::string Buffered() { return std::string(Text(), Used()); }
    // A record of exactly total bytes: the 9-byte header and a line ending in CR LF.
    static std::string Line(size_t total, char fill = 'a')
    {
        return std::string(total - 9 - 2, fill) + "\r\n";
    }

    void* view_ = nullptr;
};

TEST(LogBufferCapacity, FollowsTheSizeTable)
{
    struct { DWORD kb; DWORD capacity; } cases[] = {
        {0, 0}, {1, 4096}, {3, 4096}, {4, 4096}, {5, 5120}, {10, 10240}, {16, 16384}, {17, 16384},
        {100000, 16384}, {4194304, 0} /* 2^32 bytes wraps to 0 */,
    };
    for (auto& c : cases)
        EXPECT_EQ(LogBufferCapacityFromKB(c.kb), c.capacity) << c.kb;
}

TEST_F(LogBufferTest, CapacityComesFromTheRegistryWhenAttaching)
{
    SetLogBufferSizeInKB(nullptr);
    EXPECT_EQ(ReadLogBufferCapacity(), 16384u);
    DWORD ten = 10;
    AttachAsService(&ten);
    EXPECT_EQ(g_logStore.bufferCapacity, 10240u);
    // A second attach keeps the existing mapping.
    void* again = nullptr;
    EXPECT_EQ(AttachLogBuffer(VXLOG_BUFFER_NAME, kLogBufferMappingSize, &again),
              g_logStore.bufferMapping.get());
    EXPECT_EQ(again, view_);
}

TEST_F(LogBufferTest, RecordsStayBufferedUntilFlushedVerbatim)
{
    AttachAsService(nullptr);
    ASSERT_TRUE(Append("00001,03 ", "first line\r\n"));
    ASSERT_TRUE(Append("00002,04 ", "second, with 100% of %s\r\n"));
    std::string expected = "00001,03 first line\r\n00002,04 second, with 100% of %s\r\n";
    EXPECT_EQ(Buffered(), expected);
    EXPECT_EQ(Text()[Used()], 0);
    EXPECT_EQ(ReadWholeFile(LogPath()), "");

    bool bad = true;
    ASSERT_TRUE(FlushLogBuffer(&bad));
    EXPECT_FALSE(bad);
    EXPECT_EQ(ReadWholeFile(LogPath()), expected);
    EXPECT_EQ(Used(), 0u);
    // An empty buffer: nothing written, still success.
    ASSERT_TRUE(FlushLogBuffer());
    EXPECT_EQ(ReadWholeFile(LogPath()), expected);
}

TEST_F(LogBufferTest, FullBufferIsWrittenByTheAppender)
{
    DWORD four = 4;
    AttachAsService(&four);
    ASSERT_EQ(g_logStore.bufferCapacity, 4096u);
    std::string first = Line(4000);
    ASSERT_TRUE(Append("00001,03 ", first));
    // Exactly capacity - 1 with its record: stored without a flush.
    std::string second = Line(95, 'b');
    ASSERT_TRUE(Append("00002,03 ", second));
    EXPECT_EQ(Used(), 4095u);
    EXPECT_FALSE(FileExists(LogPath()) && !ReadWholeFile(LogPath()).empty());
    // One more byte would reach the capacity: the buffer goes to the file first and the
    // new record is then the only content.
    std::string third = Line(96, 'c');
    ASSERT_TRUE(Append("00003,03 ", third));
    EXPECT_EQ(ReadWholeFile(LogPath()), "00001,03 " + first + "00002,03 " + second);
    EXPECT_EQ(Buffered(), "00003,03 " + third);
}

TEST_F(LogBufferTest, CapacityZeroWritesEveryRecordStraightIntoTheFile)
{
    DWORD zero = 0;
    AttachAsService(&zero);
    ASSERT_TRUE(Append("00001,03 ", "one\r\n"));
    ASSERT_TRUE(Append("00002,03 ", "two\r\n"));
    EXPECT_EQ(ReadWholeFile(LogPath()), "00001,03 one\r\n00002,03 two\r\n");
    EXPECT_EQ(Used(), 0u);
    EXPECT_EQ(settings_.lineCounter, 2);
}

TEST_F(LogBufferTest, WithoutBufferObjectAnOrdinaryProcessWritesDirectlyAndCreatesNothing)
{
    g_log.serviceMode = false;
    g_log.globalNames = true;
    ASSERT_TRUE(Append("00001,03 ", "direct\r\n"));
    EXPECT_EQ(ReadWholeFile(LogPath()), "00001,03 direct\r\n");
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, VXLOG_BUFFER_NAME), nullptr);
    EXPECT_EQ(settings_.lineCounter, 1);
    // A read-only block is not counted in.
    g_log.writable = false;
    ASSERT_TRUE(Append("00002,03 ", "direct\r\n"));
    EXPECT_EQ(settings_.lineCounter, 1);
}

TEST_F(LogBufferTest, DamagedUsedCountNeverLeadsOutsideTheMapping)
{
    AttachAsService(nullptr);
    for (DWORD used : {16384u, 16385u, 16388u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        memset(Text(), 'x', 16384);
        Used() = used;
        // A flush leaves such a buffer alone.
        ASSERT_TRUE(FlushLogBuffer());
        EXPECT_EQ(ReadWholeFile(LogPath()), "") << used;
        // An append discards the content it cannot trust and stores its record.
        ASSERT_TRUE(Append("00001,03 ", "after damage\r\n")) << used;
        EXPECT_EQ(Buffered(), "00001,03 after damage\r\n") << used;
        EXPECT_EQ(Text()[Used()], 0);
    }
}

TEST_F(LogBufferTest, CountAboveOwnCapacityIsLeftToTheLargerProcessWhileItFits)
{
    DWORD four = 4;
    AttachAsService(&four);
    // Another process with the full capacity filled the buffer beyond ours.
    memset(Text(), 'x', 10000);
    Used() = 10000;
    ASSERT_TRUE(Append("00001,03 ", "small\r\n"));
    EXPECT_EQ(Used(), 10000u + 16u);
    EXPECT_EQ(ReadWholeFile(LogPath()), "");
    // Near the end of the text area the record no longer fits: the content is written
    // out rather than lost, and the record starts the emptied buffer.
    memset(Text(), 'y', 16300);
    Used() = 16300;
    std::string line = Line(200);
    ASSERT_TRUE(Append("00002,03 ", line));
    EXPECT_EQ(ReadWholeFile(LogPath()), std::string(16300, 'y'));
    EXPECT_EQ(Buffered(), "00002,03 " + line);
}

TEST_F(LogBufferTest, RecordLongerThanTheCapacityFollowsTheBufferedOnesIntoTheFile)
{
    DWORD four = 4;
    AttachAsService(&four);
    ASSERT_TRUE(Append("00001,03 ", "short\r\n"));
    std::string longLine = Line(5000, 'L');
    ASSERT_TRUE(Append("00002,03 ", longLine));
    EXPECT_EQ(ReadWholeFile(LogPath()), "00001,03 short\r\n00002,03 " + longLine);
    EXPECT_EQ(Used(), 0u);
}

TEST_F(LogBufferTest, UnusableFileKeepsTheBufferAndDropsTheRecordThatNeededTheFlush)
{
    DWORD four = 4;
    AttachAsService(&four);
    std::string first = Line(4000);
    ASSERT_TRUE(Append("00001,03 ", first));
    MakeFolders("C:\\lstest\\elsewhere");
    SetLogPath("C:\\lstest\\elsewhere\\client.log");
    bool bad = false;
    EXPECT_FALSE(FlushLogBuffer(&bad));
    EXPECT_TRUE(bad);
    EXPECT_FALSE(Append("00002,03 ", Line(200), &bad));
    EXPECT_TRUE(bad);
    EXPECT_EQ(Buffered(), "00001,03 " + first);
    EXPECT_FALSE(FileExists("C:\\lstest\\elsewhere\\client.log"));
}

TEST_F(LogBufferTest, DetachReleasesTheMapping)
{
    AttachAsService(nullptr);
    DetachLogBuffer();
    EXPECT_FALSE(g_logStore.bufferMapping);
    EXPECT_FALSE(g_logStore.bufferView);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, VXLOG_BUFFER_NAME), nullptr);
    // Without a view and outside the global namespace: direct mode.
    g_log.globalNames = false;
    ASSERT_TRUE(Append("00001,03 ", "no buffer\r\n"));
    EXPECT_EQ(ReadWholeFile(LogPath()), "00001,03 no buffer\r\n");
}

} // namespace

namespace {

TEST_F(LogBufferTest, OnlyAServiceProcessCreatesTheMapping)
{
    HANDLE h = nullptr;
    void* v = nullptr;
    bool created = true;
    EXPECT_FALSE(MapLogBuffer(false, nullptr, kLogBufferMappingSize, &created, &h, &v));
    EXPECT_FALSE(MapLogBuffer(false, VXLOG_BUFFER_NAME, kLogBufferMappingSize, &created, nullptr, &v));
    EXPECT_FALSE(MapLogBuffer(false, VXLOG_BUFFER_NAME, kLogBufferMappingSize, &created, &h, nullptr));
    EXPECT_FALSE(MapLogBuffer(false, VXLOG_BUFFER_NAME, kLogBufferMappingSize, &created, &h, &v));
    EXPECT_EQ(h, nullptr);

    ASSERT_TRUE(MapLogBuffer(true, VXLOG_BUFFER_NAME, kLogBufferMappingSize, &created, &h, &v));
    EXPECT_TRUE(created);
    EXPECT_EQ(*static_cast<DWORD*>(v), 0u);
    // Both already set: success, nothing changes.
    HANDLE sameH = h;
    void* sameV = v;
    ASSERT_TRUE(MapLogBuffer(true, VXLOG_BUFFER_NAME, kLogBufferMappingSize, &created, &sameH, &sameV));
    EXPECT_EQ(sameH, h);
    EXPECT_EQ(sameV, v);
    // An ordinary process opens the existing one and sees the same memory.
    HANDLE h2 = nullptr;
    void* v2 = nullptr;
    ASSERT_TRUE(MapLogBuffer(false, VXLOG_BUFFER_NAME, kLogBufferMappingSize, &created, &h2, &v2));
    EXPECT_FALSE(created);
    *static_cast<DWORD*>(v) = 42;
    EXPECT_EQ(*static_cast<DWORD*>(v2), 42u);
    // A size the layout does not fit is refused by the attach.
    EXPECT_EQ(AttachLogBuffer(VXLOG_BUFFER_NAME, 16384, nullptr), nullptr);
    UnmapViewOfFile(v2);
    CloseHandle(h2);
    UnmapViewOfFile(v);
    CloseHandle(h);
}

} // namespace

namespace {

// A disk that holds only so many bytes of the log: a write that would go past them
// writes what still fits and then fails, as a full disk does.
LONGLONG g_diskRoom = 0;

BOOL WINAPI WriteToSmallDisk(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped)
{
    LARGE_INTEGER at{};
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(file, zero, &at, FILE_CURRENT))
        return FALSE;
    if (at.QuadPart + length <= g_diskRoom)
        return ::WriteFile(file, data, length, written, overlapped);
    DWORD part = at.QuadPart < g_diskRoom ? static_cast<DWORD>(g_diskRoom - at.QuadPart) : 0;
    DWORD done = 0;
    if (part)
        ::WriteFile(file, data, part, &done, overlapped);
    if (written)
        *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

// A record goes to the file whole or not at all: a write that fails part way is cut off
// again, and once there is room the next record follows the last whole one.
TEST_F(LogBufferTest, DirectRecordReachesTheFileWholeOrNotAtAll)
{
    g_log.globalNames = false;
    ASSERT_TRUE(Append("00001,03 ", "one\r\n"));
    const std::string before = ReadWholeFile(LogPath());
    ASSERT_EQ(before, "00001,03 one\r\n");

    gbx::SeamOverride smallDisk(g_logStorageCalls.writeFile, &WriteToSmallDisk);
    for (LONGLONG room : {0, 5, 9, 12}) {   // nothing, part of the header, the header, part of the line
        g_diskRoom = static_cast<LONGLONG>(before.size()) + room;
        // A failed write in direct mode is not reported.
        EXPECT_TRUE(Append("00002,03 ", "two\r\n"));
        EXPECT_EQ(ReadWholeFile(LogPath()), before) << room;
    }

    g_diskRoom = 1 << 20;
    ASSERT_TRUE(Append("00003,03 ", "three\r\n"));
    EXPECT_EQ(ReadWholeFile(LogPath()), before + "00003,03 three\r\n");
    EXPECT_EQ(settings_.lineCounter, 6);   // every append counts, written or not
}

// A flush that fails part way leaves no part of the buffer in the file and keeps the
// records buffered; they reach the file whole once there is room.
TEST_F(LogBufferTest, FlushThatFailsPartWayLeavesNoFragment)
{
    AttachAsService(nullptr);
    ASSERT_TRUE(Append("00001,03 ", "first\r\n"));
    ASSERT_TRUE(FlushLogBuffer());
    const std::string before = ReadWholeFile(LogPath());
    ASSERT_TRUE(Append("00002,04 ", "second\r\n"));
    ASSERT_TRUE(Append("00003,05 ", "third\r\n"));
    const std::string buffered = Buffered();

    gbx::SeamOverride smallDisk(g_logStorageCalls.writeFile, &WriteToSmallDisk);
    g_diskRoom = static_cast<LONGLONG>(before.size() + buffered.size()) - 3;
    EXPECT_FALSE(FlushLogBuffer());
    EXPECT_EQ(ReadWholeFile(LogPath()), before);
    EXPECT_EQ(Buffered(), buffered);

    g_diskRoom = 1 << 20;
    ASSERT_TRUE(FlushLogBuffer());
    EXPECT_EQ(ReadWholeFile(LogPath()), before + buffered);
}

} // namespace
