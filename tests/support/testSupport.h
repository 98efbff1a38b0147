// What the test programs share: whole files, the paths of helper programs, folder listings.
#pragma once
#include <string>
#include <vector>

// The file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// A program or library built beside the running test program.
std::string BesideThisProgram(const std::string& name);
// A path that the build passes in (a Unix path), as a Windows path: Wine maps the root
// as drive Z:.
std::string FromBuildPath(const char* unixPath);
// The names in a folder that match the pattern ("*.tmp"), "." and ".." left out.
std::vector<std::string> FolderEntries(const std::string& folder, const char* pattern = "*");
