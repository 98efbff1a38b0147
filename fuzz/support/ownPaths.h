// How the product decides about a log path read from the settings block, composed from
// its rules as the Windows side does it: IsOwnLogPath (the paths this process derives,
// the fallback name) and GetLogFileHandle's test before anything is opened.
#pragma once
#include <string>
#include <vector>

struct OwnLogPaths {
    std::vector<std::string> gathered;   // at most 8, each at most 259 characters
    std::string defaultPath;             // storage's own default
};

// IsOwnLogPath, for a process with a shared (not a private) block.
bool ProductIsOwnLogPath(const char* path, const OwnLogPaths& own);
// GetLogFileHandle opens, creates or writes only at a path for which this holds.
bool ProductUsesLogPath(const char* path, const OwnLogPaths& own);
