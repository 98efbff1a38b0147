// Logging configuration read from the registry, the standard folders and the
// environment. Every open asks for the 32-bit registry view.
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogFormatting.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "gbx1/Win32/include/gbx/gbxKernelVersion.h"
#include "gbx1/Win32/include/gbx/gbxRegistry.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxSystemLibrary.h"
#include "gbx1/Win32/include/gbx/gbxTextConversion.h"
#include <shlobj.h>
#include "gbx1/Win32/include/gbx/gbxKnownFolders.h"
#include <cstring>
#include <cwchar>

LONG VXLogOpenConfigKey(REGSAM access, gbx::UniqueKey& key)
{
    return gbx::OpenKey32(HKEY_LOCAL_MACHINE, VXLOG_CONFIG_KEY, access, key);
}

namespace {

// Leaves *value untouched when the text cannot be read, so the result must be tested first. A text
// that is no number still succeeds, with 0.
bool ReadNumber(HKEY key, const char* valueName, long* value)
{
    char text[512];
    if (!gbx::ReadText(key, valueName, text, sizeof text, true))
        return false;
    *value = VXLogDecimalText(text);
    return true;
}

} // namespace

const char* VXLogFileNameValue(bool globalNames)
{
    return globalNames ? "LogFileName" : "SessionLogFileName";
}

// Size and level are stored before the path is looked up, so a false result can leave a block that
// already holds them. When the key does not open, the block is not touched at all.
bool VXLogReadFreshBlockConfiguration(VXLogSettings* block, bool globalNames)
{
    gbx::UniqueKey key;
    if (VXLogOpenConfigKey(KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
        return false;

    long value = 0;
    // The limit is kept in bytes, so 50 becomes 52428800. From 2048 MB up the LONG is negative,
    // and a reader must cast it back to DWORD as CheckLogFileSize does.
    if (ReadNumber(key.get(), "LogSizeInMB", &value))
        InterlockedExchange(&block->sizeLimit, static_cast<LONG>(VXLogFreshBlockSizeMB(value) * 1048576u));
    if (ReadNumber(key.get(), "Level", &value))
        InterlockedExchange(&block->level, static_cast<LONG>(VXLogFreshBlockLevel(value)));

    DWORD driverLogs = 0;
    // A missing value is written as 0, whereas a missing size or level keeps what the block held
    // before.
    block->driverLogs = gbx::ReadDword(key.get(), "EnableDriverLogs", &driverLogs) ? driverLogs : 0;

    char path[gbx::kPathUnits];
    if (!gbx::ReadText(key.get(), VXLogFileNameValue(globalNames), path, sizeof path, true))
        return false;
    strcpy(block->logFilePath, path);
    return true;
}

DWORD VXLogReadClampedSizeMB()
{
    char text[512];
    gbx::UniqueKey key;
    if (VXLogOpenConfigKey(KEY_QUERY_VALUE, key) != ERROR_SUCCESS ||
        !gbx::ReadText(key.get(), "LogSizeInMB", text, sizeof text, false))
        return kVXLogDefaultSizeMB;
    // A value that is present but no number reads as 0 and gives 25 here, where a fresh block
    // would take 50.
    return VXLogClampSizeMB(VXLogDecimalText(text));
}

namespace {

bool FolderPath(int csidl, char* folder)
{
    gbx::UniqueCoTaskMem items;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, reinterpret_cast<LPITEMIDLIST*>(items.put()))) || !items)
        return false;
    return SHGetPathFromIDListA(static_cast<LPITEMIDLIST>(items.get()), folder) && folder[0];
}

bool BuildFromFolder(const char* folder, char* destination, size_t capacity)
{
    char path[gbx::kPathUnits];
    if (VXLogFormatTruncating(path, sizeof path, "%s\\Vorla Zidade\\Logging\\%s", folder,
                              VXLOG_SHARED_LOG_FILE_NAME) < 0)
        return false;
    // Comparing the copied length with the full one turns a cut copy into a failure: a path of 60
    // characters needs a capacity of at least 61.
    return VXLogCopyBounded(destination, capacity, path, sizeof path) == strlen(path);
}

// Only where the ANSI code page names it exactly: the path is narrow text.
bool PublicFolder(char (&folder)[MAX_PATH])
{
    gbx::UniqueCoTaskMem known;
    return SUCCEEDED(SHGetKnownFolderPath(gbx::kFolderIdPublic, 0, nullptr, reinterpret_cast<PWSTR*>(known.put()))) &&
           known && gbx::WideToAnsi(static_cast<const wchar_t*>(known.get()), folder, gbx::kPathUnits);
}

} // namespace

bool VXLogBuildDefaultSharedLogPath(char* destination, size_t capacity, bool globalNames)
{
    char folder[MAX_PATH] = {};
    if (globalNames) {
        // The system's public folder, not %PUBLIC%: an elevated process inherits its
        // user's environment, and that user would choose where every process logs.
        if (VXLogOsMajorVersion() >= 6 && PublicFolder(folder))
            return BuildFromFolder(folder, destination, capacity);
        if (!FolderPath(CSIDL_COMMON_APPDATA, folder))
            return false;
        return BuildFromFolder(folder, destination, capacity);
    }
    if (!FolderPath(CSIDL_LOCAL_APPDATA, folder) && !FolderPath(CSIDL_APPDATA, folder))
        return false;
    return BuildFromFolder(folder, destination, capacity);
}

bool VXLogBuildServiceModeLogPath(char* destination, size_t capacity)
{
    gbx::UniqueCoTaskMem folder;
    if (FAILED(SHGetKnownFolderPath(gbx::kFolderIdProgramData, 0, nullptr, reinterpret_cast<PWSTR*>(folder.put()))) ||
        !folder)
        return false;
    char path[gbx::kPathUnits];
    // The shell returns this folder as wide text, hence %ls; a character that cannot be converted
    // makes the call negative, and no path is built.
    int n = VXLogFormatTruncating(path, sizeof path, "%ls\\Vorla Zidade\\Logging\\%s",
                                  static_cast<const wchar_t*>(folder.get()), VXLOG_SHARED_LOG_FILE_NAME);
    if (n < 0)
        return false;
    return VXLogCopyBounded(destination, capacity, path, sizeof path) == strlen(path);
}

void VXLogBuildDebugLogPath(char* destination, size_t capacity)
{
    char temp[MAX_PATH + 1] = {};
    DWORD n = GetTempPathA(sizeof temp, temp);
    char path[gbx::kPathUnits];
    // The temp path ends in a backslash, so the format adds none. A result of 0 means failure, and
    // one not below the buffer size means that the path did not fit; in both cases, or when the
    // joined text is cut, the current directory is used.
    if (n == 0 || n >= sizeof temp ||
        VXLogFormatTruncating(path, sizeof path, "%s%s", temp, VXLOG_DEBUG_LOG_FILE_NAME) < 0)
        VXLogFormatTruncating(path, sizeof path, ".\\%s", VXLOG_DEBUG_LOG_FILE_NAME);
    VXLogCopyBounded(destination, capacity, path, sizeof path);
}

const char* VXLogExecutablePath()
{
    if (!g_log.executablePath[0]) {
        char path[gbx::kPathUnits] = {};
        DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
        // A cut path is reported as n equal to the buffer size and is refused. Nothing is stored
        // on failure, so the next call tries again; n + 1 includes the terminator.
        if (n > 0 && n < sizeof path)
            memcpy(g_log.executablePath, path, n + 1);
    }
    return g_log.executablePath;
}

void VXLogFillImageName()
{
    const char* path = VXLogExecutablePath();
    if (!path[0])
        return;
    const char* slash = strrchr(path, '\\');
    // "C:\Tools\My App.exe" ends up as "My_App.exe"; a path without a backslash is taken whole.
    VXLogCopyBounded(g_log.imageName, sizeof g_log.imageName, slash ? slash + 1 : path, gbx::kPathUnits);
    VXLogBlanksToUnderscores(g_log.imageName);
}

bool VXLogExecutablePathW(wchar_t (&path)[gbx::kPathUnits])
{
    DWORD n = GetModuleFileNameW(nullptr, path, gbx::kPathUnits);
    if (n == 0 || n >= gbx::kPathUnits) {
        path[0] = 0;
        return false;
    }
    return true;
}

void VXLogFillCrashDumpPath()
{
    wchar_t dump[gbx::kPathUnits];
    if (!VXLogExecutablePathW(dump))
        return;
    if (wchar_t* dot = wcsrchr(dump, L'.')) {
        *dot = 0;
        size_t n = wcslen(dump);
        if (n + 4 < gbx::kPathUnits)
            wmemcpy(dump + n, L".DMP", 5);
    }
    wmemcpy(g_log.crashDumpPath, dump, gbx::kPathUnits);
}

void VXLogLookUpProcessLevel()
{
    const char* path = VXLogExecutablePath();
    const char* slash = strrchr(path, '\\');
    if (!slash || !slash[1])
        return;
    char subKey[512];
    if (VXLogFormatTruncating(subKey, sizeof subKey, VXLOG_CONFIG_KEY "\\%s", slash + 1) < 0)
        return;
    HKEY roots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
    for (HKEY root : roots) {
        gbx::UniqueKey key;
        if (gbx::OpenKey32(root, subKey, KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
            continue;
        char text[64];
        if (gbx::ReadText(key.get(), "Level", text, sizeof text, true)) {
            // Stored as read, without the 0..9 clamp of the shared level.
            g_log.processLevel = VXLogDecimalText(text);
            g_log.processLevelFound = true;
        }
        // The first key that opens ends the search even if it has no "Level", so a user's key
        // without one hides the machine's key.
        return;
    }
}

namespace {

bool WriteNumberText(const char* subKey, const char* valueName, DWORD value)
{
    gbx::UniqueKey key;
    if (gbx::OpenKey32(HKEY_LOCAL_MACHINE, subKey, KEY_SET_VALUE, key) != ERROR_SUCCESS)
        return false;
    // Stored as the whole zero-filled field, as the log service reads it.
    char text[10] = {};
    // Callers clamp to 9 or 200 first, so the digits fill at most three of the ten bytes and the
    // rest stay zero.
    VXLogFormatTruncating(text, sizeof text, "%d", static_cast<int>(value));
    return gbx::WriteText(key.get(), valueName, text, sizeof text);
}

} // namespace

bool VXLogWriteLevelToRegistry(DWORD level, bool alsoRequestKey)
{
    if (level > kVXLogMaxLevel)
        level = kVXLogMaxLevel;
    // This write alone decides the result; the outcome of the request key is not reported.
    bool ok = WriteNumberText(VXLOG_CONFIG_KEY, "Level", level);
    if (alsoRequestKey)
        WriteNumberText(VXLOG_REQUEST_KEY, "Level", level);
    return ok;
}

bool VXLogWriteLogSizeToRegistry(DWORD sizeInMB, bool alsoRequestKey)
{
    DWORD size = VXLogRequestSizeMB(static_cast<long>(sizeInMB));
    bool ok = WriteNumberText(VXLOG_CONFIG_KEY, "LogSizeInMB", size);
    // The write stands left of && so that it is also tried after the first one failed; either
    // failure makes the result false.
    if (alsoRequestKey)
        ok = WriteNumberText(VXLOG_REQUEST_KEY, "LogSizeInMB", size) && ok;
    return ok;
}

bool VXLogWriteDriverLogsToRegistry(DWORD enable)
{
    gbx::UniqueKey key;
    return VXLogOpenConfigKey(KEY_SET_VALUE, key) == ERROR_SUCCESS && gbx::WriteDword(key.get(), "EnableDriverLogs", enable);
}

DWORD VXLogOsMajorVersion()
{
    OSVERSIONINFOW info;
    return gbx::KernelVersion(info) ? info.dwMajorVersion : 0;
}

int VXLogQueryFileVersion(const char* path, char* destination, size_t size)
{
    if (!path || !destination || size == 0)
        return -1;
    // version.dll is no import of ours: the host's search order could pick another copy.
    gbx::UniqueLibrary version(gbx::LoadSystemLibrary("version.dll"));
    if (!version)
        return -1;
    auto getSize = GBX_GET_FUNCTION(version.get(), GetFileVersionInfoSizeA);
    auto getInfo = GBX_GET_FUNCTION(version.get(), GetFileVersionInfoA);
    auto queryValue = GBX_GET_FUNCTION(version.get(), VerQueryValueA);
    if (!getSize || !getInfo || !queryValue)
        return -1;
    DWORD ignored = 0;
    DWORD infoSize = getSize(path, &ignored);
    if (infoSize == 0)
        return -1;
    // Declared after the library, so it is released first. The version text found below points
    // into this block and must be copied out before the return.
    gbx::UniqueLocal info(LocalAlloc(LMEM_FIXED, infoSize));
    if (!info || !getInfo(path, 0, infoSize, info.get()))
        return -1;
    static const char* const kEntries[] = {"\\StringFileInfo\\040904E4\\FileVersion",
                                           "\\StringFileInfo\\040904B0\\FileVersion"};
    // The first entry present wins; a file with its version text only under another language or
    // code page gives -1.
    for (const char* entry : kEntries) {
        char* text = nullptr;
        UINT length = 0;
        if (queryValue(info.get(), entry, reinterpret_cast<void**>(&text), &length) && text) {
            VXLogCopyBounded(destination, size, text, length ? length : 1);
            return 0;
        }
    }
    return -1;
}

bool VXLogCreateFolder(const char* path)
{
    if (!path)
        return false;
    // Only the last folder of the path is created, so its parents must exist. The error is read
    // straight after the failed call, before anything can replace it.
    return CreateDirectoryA(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}
