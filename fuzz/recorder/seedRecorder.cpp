// Records real inputs of the readers for the fuzz targets' seed corpus: what the product
// writes into the shared settings block and the shared log buffer, what the registry
// returns for values the product and an administrator wrote, what the system's profile
// reader returns from access.ini files, and what the setup-service peer answers on the
// pipe. Each seed is written in its target's input format (see fuzz/corpus/README.md).
// fuzz/makeSeeds.sh runs it under Wine.
//
//   seedRecorder serve READY STOP   starts the log in service mode (which creates the
//                                   buffer), creates READY, runs until STOP exists (60 s)
//   seedRecorder wait FILE          waits until FILE exists (60 s)
//   seedRecorder log FOLDER NAME    starts the log, writes lines, records the block and
//                                   the buffer as FOLDER\settings_block\NAME and
//                                   FOLDER\log_buffer\NAME
//   seedRecorder registry FOLDER    writes values and records them (registry_values)
//   seedRecorder ini FOLDER         writes access.ini files and records the entries (access_ini)
//   seedRecorder pipe FOLDER NAME install|probe
//                                   one transaction with the setup service (setup_reply)
#include "access/installer/service/CalvorinSetupServicePublic.h"
#include "access/libs/vxaccess/win/oshelper.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool WriteSeed(const std::string& folder, const std::string& target, const std::string& name, const std::string& bytes)
{
    std::string dir = folder + "\\" + target;
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string path = dir + "\\" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = fclose(f) == 0 && ok;
    if (ok)
        printf("recorded %s (%u bytes)\n", path.c_str(), static_cast<unsigned>(bytes.size()));
    return ok;
}

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

int Serve(const char* ready, const char* stop)
{
    VXLogEnableServiceMode();
    if (!VXLogInit())
        return 3;
    VXLogSetModuleName("seedRecorder");
    VXLOG(VXLOG_INFO, "SeedRecorder", "log service for the seeds started");
    FILE* f = fopen(ready, "wb");
    if (f)
        fclose(f);
    for (int waited = 0; waited < 60000 && !Exists(stop); waited += 50)
        Sleep(50);
    VXLogUninit();
    return 0;
}

// The log_buffer target's input: the capacity as a "LogBufferSizeInKB" value, no steps
// of its own (it flushes and appends lines of the usual sizes), then the mapping up to
// the terminator after its count (the rest is zero).
std::string BufferSeed(const unsigned char* mapping)
{
    DWORD used = 0;
    memcpy(&used, mapping, 4);
    size_t keep = used < 16384 ? 4 + used + 1 : 16388;
    std::string seed("\x10\x00\x00", 3);
    seed.append(reinterpret_cast<const char*>(mapping), keep);
    return seed;
}

int Log(const std::string& folder, const std::string& name)
{
    if (!VXLogInit())
        return 3;
    VXLogSetModuleName("seedRecorder");
    VXLogWrite(VXLOG_ERROR, __FILE__, __LINE__, "SeedRecorder", 0, "a failure line, error %d", 5);
    VXLogWrite(VXLOG_INFO, __FILE__, __LINE__, "InstallerService", 0, "installing package %s",
               "C:\\Users\\Public\\Downloads\\product.msi");
    std::string longText(3000, 'x');
    VXLogWrite(VXLOG_INFO, __FILE__, __LINE__, "SeedRecorder", 0, "%s", longText.c_str());
    VXLogWrite(VXLOG_WARNING, __FILE__, __LINE__, "", 0, "a line without component");
    int rc = 0;
    if (!g_log.block || !WriteSeed(folder, "settings_block", name,
                                   std::string(reinterpret_cast<const char*>(g_log.block), sizeof *g_log.block)))
        rc = 4;
    if (void* view = g_logStore.bufferView.get()) {
        if (!WriteSeed(folder, "log_buffer", name, BufferSeed(static_cast<const unsigned char*>(view))))
            rc = 4;
    } else {
        printf("no shared log buffer: no log_buffer seed\n");
    }
    VXLogUninit();
    return rc;
}

// The registry_values target's input: the reader, the type's place in the target's
// table, the data as the query returned it.
int TypeIndex(DWORD type)
{
    switch (type) {
    case REG_SZ: return 0;
    case REG_EXPAND_SZ: return 1;
    case REG_BINARY: return 2;
    case REG_DWORD: return 3;
    case REG_MULTI_SZ: return 4;
    case REG_NONE: return 5;
    default: return 6;
    }
}

bool RecordValue(const std::string& folder, const char* subKey, const char* value, int reader, DWORD queryBytes,
                 const std::string& name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return false;
    char data[512];
    DWORD type = 0, size = queryBytes;
    LONG r = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS)
        return false;
    std::string seed;
    seed += static_cast<char>(reader);
    seed += static_cast<char>(TypeIndex(type));
    seed.append(data, size);
    return WriteSeed(folder, "registry_values", name, seed);
}

bool SetValue(const char* subKey, const char* value, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = RegSetValueExA(key, value, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

int Registry(const std::string& folder)
{
    const char* logging = VXLOG_CONFIG_KEY;
    const char* request = VXLOG_REQUEST_KEY;
    bool ok = SetValue(logging, "Probe", REG_SZ, "", 1) && SetValue(request, "Probe", REG_SZ, "", 1);
    // As the product writes them: the whole zero-filled field of its level and size operations.
    ok = ok && VXLogWriteLevelToRegistry(4, true) && VXLogWriteLogSizeToRegistry(80, true) &&
         VXLogWriteDriverLogsToRegistry(1);
    ok = ok && RecordValue(folder, logging, "Level", 1, 511, "level-written-by-the-product") &&
         RecordValue(folder, logging, "LogSizeInMB", 0, 511, "size-written-by-the-product") &&
         RecordValue(folder, logging, "LogSizeInMB", 2, 511, "size-read-by-the-log-service") &&
         RecordValue(folder, request, "Level", 3, 63, "request-level-written-by-the-product") &&
         RecordValue(folder, request, "LogSizeInMB", 4, 63, "request-size-written-by-the-product") &&
         RecordValue(folder, logging, "EnableDriverLogs", 7, 4, "driver-logs-written-by-the-product");
    // As an administrator's reg add writes them: text with its terminator, a DWORD level.
    const char path[] = "D:\\Logs\\Vorla Zidade\\Logging\\VorlaClient.log";
    const DWORD kilobytes = 8, dumpType = 2, level = 5;
    ok = ok && SetValue(logging, "LogFileName", REG_SZ, path, sizeof path) &&
         SetValue(logging, "LogBufferSizeInKB", REG_DWORD, &kilobytes, sizeof kilobytes) &&
         SetValue(logging, "CrashDumpType", REG_DWORD, &dumpType, sizeof dumpType) &&
         SetValue(request, "Level", REG_SZ, "7", 2) && SetValue(request, "LogSizeInMB", REG_SZ, " 150 MB", 8);
    ok = ok && RecordValue(folder, logging, "LogFileName", 5, 511, "log-file-name-by-reg-add") &&
         RecordValue(folder, logging, "LogBufferSizeInKB", 7, 4, "buffer-size-by-reg-add") &&
         RecordValue(folder, logging, "CrashDumpType", 7, 4, "crash-dump-type-by-reg-add") &&
         RecordValue(folder, request, "Level", 3, 63, "request-level-by-reg-add") &&
         RecordValue(folder, request, "LogSizeInMB", 4, 63, "request-size-by-reg-add");
    ok = ok && SetValue(logging, "Level", REG_DWORD, &level, sizeof level) &&
         RecordValue(folder, logging, "Level", 1, 511, "level-as-a-dword") &&
         SetValue(logging, "LogSizeInMB", REG_EXPAND_SZ, "%SIZE%", 7) &&
         RecordValue(folder, logging, "LogSizeInMB", 2, 511, "size-as-expandable-text");
    // A user's own per-process level.
    const char perProcess[] = VXLOG_CONFIG_KEY "\\setup.exe";
    ok = ok && SetValue(perProcess, "Level", REG_SZ, "9", 2) &&
         RecordValue(folder, perProcess, "Level", 6, 511, "per-process-level-by-reg-add");
    return ok ? 0 : 5;
}

// access.ini as users and their tools write it, each entry read as os_startPlugin reads it.
struct IniCase {
    const char* file;    // the whole file, or null for one written by WritePrivateProfileStringA
    size_t length;
    const char* entry;
    const char* value;   // with WritePrivateProfileStringA
};

int Ini(const std::string& folder)
{
    char ini[MAX_PATH];
    if (os_getAccessIniPath(ini, sizeof ini) != 0)
        return 6;
    std::string dir(ini);
    dir = dir.substr(0, dir.rfind('\\'));
    CreateDirectoryA(dir.substr(0, dir.rfind('\\')).c_str(), nullptr);
    CreateDirectoryA(dir.c_str(), nullptr);
    static const char kSpaced[] = "; the user's plug-ins\r\n[Plugins]\r\n  helper  =  \"C:\\Program Files\\Vorla "
                                  "Zarevu\\helper.exe\"  \r\n[Other]\r\nhelper=C:\\elsewhere.exe\r\n";
    static const char kUnicode[] = "\xFF\xFE[\0P\0l\0u\0g\0i\0n\0s\0]\0\r\0\n\0h\0e\0l\0p\0e\0r\0=\0C\0:\0\\\0"
                                   "\xC4\0\\\0h\0.\0e\0x\0e\0\r\0\n\0";
    static const char kLfOnly[] = "[plugins]\nHELPER=C:\\Vorla Zidade\\ZEFA\\helper.exe\nempty=\n";
    const IniCase cases[] = {
        {nullptr, 0, "helper", "C:\\Program Files\\Vorla Zarevu\\helper.exe"},
        {nullptr, 0, "quoted", "\"C:\\Program Files\\Vorla Zarevu\\helper.exe\""},
        {nullptr, 0, "empty", ""},
        {kSpaced, sizeof kSpaced - 1, "helper", nullptr},
        {kUnicode, sizeof kUnicode - 1, "helper", nullptr},
        {kLfOnly, sizeof kLfOnly - 1, "helper", nullptr},
        {kLfOnly, sizeof kLfOnly - 1, "missing", nullptr},
    };
    int n = 0;
    for (const IniCase& c : cases) {
        DeleteFileA(ini);
        if (c.file) {
            FILE* f = fopen(ini, "wb");
            if (!f || fwrite(c.file, 1, c.length, f) != c.length || fclose(f) != 0)
                return 6;
        } else if (!WritePrivateProfileStringA("Plugins", c.entry, c.value, ini)) {
            return 6;
        }
        // As os_startPlugin: an 8192-character buffer of whatever the heap held.
        std::wstring value(8192, L'\xAAAA');
        wchar_t wideIni[MAX_PATH];
        wchar_t key[64];
        if (!MultiByteToWideChar(CP_ACP, 0, ini, -1, wideIni, MAX_PATH) ||
            !MultiByteToWideChar(CP_ACP, 0, c.entry, -1, key, 64))
            return 6;
        DWORD count = GetPrivateProfileStringW(L"Plugins", key, L"", &value[0], 8192, wideIni);
        std::string seed;
        seed += static_cast<char>(count & 0xFF);
        seed += static_cast<char>(count >> 8);
        for (DWORD i = 0; i < (count + 1 < 8192 ? count + 1 : 8192); ++i) {
            seed += static_cast<char>(value[i] & 0xFF);
            seed += static_cast<char>(value[i] >> 8);
        }
        char name[64];
        snprintf(name, sizeof name, "entry-%d-%s", ++n, c.entry);
        if (!WriteSeed(folder, "access_ini", name, seed))
            return 6;
    }
    DeleteFileA(ini);
    return 0;
}

int Pipe(const std::string& folder, const std::string& name, bool probe)
{
    unsigned char reply[64] = {};
    DWORD read = 0;
    BOOL ok = probe ? VXSetupServiceInstallPackageRetry(kSetupRequestProbe, SETUP_PROBE_TEXT, nullptr, 10000, reply,
                                                        sizeof reply, &read)
                    : VXSetupServiceInstallPackageRetry(kSetupRequestInstall, L"C:\\pkg\\product.msi", nullptr, 15000,
                                                        reply, 4, &read);
    if (!ok) {
        printf("the transaction failed (%lu): nothing to record\n", GetLastError());
        return 7;
    }
    std::string seed(1, probe ? '\x01' : '\x00');
    seed.append(reinterpret_cast<const char*>(reply), read);
    return WriteSeed(folder, "setup_reply", name, seed) ? 0 : 7;
}

} // namespace

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "serve" && argc == 4)
        return Serve(argv[2], argv[3]);
    if (command == "wait" && argc == 3) {
        for (int waited = 0; waited < 60000; waited += 50) {
            if (Exists(argv[2]))
                return 0;
            Sleep(50);
        }
        return 1;
    }
    if (command == "log" && argc == 4)
        return Log(argv[2], argv[3]);
    if (command == "registry" && argc == 3)
        return Registry(argv[2]);
    if (command == "ini" && argc == 3)
        return Ini(argv[2]);
    if (command == "pipe" && argc == 5)
        return Pipe(argv[2], argv[3], std::string(argv[4]) == "probe");
    fprintf(stderr, "usage: seedRecorder serve READY STOP | wait FILE | log FOLDER NAME | registry FOLDER | ini FOLDER |\n"
                    "                    pipe FOLDER NAME install|probe\n");
    return 2;
}
