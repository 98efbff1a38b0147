// What test programs and doubles share: whole files, UTF-8 records, helper paths, folder listings.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

// The text in UTF-8, as the doubles record it; "<null>" for a null text.
std::string ToUtf8(const wchar_t* text);

// The file's bytes; empty when it cannot be read. The UTF-16 forms take paths that the
// ANSI code page cannot carry.
std::string ReadWholeFile(const std::string& path);
std::string ReadWholeFile(const std::wstring& path);
// Writes the bytes as the whole file; false when it cannot be written.
bool WriteWholeFile(const std::string& path, const std::string& content);
bool WriteWholeFile(const std::wstring& path, const std::string& content);
// A file (not a folder) at the path; PathExists: anything at the path.
bool FileExists(const std::string& path);
bool PathExists(const std::string& path);
// Creates every folder of the path that is missing; the path names a folder.
void MakeFolders(const std::string& path);
// A program or library built beside the running test program.
std::string BesideThisProgram(const std::string& name);
// Text in the ANSI code page, as the A functions take it, and back; a character the code
// page lacks becomes its replacement character.
std::string WideToAnsi(const std::wstring& text);
std::wstring AnsiToWide(const std::string& text);
// A path that the build passes in (a Unix path in UTF-8), as a Windows path: Wine maps the
// root as drive Z:. The narrow form is in the ANSI code page.
std::wstring FromBuildPathW(const char* unixPath);
std::string FromBuildPath(const char* unixPath);
// The names in a folder that match the pattern ("*.tmp"), "." and ".." left out.
std::vector<std::string> FolderEntries(const std::string& folder, const char* pattern = "*");
// Starts the command line; the process (the caller closes it), or null.
HANDLE StartCommand(const std::string& commandLine);
// Runs the command line and waits at most timeoutMs: its exit code, or -1 when it did not
// start or had to be ended at the bound.
int RunCommand(const std::string& commandLine, DWORD timeoutMs);
// "LogFileName" under HKLM "SOFTWARE\Vorla Zidade\Logging" (32-bit view), or the value
// deleted for null; false when the key cannot be opened.
bool SetLogFileName(const char* value);
// Whole records of the shared log ("%05d,%02d " and a line ending in CR LF), at least
// `bytes` long in all: what other processes wrote, for a log that must reach its limit.
std::string LogRecordsOfAtLeast(size_t bytes);
// The log's output callback for tests: each line, without its last newline, kept in order.
int CollectingHook(const char* format, ...);
std::vector<std::string>& HookedLines();
// Asks the link tests' driver (tests/loglinks/linkDriver.py, which runs the test
// program) for a link at `path` to `target`, both C:\ paths; whatever was at `path` is
// moved to "<path>.moved". The driver plants a Unix symbolic link, which Wine follows as
// Windows follows a planted link. False when no link came in time.
bool PlantLink(const std::string& path, const std::string& target);
// Takes the link at `path` away again and moves "<path>.moved" back.
bool RemoveLink(const std::string& path);
// The SID of this process's user, found without the code under test.
std::string ProcessUserSid();
