// Drives log storage directly: a settings block of the test's own, a log folder of its
// own under a product folder, and the storage state reset around every test.
#pragma once
#include <windows.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "access/libs/vxlog/vxLogService/vxLogSettings.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include "tests/support/testSupport.h"

bool DirectoryExists(const std::string& path);
void SetLogBufferSizeInKB(const DWORD* kilobytes);   // null removes the value

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void SetLogPath(const std::string& path);
    std::string LogPath() const { return folder_ + "\\VorlaClient.log"; }
    // Records a process would append: header and line as the log call builds them.
    bool Append(const std::string& header, const std::string& line, bool* badPath = nullptr);

    VXLogSettings settings_{};
    std::string folder_;
};

// Reparse points through the seam: paths reported as junctions or symbolic links,
// and the removal requests that storage sent.
struct FakeReparse {
    std::map<std::string, DWORD> tags;          // lower-case path -> reparse tag
    std::vector<std::pair<std::string, DWORD>> removed;
    bool removalFails = false;
    std::string lastOpened;
};
extern FakeReparse g_fakeReparse;

// Replaces the reparse-related calls of the guarded file operations for one scope.
class FakeReparseSeam {
public:
    FakeReparseSeam();

private:
    gbx::SeamOverride<decltype(&::FindFirstFileA)> find_;
    gbx::SeamOverride<decltype(&::GetFileAttributesA)> attributes_;
    gbx::SeamOverride<decltype(&::CreateFileA)> open_;
    gbx::SeamOverride<decltype(&::DeviceIoControl)> control_;
    gbx::SeamOverride<decltype(&::DeleteFileA)> delete_;
};
