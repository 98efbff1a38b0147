// The formatting step of the log call on its own: the finished line and its record
// header for fixed fields, without starting the log.
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogLineFormat.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>

namespace {

// Checks VXLogFormatLine with a fixed time, thread id, level and source position against text
// built here. Format supplies those arguments, Header rebuilds the matching start of the line from
// the names in g_log, and RecordHeader builds the length and field count. The constants are
// repeated in Header, so a change in Format or in the time needs the same change there.
const SYSTEMTIME kTime = {2026, 12, 5, 18, 7, 8, 9, 45};

bool Format(VXLogLine* line, const char* component, const char* tag, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool ok = VXLogFormatLine(line, kTime, 0x2A, VXLOG_INFO, "C:\\src\\f.cpp", 7, component, tag, format, args);
    va_end(args);
    return ok;
}

std::string Header()
{
    char text[1024];
    // The 5 in the time is the weekday, which SYSTEMTIME holds before the day and the line leaves
    // out. Two blanks follow "t2A" because the thread id is padded to three characters.
    snprintf(text, sizeof text, "2026/12/18 07:08:09.045 3 %s %s %s p%04d t2A  f.cpp:7 - ", g_log.userName,
             g_log.imageName, g_log.moduleName, static_cast<int>(g_log.processId));
    return text;
}

std::string RecordHeader(size_t length, int fields)
{
    char text[32];
    snprintf(text, sizeof text, "%05d,%02d ", static_cast<int>(length), fields);
    return text;
}

TEST(LineFormat, LineAndRecordHeaderForEachFieldSet)
{
    // The name is kept as "fmt_module", which is why the component of the second row equals it.
    VXLogSetModuleName("fmt module");
    struct Case {
        const char* component;
        const char* tag;
        size_t messageLength;
        const char* fields;   // what follows the header before the message
        // Eight fields are the base; a printed component and a printed tag add one each, so the
        // row with both has 10.
        int fieldCount;
    } cases[] = {
        {nullptr, nullptr, 1, "", 8},
        {"fmt_module", "", 10, "", 8},           // the module name is not printed again
        {"Comp", nullptr, 100, "'Comp' ", 9},
        {"Comp", "vpn one", 1000, "'vpn one' 'Comp' ", 10},
        {"Comp", nullptr, 3900, "'Comp' ", 9},
        {"Comp", nullptr, 6000, "'Comp' ", 9},   // cut at the line limit
    };
    for (const Case& c : cases) {
        std::string message(c.messageLength, 'm');
        VXLogLine line;
        ASSERT_TRUE(Format(&line, c.component, c.tag, "%s", message.c_str()));
        std::string expected = Header() + c.fields + message;
        // The limit counts the text without its line ending, so the cut comes first and the two
        // characters are added afterwards.
        if (expected.size() > kVXLogLineLimit)
            expected.resize(kVXLogLineLimit);
        expected += "\r\n";
        EXPECT_EQ(std::string(line.text), expected) << c.messageLength;
        EXPECT_EQ(line.length, expected.size());
        EXPECT_EQ(line.fieldCount, c.fieldCount);
        EXPECT_EQ(std::string(line.recordHeader), RecordHeader(expected.size(), c.fieldCount));
    }
}

// A message that is too long is cut, but a component that is too long makes the call fail.
TEST(LineFormat, ComponentThatDoesNotFitIsRefused)
{
    std::string component(4000, 'c');
    VXLogLine line;
    EXPECT_FALSE(Format(&line, component.c_str(), nullptr, "x"));
}

} // namespace
