// What the host-service tests share: whole log lines, the helper process, paths.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "tests/support/testSupport.h"

// The second process of the tests, built beside them.
inline std::string HelperPath() { return BesideThisProgram("hostservices_helper.exe"); }
std::string AppDataFolder();
// The same folders in UTF-16, for paths that the ANSI code page cannot carry; no
// trailing backslash.
std::wstring AppDataFolderW();
std::wstring TempFolderW();
// The path in the ANSI code page, exactly; false when the code page cannot carry it.
bool AnsiPath(const std::wstring& path, std::string& narrow);
// A narrow path (in the ANSI code page) in UTF-16.
std::wstring Widened(const std::string& path);
bool WaitForFileW(const std::wstring& path, DWORD timeoutMs = 20000);
// The file's bytes once it exists and can be read (bounded); empty when it never could.
// A file that appears by a rename cannot be opened until the renaming handle is closed.
std::string WaitForFileText(const std::wstring& path, DWORD timeoutMs = 20000);
// Runs the helper with the arguments; its exit code, or -1.
int RunHelper(const std::string& arguments, DWORD timeoutMs = 20000);
HANDLE StartProcess(const std::string& commandLine);
// Waits until the file exists (bounded); false when it never appeared.
bool WaitForFile(const std::string& path, DWORD timeoutMs = 20000);

// The helper holding a named object ("hold-instance", "deny-event NAME", "deny-mutex
// NAME") until release() or the end of this object.
class HeldByHelper {
public:
    explicit HeldByHelper(const std::string& arguments);
    ~HeldByHelper();
    HeldByHelper(const HeldByHelper&) = delete;
    HeldByHelper& operator=(const HeldByHelper&) = delete;
    // The helper started and holds the object.
    bool held() const { return held_; }
    // Lets go of the object; true when the helper then ended.
    bool release();

private:
    std::string file_;
    HANDLE process_ = nullptr;
    bool held_ = false;
};

// While it lives, the user's roaming application-data folder is `folder` (created):
// the shell's folder setting of this user, as Windows keeps it, points there.
class RoamingFolderMovedTo {
public:
    explicit RoamingFolderMovedTo(const std::wstring& folder);
    ~RoamingFolderMovedTo();
    RoamingFolderMovedTo(const RoamingFolderMovedTo&) = delete;
    RoamingFolderMovedTo& operator=(const RoamingFolderMovedTo&) = delete;

private:
    std::wstring saved_;
    DWORD savedType_ = 0;
    bool hadValue_ = false;
};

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
