// What the host-service tests share: whole log lines, the helper process, paths.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "tests/support/testSupport.h"

// The second process of the tests, built beside them.
inline std::string HelperPath() { return BesideThisProgram("hostservices_helper.exe"); }
std::string AppDataFolder();
// Runs the helper with the arguments; its exit code, or -1.
int RunHelper(const std::string& arguments, DWORD timeoutMs = 20000);
HANDLE StartProcess(const std::string& commandLine);
// Waits until the file exists (bounded); false when it never appeared.
bool WaitForFile(const std::string& path, DWORD timeoutMs = 20000);

// Every line the log hands to its output hook while this object lives, with the log
// started at level 9.
class WholeLines {
public:
    WholeLines();
    ~WholeLines();
    // The lines without their 23-character time stamp and without the line ending.
    std::vector<std::string> lines() const;
    void clear();
    // The line as this thread writes it from the source file at the line that holds
    // `marker` (the occurrence-th such line): " L user image module pid tid file:N - ..."
    static std::string Expected(unsigned level, const char* sourceFile, const char* marker, const char* component,
                                const std::string& message, int occurrence = 1);
    bool has(const std::string& line) const;
};
