// The exact line format as the log file holds it, record headers included, for the
// log call, the level-name call and the hex dump.
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "stressSupport.h"
#include <gtest/gtest.h>
#include <cstdio>

namespace {

const char kFolder[] = "C:\\users\\Public\\Vorla Zidade\\Logging\\lineFile";

class LineInFile : public ::testing::Test {
protected:
    // The registry values are set before VXLogInit so that the log starts with them; deleting the
    // two sizes leaves the defaults. The old file goes because ExpectFile counts every record it
    // finds.
    void SetUp() override
    {
        logPath_ = std::string(kFolder) + "\\VorlaClient.log";
        DeleteFileA(logPath_.c_str());
        SetLoggingText("LogFileName", logPath_);
        DeleteLoggingValue("LogSizeInMB");
        DeleteLoggingValue("LogBufferSizeInKB");
        ASSERT_TRUE(VXLogInit());
        VXLogSetModuleName("line file");
    }
    void TearDown() override { VXLogUninit(); }

    // The header after the time stamp, as this thread's lines carry it.
    static std::string Head(int level)
    {
        // The module name set as "line file" stands in the header as "line_file". The thread id is
        // padded to three characters, so 0xAB gives "tAB " and then the separating blank.
        char text[512];
        snprintf(text, sizeof text, " %d %s logstress_tests.exe line_file p%04d t%-3X ", level, LogUserName().c_str(),
                 static_cast<int>(GetCurrentProcessId()), static_cast<unsigned>(GetCurrentThreadId()));
        return text;
    }

    struct Expected {
        int fieldCount;
        std::string afterTime;   // the line from the blank after the time stamp, CR LF included
    };

    void ExpectFile(const std::vector<Expected>& expected)
    {
        // The log is closed before the file is read, so that lines still in the buffer have
        // reached it.
        ASSERT_TRUE(VXLogUninit());
        LogReadback log = ReadOneLogFile(logPath_);
        for (const std::string& e : log.errors)
            ADD_FAILURE() << "torn or malformed record in " << e;
        ASSERT_EQ(log.records.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const LogRecord& r = log.records[i];
            EXPECT_EQ(r.fieldCount, expected[i].fieldCount) << r.line;
            // The time stamp takes 23 characters. Its value differs from run to run, so only its
            // width and its characters are checked.
            EXPECT_EQ(r.line.size(), 23 + expected[i].afterTime.size()) << r.line;
            EXPECT_EQ(r.line.substr(23), expected[i].afterTime);
            EXPECT_EQ(r.line.substr(0, 23).find_first_not_of("0123456789/ :."), std::string::npos) << r.line;
        }
    }

    std::string logPath_;
};

TEST_F(LineInFile, LogCall)
{
    std::string longMessage(5000, 'x');
    // A braced list is evaluated left to right, which fixes the order of the records. Each call
    // returns the length of the line with its CR LF, without the nine characters of record header.
    int lengths[] = {
        VXLogWrite(VXLOG_INFO, "C:\\src\\dir\\file.cpp", 42, "Comp", 0, "hello %d", 5),
        VXLogWrite(VXLOG_ERROR, "plain.cpp", 7, "line_file", 0, "component equal to the module"),
        VXLogWrite(VXLOG_WARNING, "a\\b.cpp", -1, nullptr, 9, "no component, unknown id"),
        VXLogWrite(VXLOG_INFO, "f.cpp", 1, "Comp", 0, "%s", longMessage.c_str()),
    };
    // A long line is cut to 4036 characters before the CR LF, 4038 in all, whatever the length of
    // the head: a longer user name leaves room for fewer x.
    std::string cutHead = Head(3) + "f.cpp:1 - 'Comp' ";
    // A component that is null or equal to the module name is left out, and the field count drops
    // from 9 to 8.
    std::vector<Expected> expected = {
        {9, Head(3) + "file.cpp:42 - 'Comp' hello 5\r\n"},
        {8, Head(1) + "plain.cpp:7 - component equal to the module\r\n"},
        {8, Head(2) + "b.cpp:-1 - no component, unknown id\r\n"},
        {9, cutHead + std::string(4036 - 23 - cutHead.size(), 'x') + "\r\n"},
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lengths[i], static_cast<int>(23 + expected[i].afterTime.size())) << i;
    EXPECT_EQ(lengths[3], 4038);
    ExpectFile(expected);
}

TEST_F(LineInFile, LevelNameCall)
{
    int lengths[] = {
        VXLogWriteByLevelName("Comp", "warning", 77, "by %s", "name"),
        VXLogWriteByLevelName(nullptr, "PANIC", 0, "no component"),
        VXLogWriteByLevelName("line_file", "INFO", 4294967295u, "printed although equal to the module"),
    };
    // Unlike the log call, this one prints a component equal to the module name, so only the null
    // component gives 8 fields.
    std::vector<Expected> expected = {
        {9, Head(2) + "id:77 - 'Comp' by name\r\n"},
        {8, Head(0) + "id:0 - no component\r\n"},
        {9, Head(3) + "id:4294967295 - 'line_file' printed although equal to the module\r\n"},
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lengths[i], static_cast<int>(23 + expected[i].afterTime.size())) << i;
    ExpectFile(expected);
}

TEST_F(LineInFile, HexDump)
{
    unsigned char data[33];
    for (int i = 0; i < 33; ++i)
        data[i] = static_cast<unsigned char>(i * 9 + 0x1F);   // spans controls, '%', text and 0x7F and above
    data[1] = '%';
    VXLogHexDump(VXLOG_INFO, "Dump", data, 33);
    VXLogHexDump(VXLOG_INFO, "line_file", data, 3);
    // 33 bytes give two full rows and one single byte. A full hex column is 47 characters wide and
    // followed by two blanks, so 2 characters of hex need 47 blanks to reach the text and 8 need
    // 41. The values wrap at index 25: 25 * 9 + 31 = 256, shown as 00.
    std::string head = Head(3) + "<>:0 - ";
    std::vector<Expected> expected = {
        {9, head + "'Dump' 0000  1f 25 31 3a 43 4c 55 5e:67 70 79 82 8b 94 9d a6  ..1:CLU^gpy.....\r\n"},
        {9, head + "'Dump' 0010  af b8 c1 ca d3 dc e5 ee:f7 00 09 12 1b 24 2d 36  .............$-6\r\n"},
        {9, head + "'Dump' 0020  3f" + std::string(47, ' ') + "?\r\n"},
        // A component equal to the module name is not printed.
        {8, head + "0000  1f 25 31" + std::string(41, ' ') + "..1\r\n"},
    };
    ExpectFile(expected);
}

} // namespace
