/*
 * Puts log storage into a known state around a test and plays reparse points for it. SetUp drops
 * what an earlier test left open, then installs the fixture's own settings block and a folder
 * named after the test; TearDown lets go of both before the block dies with the fixture. The fake
 * calls share g_fakeReparse: the find and attribute calls report its tags, the open call notes a
 * path, and the control call after it records and drops that path's tag.
 */
#include "storageFixture.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxZidadeCalls.h"
#include "access/libs/vxlog/vxLogService/vxLogOwnPaths.h"
#include <algorithm>
#include <cstring>

bool DirectoryExists(const std::string& path)
{
    // INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit alone would accept a missing
    // path.
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void SetLogBufferSizeInKB(const DWORD* kilobytes)
{
    HKEY key = nullptr;
    // The 32-bit view is named explicitly, so 32-bit and 64-bit builds write the same key.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vorla Zidade\\Logging", 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (kilobytes)
        RegSetValueExA(key, "LogBufferSizeInKB", 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(kilobytes), sizeof *kilobytes);
    else
        RegDeleteValueA(key, "LogBufferSizeInKB");
    RegCloseKey(key);
}

void StorageTest::SetUp()
{
    CloseLogFile();
    DetachLogBuffer();
    g_logStore.bufferCapacity = kLogBufferDefaultCapacity;
    g_logStore.knownGeneration = 0;
    memset(&settings_, 0, sizeof settings_);
    settings_.size = kVXLogSettingsSize;
    settings_.magic = static_cast<LONG>(kVXLogSettingsMagic);
    settings_.sizeLimit = 52428800;
    settings_.level = 3;
    settings_.fileState = VXLOG_FILE_READY;
    g_log.block = &settings_;
    g_log.writable = true;
    g_log.privateMode = false;
    g_log.serviceMode = false;
    g_log.globalNames = false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A test named Rotates gets C:\lstest\Rotates\Vorla Zidade\Logging; the suite name is not part
    // of it.
    folder_ = std::string("C:\\lstest\\") + info->name() + "\\Vorla Zidade\\Logging";
    MakeFolders(folder_);
    SetLogPath(LogPath());
}

void StorageTest::TearDown()
{
    // Storage is closed while the block is still set; settings_ is a member, so the pointer must
    // not outlive the test.
    CloseLogFile();
    DetachLogBuffer();
    g_log.block = nullptr;
    g_log.serviceMode = false;
    g_log.globalNames = false;
}

void StorageTest::SetLogPath(const std::string& path)
{
    // The test plays a process that derived this path itself (as from "LogFileName").
    g_logOwnPaths.ownLogPathCount = 0;
    AddOwnLogPath(path.c_str());
    memset(settings_.logFilePath, 0, sizeof settings_.logFilePath);
    // Copying one byte less than the zeroed field keeps the terminator; a longer path is cut.
    strncpy(settings_.logFilePath, path.c_str(), sizeof settings_.logFilePath - 1);
}

bool StorageTest::Append(const std::string& header, const std::string& line, bool* badPath)
{
    bool ignored = false;
    return AppendLogRecord(header.c_str(), line.c_str(), line.size(), badPath ? badPath : &ignored);
}

FakeReparse g_fakeReparse;

namespace {

std::string Lower(std::string s)
{
    // tolower is undefined for negative values, hence the unsigned cast.
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return (char)tolower((unsigned char)c); });
    return s;
}

HANDLE WINAPI FakeFindFirstFile(LPCSTR path, LPWIN32_FIND_DATAA data)
{
    HANDLE h = ::FindFirstFileA(path, data);
    auto it = g_fakeReparse.tags.find(Lower(path));
    // The path must really exist: a tag changes a successful find, never a failed one.
    if (h != INVALID_HANDLE_VALUE && it != g_fakeReparse.tags.end()) {
        data->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        data->dwReserved0 = it->second;
    }
    return h;
}

DWORD WINAPI FakeGetFileAttributes(LPCSTR path)
{
    DWORD attributes = ::GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && g_fakeReparse.tags.count(Lower(path)))
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes;
}

HANDLE WINAPI FakeCreateForReparse(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                   DWORD disposition, DWORD flags, HANDLE templ)
{
    // Any other way of opening fails, so a caller that would follow the link cannot reach the
    // removal.
    if (flags != (FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT) ||
        access != (GENERIC_READ | GENERIC_WRITE) || share != 0 || disposition != OPEN_EXISTING)
        return INVALID_HANDLE_VALUE;
    g_fakeReparse.lastOpened = Lower(path);
    // An event serves as a real handle that the caller can close.
    return CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

BOOL WINAPI FakeDeviceIoControl(HANDLE, DWORD code, LPVOID in, DWORD inSize, LPVOID, DWORD, LPDWORD,
                                LPOVERLAPPED)
{
    if (code != 0x000900AC || inSize != 8)
        return FALSE;
    DWORD tag = *static_cast<DWORD*>(in);
    if (g_fakeReparse.removalFails) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The handle is ignored: the path is that of the latest open. The tag is recorded as sent,
    // without comparing it to the stored one.
    g_fakeReparse.removed.emplace_back(g_fakeReparse.lastOpened, tag);
    g_fakeReparse.tags.erase(g_fakeReparse.lastOpened);
    return TRUE;
}

BOOL WINAPI FakeDeleteFile(LPCSTR path)
{
    g_fakeReparse.tags.erase(Lower(path));
    return ::DeleteFileA(path);
}

} // namespace

FakeReparseSeam::FakeReparseSeam()
    : find_(g_zidadeCalls.findFirstFile, FakeFindFirstFile),
      attributes_(g_zidadeCalls.getFileAttributes, FakeGetFileAttributes),
      open_(g_zidadeCalls.createFileForReparse, FakeCreateForReparse),
      control_(g_zidadeCalls.deviceIoControl, FakeDeviceIoControl),
      delete_(g_zidadeCalls.deleteFile, FakeDeleteFile)
{
    // This clears earlier tags, so a test fills them after creating the seam.
    g_fakeReparse = FakeReparse();
}
