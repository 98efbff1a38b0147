// Collects the log lines of a test through the log's output hook: the part after " - ",
// and the whole lines with the date and time masked (tests/support/wholeLogLine.h).
#pragma once
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "tests/support/wholeLogLine.h"
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

// The log takes a plain function as its hook, so the captured lines are static and shared by all
// instances. Only one capture may exist at a time.
class LogCapture {
public:
    LogCapture()
    {
        // Emptied here and not in the destructor, so nothing carries over from an earlier test.
        lines().clear();
        wholeLines().clear();
        VXLogInit();
        VXLogSetOutputCallback(&Hook);
    }
    ~LogCapture()
    {
        // The hook is withdrawn before the log shuts down.
        VXLogSetOutputCallback(nullptr);
        VXLogUninit();
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> captured;
        return captured;
    }
    static std::vector<std::string>& wholeLines()
    {
        static std::vector<std::string> captured;
        return captured;
    }
    static bool Has(const std::string& line)
    {
        return std::find(lines().begin(), lines().end(), line) != lines().end();
    }
    static size_t Count(const std::string& line)
    {
        return std::count(lines().begin(), lines().end(), line);
    }
    static bool AnyContains(const std::string& text)
    {
        for (const auto& l : lines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    static int Hook(const char* format, ...)
    {
        va_list ap;
        va_start(ap, format);
        // The format is ignored: the first variable argument must be the finished line as a C
        // string.
        const char* text = va_arg(ap, const char*);
        va_end(ap);
        std::string line = text ? text : "";
        wholeLines().push_back(wholeline::MaskTime(line));
        // Cuts at the first separator, so "time - a - b" becomes "a - b". A line without one is
        // kept whole.
        size_t at = line.find(" - ");
        if (at != std::string::npos)
            line = line.substr(at + 3);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines().push_back(line);
        return 0;
    }
};
