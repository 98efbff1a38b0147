// The banner: a framed block at the top of a program's log lines that says which program
// started, when, on which system and for which user.
#pragma once

// Writes fifteen lines at level 0 under "***" through the log call (nothing to return); an
// absent text shows as "<none>". Each line takes the settings mutex as any stored line does.
void VXLogBanner(const char* title, const char* productVersion, const char* buildVersion);
