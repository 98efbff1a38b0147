// What the driver trace tests share: the logman double's record and controls, the
// expected command lines, whole log lines with their source positions, the registry
// value, the trace folder and the helper process.
#pragma once
#include <windows.h>
#include "tests/support/testSupport.h"
#include <string>
#include <vector>

struct DriverRow {
    const char* traceName;
    GUID provider;
    const char* failure;
};
extern const DriverRow kDriverRows[4];

// The system's tool in the system's Windows folder, and the product's log folder in the
// ProgramData known folder, whatever the environment says.
std::string LogmanPath();    // quoted
std::string TraceFolder();   // ends in a backslash
// Registry form, as the system itself writes an identifier.
std::string ProviderText(const GUID& id);

std::string CreateLine(const char* traceName);
std::string UpdateLine(const char* traceName, const GUID& provider, unsigned level);
std::string StartLine(const char* traceName);
std::string StopLine(const char* traceName);
std::string DeleteLine(const char* traceName);
// The twelve lines of a switch on, and the eight of a switch off.
std::vector<std::string> SwitchOnLines(unsigned level);
std::vector<std::string> SwitchOffLines();

// An environment variable of this process (inherited by logman runs) for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();

private:
    std::string name_;
    std::string saved_;
    bool had_;
};

// A fresh record file for the double; Commands() are its command lines, All() every line.
class LogmanRecord {
public:
    LogmanRecord();
    std::vector<std::string> Commands() const;
    std::vector<std::string> All() const;

private:
    std::string path_;
    ScopedEnv env_;
};

// Every line that reaches the output hook, whole but for the time stamp.
void StartCollectingLines();
void StopCollectingLines();
std::vector<std::string> CollectedLines();
void ClearCollectedLines();

// The line as the log writes it after the time stamp: " 1 user image module p.. t.. "
// + "file:line - " + text + CR LF. The position is the line of the product's source
// file (under access/libs/vxlog/vxLogService/Win32) that holds `snippet`.
std::string WholeLine(unsigned level, const char* sourceFile, const char* snippet, const std::string& text,
                      DWORD threadId = GetCurrentThreadId());

// "EnableDriverLogs" in the given registry view: "<none>" when absent, else
// "type=<n> size=<n> value=<n>".
std::string DriverLogsValue(REGSAM view = KEY_WOW64_32KEY);
void PrepareLoggingKey();          // the key exists and holds no "EnableDriverLogs"
void SetDriverLogsValue(DWORD value);

// Files.
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);   // "<none>" when the file cannot be read
void EmptyTraceFolder();

// The helper beside the test program.
int RunHelper(const std::string& arguments, DWORD timeoutMs);
HANDLE StartHelper(const std::string& arguments);
// Processes named logman.exe that are still running.
int RunningLogmanCount();
