/*
 * Runs the helper processes of a stress run, writes the registry values that configure logging,
 * and checks the log afterwards. ReadOneLogFile cuts a file into records by the length in each
 * header and notes what does not parse. ReadLogWithBackups joins the files in a fixed order, on
 * which the sequence check depends. CheckWriterLines then rebuilds each expected line from the
 * writer plans, compares it with the record and counts it, so that torn, altered, repeated,
 * reordered and lost lines show up as separate kinds of fault.
 */
#include "stressSupport.h"
#include "stressLine.h"
#include "tests/support/testSupport.h"
#include <cstdio>
#include <cstring>

namespace {

gbx::UniqueKey LoggingKey()
{
    gbx::UniqueKey key;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kLoggingKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                    key.put(), nullptr);
    return key;
}

std::string ReadFileText(const std::string& path, bool* exists)
{
    // Full sharing lets the log be read while another process still has it open. A file that
    // cannot be opened counts as absent, while an empty one exists with empty text.
    gbx::UniqueFile f(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    *exists = f.valid();
    std::string text;
    if (!f)
        return text;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(f.get(), buffer, sizeof buffer, &n, nullptr) && n > 0)
        text.append(buffer, n);
    return text;
}

bool IsDigits(const std::string& s, size_t at, size_t count)
{
    // A record cut off at the end of the text is refused here instead of being read past its end.
    if (at + count > s.size())
        return false;
    for (size_t i = at; i < at + count; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

std::string Shown(const std::string& text, size_t at, size_t count = 60)
{
    // The offset must not lie beyond the end of the text, or substr throws. Line endings become
    // bars to keep a fault on one line.
    std::string s = text.substr(at, count);
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = '|';
    return s;
}

// "dddd/dd/dd dd:dd:dd.ddd"
bool IsTimeStamp(const std::string& line)
{
    // A 0 in the pattern accepts any digit, other characters must match exactly. The pattern is 23
    // characters long, which is where CheckWriterLines starts its own comparison. Only the shape
    // is checked, so a month 99 passes.
    static const char pattern[] = "0000/00/00 00:00:00.000";
    if (line.size() < sizeof pattern - 1)
        return false;
    for (size_t i = 0; i < sizeof pattern - 1; ++i) {
        if (pattern[i] == '0' ? !(line[i] >= '0' && line[i] <= '9') : line[i] != pattern[i])
            return false;
    }
    return true;
}

} // namespace

std::string OwnWriter()
{
    return BesideThisProgram("logstress_writer.exe");
}

std::string OtherBitnessWriter()
{
#ifdef VX_OTHER_BITNESS_WRITER
    return FromBuildPath(VX_OTHER_BITNESS_WRITER);
#else
    return {};
#endif
}

bool IsWow64(HANDLE process)
{
    BOOL wow64 = FALSE;
    // A failed query gives false, the same answer as for a process outside the emulation layer.
    return IsWow64Process(process, &wow64) && wow64;
}

HelperProcess::HelperProcess(const std::string& arguments) : HelperProcess(OwnWriter(), arguments) {}

HelperProcess::HelperProcess(const std::string& program, const std::string& arguments)
{
    // The quotes keep a program path with spaces in one piece, since CreateProcessA takes the
    // program from the command line here. It also needs a writable buffer.
    std::string command = "\"" + program + "\" " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // On failure process_ stays empty; running() is then false and Wait returns -1.
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return;
    gbx::UniqueHandle thread(pi.hThread);
    process_.reset(pi.hProcess);
    pid_ = pi.dwProcessId;
}

bool HelperProcess::running() const
{
    return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

int HelperProcess::Wait(DWORD timeoutMs)
{
    if (!process_)
        return -1;
    // A timeout of 0 still collects the exit code of a process that has already ended. One that is
    // still running is killed, and -1 tells the caller so.
    if (WaitForSingleObject(process_.get(), timeoutMs) != WAIT_OBJECT_0) {
        Kill();
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return static_cast<int>(code);
}

gbx::UniqueHandle NamedEvent(const char* name)
{
    // Manual reset: one SetEvent releases all waiting processes and stays set until ResetEvent. If
    // the name already exists, the existing event is opened with its state unchanged, so a caller
    // that needs it unset must reset it.
    return gbx::UniqueHandle(CreateEventA(nullptr, TRUE, FALSE, name));
}

void SetLoggingText(const char* name, const std::string& value)
{
    gbx::UniqueKey key = LoggingKey();
    // The size of a REG_SZ value includes the terminating null.
    RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
}

void SetLoggingDword(const char* name, DWORD value)
{
    gbx::UniqueKey key = LoggingKey();
    RegSetValueExA(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void DeleteLoggingValue(const char* name)
{
    gbx::UniqueKey key = LoggingKey();
    RegDeleteValueA(key.get(), name);
}

std::string LogUserName()
{
    char name[260] = {};
    DWORD size = sizeof name;
    if (!GetUserNameA(name, &size))
        return {};
    std::string user(name);
    // Spaces separate the fields of a log line, so the name is compared with underscores: "Test
    // User" becomes "Test_User".
    for (char& c : user)
        if (c == ' ')
            c = '_';
    return user;
}

LogReadback ReadOneLogFile(const std::string& path)
{
    LogReadback log;
    bool exists = false;
    std::string text = ReadFileText(path, &exists);
    if (!exists)
        return log;
    log.files.push_back(path);
    log.bytes = text.size();
    size_t at = 0;
    while (at < text.size()) {
        // A header such as "00100,03 " has the length at 0, the comma at 5, the field count at 6,
        // a space at 8, and the line from 9. The size is checked before single characters are
        // indexed.
        bool ok = IsDigits(text, at, 5) && text.size() > at + 9 && text[at + 5] == ',' && IsDigits(text, at + 6, 2) &&
                  text[at + 8] == ' ';
        size_t length = ok ? static_cast<size_t>(atoi(text.substr(at, 5).c_str())) : 0;
        // A length below 2 would put the expected line ending before the start of the line. With
        // length 100 the ending must be at 107 and 108, and the next record starts at 109.
        ok = ok && length >= 2 && at + 9 + length <= text.size() && text.compare(at + 9 + length - 2, 2, "\r\n") == 0;
        // The line itself holds exactly one line ending, at its end.
        ok = ok && text.find("\r\n", at + 9) == at + 9 + length - 2;
        if (!ok) {
            char where[64];
            snprintf(where, sizeof where, " at offset %zu: ", at);
            log.errors.push_back(path + where + Shown(text, at));
            // Reading resumes after the next line ending, so a damaged record does not hide the
            // intact ones behind it. Without a further ending the rest of the file is given up.
            size_t next = text.find("\r\n", at);
            at = next == std::string::npos ? text.size() : next + 2;
            continue;
        }
        LogRecord r;
        r.file = path;
        r.offset = at;
        r.fieldCount = atoi(text.substr(at + 6, 2).c_str());
        r.line = text.substr(at + 9, length);
        log.records.push_back(std::move(r));
        at += 9 + length;
    }
    return log;
}

LogReadback ReadLogWithBackups(const std::string& logPath)
{
    LogReadback all;
    std::vector<std::string> names;
    // Backup 5 comes first and the current file last; files that do not exist add nothing.
    for (int n = 5; n >= 1; --n)
        names.push_back(logPath + "." + std::to_string(n) + ".old");
    names.push_back(logPath);
    for (const std::string& name : names) {
        LogReadback one = ReadOneLogFile(name);
        all.records.insert(all.records.end(), one.records.begin(), one.records.end());
        all.errors.insert(all.errors.end(), one.errors.begin(), one.errors.end());
        all.files.insert(all.files.end(), one.files.begin(), one.files.end());
        all.bytes += one.bytes;
    }
    return all;
}

std::vector<std::string> CheckWriterLines(const LogReadback& log, const std::map<int, WriterPlan>& writers)
{
    std::vector<std::string> faults;
    std::map<std::string, int> faultKinds;
    auto fault = [&](const std::string& kind, const std::string& text) {
        // Five examples of a kind are listed, but counting goes on for the total added at the end.
        if (++faultKinds[kind] <= 5)
            faults.push_back(kind + ": " + text);
    };
    for (const std::string& e : log.errors)
        fault("torn or malformed record", e);

    const std::string user = LogUserName();
    // seen[writer][thread][sequence]; last sequence per thread for the order.
    std::map<int, std::vector<std::vector<int>>> seen;
    std::map<int, std::vector<int>> last;
    std::map<int, std::vector<std::string>> threadIds;
    for (const auto& w : writers) {
        // The tables are sized from the plans, so a writer without a single line in the log is
        // still reported as missing all of them.
        seen[w.first].assign(w.second.threads, std::vector<int>(w.second.linesPerThread, 0));
        last[w.first].assign(w.second.threads, -1);
        threadIds[w.first].assign(w.second.threads, std::string());
    }

    for (const LogRecord& r : log.records) {
        const std::string& line = r.line;
        int writer = -1, thread = -1, sequence = -1;
        size_t marker = line.find(" - 'Stress' w");
        if (marker == std::string::npos ||
            sscanf(line.c_str() + marker + 12, "w%d t%d s%d", &writer, &thread, &sequence) != 3) {
            fault("foreign line", Shown(line, 0, 200));
            continue;
        }
        auto plan = writers.find(writer);
        // These bounds keep the indexing of the tables below within their size.
        if (plan == writers.end() || thread < 0 || thread >= plan->second.threads || sequence < 0 ||
            sequence >= plan->second.linesPerThread) {
            fault("unknown writer, thread or sequence", Shown(line, 0, 200));
            continue;
        }
        // The thread id is the only field the reader cannot know: it is taken from the
        // line and must stay the same for all lines of one thread.
        char head[512];
        int n = snprintf(head, sizeof head, " 3 %s logstress_writer.exe logstress p%04d t", user.c_str(),
                         static_cast<int>(plan->second.pid));
        unsigned threadId = 0;
        bool headOk = IsTimeStamp(line) && line.compare(23, n, head) == 0 &&
                      sscanf(line.c_str() + 23 + n, "%X", &threadId) == 1;
        char expectedTail[8192];
        // The thread id is padded to three characters: 2C is written as "2C ". The comparison runs
        // from after the time stamp to the end of the line, padding and line ending included.
        if (headOk)
            snprintf(expectedTail, sizeof expectedTail, "%s%-3X stressWriter.cpp:%d - 'Stress' %s\r\n", head,
                     threadId, sequence, StressMessage(writer, thread, sequence, plan->second.maxPadding).c_str());
        if (!headOk || line.compare(23, std::string::npos, expectedTail) != 0) {
            fault("line not as written", Shown(line, 0, 300));
            continue;
        }
        // A line rejected up to here is not counted in seen, so its sequence is also reported
        // missing unless an intact copy exists.
        if (r.fieldCount != 9) {
            fault("field count", Shown(line, 0, 100));
            continue;
        }
        std::string& tid = threadIds[writer][thread];
        char tidText[16];
        snprintf(tidText, sizeof tidText, "%X", threadId);
        if (tid.empty())
            tid = tidText;
        else if (tid != tidText)
            fault("thread id changed within one thread", Shown(line, 0, 200));
        int& count = seen[writer][thread][sequence];
        // A third or later copy adds no further fault.
        if (++count == 2)
            fault("duplicate", Shown(line, 0, 200));
        int& previous = last[writer][thread];
        // An equal number is a duplicate, not a change of order. The order 0, 2, 1, 3 gives one
        // fault, at 1.
        if (sequence < previous)
            fault("out of order", Shown(line, 0, 200));
        previous = sequence;
    }

    for (const auto& w : seen) {
        for (size_t t = 0; t < w.second.size(); ++t) {
            int missing = 0, first = -1;
            // The counter rises at each gap, and the first gap also sets first. With 0, 1 and 2
            // seen of 5, the text says 2 of 5 lines, the first s00003.
            for (size_t s = 0; s < w.second[t].size(); ++s)
                if (w.second[t][s] == 0 && missing++ == 0)
                    first = static_cast<int>(s);
            if (missing) {
                char text[128];
                snprintf(text, sizeof text, "writer %d thread %zu: %d of %zu lines, the first s%05d", w.first, t,
                         missing, w.second[t].size(), first);
                fault("missing", text);
            }
        }
    }
    // Twelve duplicates thus give five examples and "duplicate: 12 in all".
    for (const auto& k : faultKinds)
        if (k.second > 5)
            faults.push_back(k.first + ": " + std::to_string(k.second) + " in all");
    return faults;
}
