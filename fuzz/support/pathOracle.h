// The path rules, stated again from their descriptions in plain string code, so that a
// target can tell a wrong answer of the product's rules: the text as characters of the
// code page in use (a lead byte and the byte after it are one character), letter case
// aside only for the 26 ASCII letters.
#pragma once
#include <string>
#include <vector>

// The characters of the text, each one or two bytes.
std::vector<std::string> OracleCharacters(const std::string& text);
// The parts between separators ('\' or '/' characters).
std::vector<std::string> OracleComponents(const std::string& text);
// Equal, ASCII letters compared without their case.
bool OracleSameText(const std::string& a, const std::string& b);
// "X:\..." with no ':', '*' or '?' after the drive and no ".." part.
bool OracleIsLocalDrivePath(const std::string& path);
// A part of the path, with a separator before and after it, is "Vorla Zidade" or "Vorla
// Zarevu"; no part is "..".
bool OracleInProductFolder(const std::string& path);
// The candidate up to the extension of its file name.
std::string OracleStem(const std::string& candidate);
// path is candidate, or the time-stamped name built from it: the stem, ".", 17 digits, ".log".
bool OracleIsNameOf(const std::string& path, const std::string& candidate);
// The folder part up to and including the last separator.
std::string OracleFolderPrefix(const std::string& path);
// The folder part without its last separator: up to the last '\', or with slashToo the
// last '/' when there is no '\'; empty when there is none.
std::string OracleFolderOf(const std::string& path, bool slashToo);
