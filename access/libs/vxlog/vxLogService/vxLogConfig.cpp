// Logging configuration read from the registry, the standard folders and the
// environment. Every open asks for the 32-bit registry view.
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogFormatting.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include <shlobj.h>
#include "gbx1/Win32/include/gbx/gbxKnownFolders.h"
#include <cstdlib>
#include <cstring>

long VXLogDecimalText(const char* text)
{
    return text ? strtol(text, nullptr, 10) : 0;
}

DWORD VXLogFreshBlockLevel(long value)
{
    if (value >= 1 && value <= 9)
        return static_cast<DWORD>(value);
    return 9;
}

DWORD VXLogFreshBlockSizeMB(long value)
{
    if (value <= 0)
        return kVXLogDefaultSizeMB;
    return value > 4094 ? 4094 : static_cast<DWORD>(value);
}

DWORD VXLogClampSizeMB(long value)
{
    if (value < 25)
        return 25;
    return value > 200 ? 200 : static_cast<DWORD>(value);
}

DWORD VXLogRequestLevel(long value)
{
    if (value < 0)
        return 0;
    return value > 9 ? 9 : static_cast<DWORD>(value);
}

DWORD VXLogRequestSizeMB(long value)
{
    DWORD size = static_cast<DWORD>(value);
    if (size < 25)
        return 25;
    return size > 200 ? 200 : size;
}

bool VXLogReadRegistryText(HKEY root, const char* subKey, const char* valueName, char* destination,
                           size_t capacity, bool requireText)
{
    if (capacity == 0)
        return false;
    gbx::UniqueKey key;
    if (RegOpenKeyExA(root, subKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put()) != ERROR_SUCCESS)
        return false;
    char buffer[512] = {};
    DWORD type = 0;
    DWORD size = sizeof buffer - 1;
    if (RegQueryValueExA(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return false;
    if (requireText && type != REG_SZ)
        return false;
    // The data need not carry a terminator.
    buffer[size < sizeof buffer ? size : sizeof buffer - 1] = '\0';
    if (strlen(buffer) >= capacity)
        return false;
    strcpy(destination, buffer);
    return true;
}

namespace {

bool ReadNumber(const char* valueName, long* value)
{
    char text[512];
    if (!VXLogReadRegistryText(HKEY_LOCAL_MACHINE, VXLOG_CONFIG_KEY, valueName, text, sizeof text, true))
        return false;
    *value = VXLogDecimalText(text);
    return true;
}

} // namespace

bool VXLogReadFreshBlockConfiguration(VXLogSettings* block, bool globalNames)
{
    gbx::UniqueKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, VXLOG_CONFIG_KEY, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put()) !=
        ERROR_SUCCESS)
        return false;

    long value = 0;
    if (ReadNumber("LogSizeInMB", &value))
        InterlockedExchange(&block->sizeLimit, static_cast<LONG>(VXLogFreshBlockSizeMB(value) * 1048576u));
    if (ReadNumber("Level", &value))
        InterlockedExchange(&block->level, static_cast<LONG>(VXLogFreshBlockLevel(value)));

    DWORD driverLogs = 0;
    DWORD type = 0;
    DWORD size = sizeof driverLogs;
    if (RegQueryValueExA(key.get(), "EnableDriverLogs", nullptr, &type, reinterpret_cast<BYTE*>(&driverLogs),
                         &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof driverLogs)
        block->driverLogs = driverLogs;
    else
        block->driverLogs = 0;

    char path[260];
    if (!VXLogReadRegistryText(HKEY_LOCAL_MACHINE, VXLOG_CONFIG_KEY,
                               globalNames ? "LogFileName" : "SessionLogFileName", path, sizeof path, true))
        return false;
    strcpy(block->logFilePath, path);
    return true;
}

DWORD VXLogReadClampedSizeMB()
{
    char text[512];
    if (!VXLogReadRegistryText(HKEY_LOCAL_MACHINE, VXLOG_CONFIG_KEY, "LogSizeInMB", text, sizeof text, false))
        return kVXLogDefaultSizeMB;
    return VXLogClampSizeMB(VXLogDecimalText(text));
}

namespace {

bool FolderPath(int csidl, char* folder)
{
    LPITEMIDLIST items = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &items)) || !items)
        return false;
    BOOL ok = SHGetPathFromIDListA(items, folder);
    CoTaskMemFree(items);
    return ok && folder[0];
}

bool BuildFromFolder(const char* folder, char* destination, size_t capacity)
{
    char path[260];
    if (VXLogFormatTruncating(path, sizeof path, "%s\\Vorla Zidade\\Logging\\%s", folder,
                              VXLOG_SHARED_LOG_FILE_NAME) < 0)
        return false;
    return VXLogCopyBounded(destination, capacity, path, sizeof path) == strlen(path);
}

} // namespace

bool VXLogBuildDefaultSharedLogPath(char* destination, size_t capacity, bool globalNames)
{
    char folder[MAX_PATH] = {};
    if (globalNames) {
        if (VXLogOsMajorVersion() >= 6) {
            DWORD n = GetEnvironmentVariableA("PUBLIC", folder, 260);
            if (n > 0 && n < 260)
                return BuildFromFolder(folder, destination, capacity);
        }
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
    PWSTR folder = nullptr;
    if (FAILED(SHGetKnownFolderPath(gbx::kFolderIdProgramData, 0, nullptr, &folder)) || !folder) {
        CoTaskMemFree(folder);
        return false;
    }
    char path[260];
    int n = VXLogFormatTruncating(path, sizeof path, "%ls\\Vorla Zidade\\Logging\\%s", folder,
                                  VXLOG_SHARED_LOG_FILE_NAME);
    CoTaskMemFree(folder);
    if (n < 0)
        return false;
    return VXLogCopyBounded(destination, capacity, path, sizeof path) == strlen(path);
}

void VXLogBuildDebugLogPath(char* destination, size_t capacity)
{
    char temp[MAX_PATH + 1] = {};
    DWORD n = GetTempPathA(sizeof temp, temp);
    char path[260];
    if (n == 0 || n >= sizeof temp ||
        VXLogFormatTruncating(path, sizeof path, "%s%s", temp, VXLOG_DEBUG_LOG_FILE_NAME) < 0)
        VXLogFormatTruncating(path, sizeof path, ".\\%s", VXLOG_DEBUG_LOG_FILE_NAME);
    VXLogCopyBounded(destination, capacity, path, sizeof path);
}

const char* VXLogExecutablePath()
{
    if (!g_log.executablePath[0]) {
        char path[260] = {};
        DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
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
    VXLogCopyBounded(g_log.imageName, sizeof g_log.imageName, slash ? slash + 1 : path, 260);
    VXLogBlanksToUnderscores(g_log.imageName);
}

void VXLogFillCrashDumpPath()
{
    const char* path = VXLogExecutablePath();
    if (!path[0])
        return;
    char dump[260];
    VXLogCopyBounded(dump, sizeof dump, path, 260);
    if (char* dot = strrchr(dump, '.')) {
        *dot = '\0';
        size_t n = strlen(dump);
        if (n + 4 < sizeof dump)
            memcpy(dump + n, ".DMP", 5);
    }
    memcpy(g_log.crashDumpPath, dump, sizeof dump);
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
        if (RegOpenKeyExA(root, subKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put()) != ERROR_SUCCESS)
            continue;
        char text[64];
        if (VXLogReadRegistryText(root, subKey, "Level", text, sizeof text, true)) {
            g_log.processLevel = VXLogDecimalText(text);
            g_log.processLevelFound = true;
        }
        return;
    }
}

namespace {

bool WriteNumberText(const char* subKey, const char* valueName, DWORD value)
{
    gbx::UniqueKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, key.put()) != ERROR_SUCCESS)
        return false;
    char text[10] = {};
    VXLogFormatTruncating(text, sizeof text, "%d", static_cast<int>(value));
    return RegSetValueExA(key.get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text) ==
           ERROR_SUCCESS;
}

} // namespace

bool VXLogWriteLevelToRegistry(DWORD level, bool alsoRequestKey)
{
    if (level > 9)
        level = 9;
    bool ok = WriteNumberText(VXLOG_CONFIG_KEY, "Level", level);
    if (alsoRequestKey)
        WriteNumberText(VXLOG_REQUEST_KEY, "Level", level);
    return ok;
}

bool VXLogWriteLogSizeToRegistry(DWORD sizeInMB, bool alsoRequestKey)
{
    DWORD size = sizeInMB < 25 ? 25 : sizeInMB > 200 ? 200 : sizeInMB;
    bool ok = WriteNumberText(VXLOG_CONFIG_KEY, "LogSizeInMB", size);
    if (alsoRequestKey)
        ok = WriteNumberText(VXLOG_REQUEST_KEY, "LogSizeInMB", size) && ok;
    return ok;
}

DWORD VXLogOsMajorVersion()
{
    typedef LONG(WINAPI * RtlGetVersionFn)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto getVersion = ntdll ? reinterpret_cast<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion")) : nullptr;
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (getVersion && getVersion(&info) == 0)
        return info.dwMajorVersion;
    return 0;
}

int VXLogQueryFileVersion(const char* path, char* destination, size_t size)
{
    if (!path || !destination || size == 0)
        return -1;
    DWORD ignored = 0;
    DWORD infoSize = GetFileVersionInfoSizeA(path, &ignored);
    if (infoSize == 0)
        return -1;
    gbx::UniqueLocal info(LocalAlloc(LMEM_FIXED, infoSize));
    if (!info || !GetFileVersionInfoA(path, 0, infoSize, info.get()))
        return -1;
    static const char* const kEntries[] = {"\\StringFileInfo\\040904E4\\FileVersion",
                                           "\\StringFileInfo\\040904B0\\FileVersion"};
    for (const char* entry : kEntries) {
        char* text = nullptr;
        UINT length = 0;
        if (VerQueryValueA(info.get(), entry, reinterpret_cast<void**>(&text), &length) && text) {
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
    return CreateDirectoryA(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}
