// What the stress tests share: the writer processes, the registry of the logging
// configuration, and reading the log back record by record.
#pragma once
#include <windows.h>
#include <map>
#include <string>
#include <vector>
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"

constexpr const char* kLoggingKey = "SOFTWARE\\Vorla Zidade\\Logging";

// One started helper process (logstress_writer.exe beside the test, or the given program).
class HelperProcess {
public:
    explicit HelperProcess(const std::string& arguments);
    HelperProcess(const std::string& program, const std::string& arguments);
    bool started() const { return process_.valid(); }
    DWORD pid() const { return pid_; }
    HANDLE handle() const { return process_.get(); }
    bool running() const;
    // The exit code, or -1 when the process did not end in time (it is then killed).
    int Wait(DWORD timeoutMs);
    void Kill() { TerminateProcess(process_.get(), 9); WaitForSingleObject(process_.get(), 10000); }

private:
    gbx::UniqueHandle process_;
    DWORD pid_ = 0;
};

gbx::UniqueHandle NamedEvent(const char* name);

// The writer program of this build, and that of the build of the other bitness (the
// 32-bit one beside a 64-bit test; empty when the build names none).
std::string OwnWriter();
std::string OtherBitnessWriter();
// True when the process runs under the 32-bit emulation layer.
bool IsWow64(HANDLE process);

// HKLM values of the logging configuration, in the 32-bit view.
void SetLoggingText(const char* name, const std::string& value);
void SetLoggingDword(const char* name, DWORD value);
void DeleteLoggingValue(const char* name);

// The user field as the log writes it for this process's user.
std::string LogUserName();

// One record read back from a log file.
struct LogRecord {
    std::string file;
    size_t offset = 0;
    int fieldCount = 0;
    std::string line;   // with its CR LF
};

// The records of the log file and its numbered backups, oldest first. A stretch that
// is not a well-formed record ("%05d,%02d " whose length is that of the line up to and
// including its CR LF) is reported in errors, and reading goes on at the next line end.
struct LogReadback {
    std::vector<LogRecord> records;
    std::vector<std::string> errors;
    std::vector<std::string> files;   // the files that existed
    size_t bytes = 0;
};
LogReadback ReadLogWithBackups(const std::string& logPath);
LogReadback ReadOneLogFile(const std::string& path);

// What each writer was asked to write.
struct WriterPlan {
    DWORD pid = 0;
    int threads = 1;
    int linesPerThread = 0;
    int maxPadding = 0;
};

// Every record must be a line of one of the writers, intact and in the exact format,
// each line of each writer present exactly once and, per thread, in the order written.
// Returns the faults found (empty when the log is complete); at most a few of each kind.
std::vector<std::string> CheckWriterLines(const LogReadback& log, const std::map<int, WriterPlan>& writers);
