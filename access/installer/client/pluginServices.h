// The service paths that the exports call, as a table so that tests can stand in for
// the services and see exactly what an export hands them and how it reads the answer.
#pragma once
#include <windows.h>

struct PluginServices {
    int (*installPackage)(const wchar_t* packagePath);
    int (*advertisePackage)(const wchar_t* packagePath);
    int (*unadvertisePackage)(const wchar_t* packagePath);
    BOOL (*setupServiceInstallPackage)(const wchar_t* packagePath, DWORD timeoutMs, DWORD* resultWord);
};
extern PluginServices g_pluginServices;
