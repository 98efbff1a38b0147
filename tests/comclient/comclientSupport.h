// Shared pieces of the installer-service client tests: log lines through the output
// hook, folders that hold a module and (or not) a vxIpc.dll double, the double's
// controls and its record, and the class registration of the legacy factory.
#pragma once
#include "tests/support/testSupport.h"
#include <windows.h>
#include <objbase.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <sstream>
#include <functional>
#include <string>
#include <vector>
#include "tests/support/wholeLogLine.h"

// "Z:" + a build path with backslashes: how Wine shows a Unix path.
std::string IpcDoublePath();
std::string IpcDoubleWithoutClassObjectPath();
// The double that imports vxIpcPart.dll, that library, and a decoy of the same name.
std::string IpcDoubleWithDependencyPath();
std::string IpcPartPath();
std::string IpcPartDecoyPath();
std::string AccessHostPath();

// Lines that reached the log's output hook, each as the part after " - " without the
// line end: "'component' message".
std::vector<std::string> LogLines();
// The same lines whole, the date and time masked (tests/support/wholeLogLine.h).
std::vector<std::string> WholeLogLines();
void ClearLogLines();

// Starts the log with the hook and the given threshold; stops it afterwards. Also
// enters the multithreaded apartment (the access service double lives there) and
// clears every VXIPC_* control.
class ComClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static void SetLogThreshold(DWORD level);
};

// A fresh folder in the temporary folder holding a copy of an empty module named
// vxInstallerClient.dll, loaded; with `ipcLibrary` non-empty, that file is copied
// beside it as vxIpc.dll. The folder's name starts with `stem`, which may hold characters
// that the ANSI code page lacks; the narrow paths show it in that code page.
class ModuleFolder {
public:
    explicit ModuleFolder(const std::string& ipcLibrary, const wchar_t* stem = L"comclient-");
    ~ModuleFolder();
    HMODULE module() const { return module_; }
    const std::string& folder() const { return folder_; }
    std::string IpcPath() const { return folder_ + "vxIpc.dll"; }
    std::wstring IpcPathW() const { return folderW_ + L"vxIpc.dll"; }

private:
    std::wstring folderW_;
    std::string folder_;
    HMODULE module_ = nullptr;
};

// Points VXIPC_RECORD at a fresh file and reads its lines back.
class IpcRecord {
public:
    IpcRecord();
    ~IpcRecord();
    std::vector<std::string> Lines() const;

private:
    std::string path_;
};

void SetIpcControl(const char* name, const char* value);

// HKCU\Software\Classes\CLSID\{CLSID_CompatibilityIpcFactory}\InprocServer32 for its lifetime.
class LegacyFactoryRegistration {
public:
    explicit LegacyFactoryRegistration(const std::string& dllPath);
    ~LegacyFactoryRegistration();
};

// Runs fn on a new thread that starts outside any COM apartment.
void RunOnNewThread(const std::function<void()>& fn);

std::string Hex(HRESULT status);
