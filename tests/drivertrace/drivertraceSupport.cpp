/*
 * Builds what the driver trace tests compare against, and reads back what a switch left behind.
 * The command line builders compose in the order of kDriverRows, so a whole switch can be compared
 * as one list. LogmanRecord points an environment variable at a new file, which child processes
 * inherit, and later reads that file line by line. Log lines take another path: a hook stores them
 * under a lock, and WholeLine composes their expected text from the log's own state and the
 * product's source files. The remaining functions put the registry value and the trace folder into
 * a known state and start the helper process.
 */
#include "drivertraceSupport.h"
#include "access/libs/vxlog/vxLogService/Win32/vxDriverTraceProviders.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include <objbase.h>
#include <shlobj.h>
#include "gbx1/Win32/include/gbx/gbxKnownFolders.h"
#include <tlhelp32.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

// The order is part of the expectation: the line builders walk this table from top to bottom, and
// tests address drivers by index, so a moved row shifts every position they erase or compare.
const DriverRow kDriverRows[4] = {
    {"ZOLKVA_WPP", ZolkVATraceGuid, "Failed for ZolkVA driver"},
    {"ZOLKVAMGR_WPP", ZolkVAMgrTraceGuid, "Failed for ZolkVAMgr driver"},
    {"RAVLEN_WPP", RavlenTraceGuid, "Failed for Ravlen driver"},
    {"VORLASAM_WPP", VorlaSAMTraceGuid, "Failed for VorlaSAM driver"},
};

namespace {

std::string Expand(const char* text)
{
    char buffer[1024];
    DWORD n = ExpandEnvironmentStringsA(text, buffer, sizeof buffer);
    // The returned count includes the terminating null, so a count equal to the buffer size still
    // fits; a larger one means the text was cut, and the result is then empty.
    return n > 0 && n <= sizeof buffer ? std::string(buffer) : std::string();
}

std::string ExeFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path);
    // Keeps the last backslash, so a file name can be appended directly: "C:\t\a.exe" gives
    // "C:\t\".
    return p.substr(0, p.find_last_of('\\') + 1);
}

} // namespace

std::string LogmanPath()
{
    char windows[MAX_PATH] = {};
    GetSystemWindowsDirectoryA(windows, MAX_PATH);
    // The quotes belong to the expected command line; a caller that needs the bare file path has
    // to strip the first and last character.
    return "\"" + std::string(windows) + "\\System32\\logman.exe\"";
}

std::string TraceFolder()
{
    wchar_t* known = nullptr;
    char folder[MAX_PATH] = {};
    if (SUCCEEDED(SHGetKnownFolderPath(gbx::kFolderIdProgramData, 0, nullptr, &known)))
        WideCharToMultiByte(CP_ACP, 0, known, -1, folder, sizeof folder, nullptr, nullptr);
    // Runs after a failed lookup too: the pointer is then null, which CoTaskMemFree accepts.
    CoTaskMemFree(known);
    return std::string(folder) + "\\Vorla Zidade\\Logging\\";
}

std::string ProviderText(const GUID& id)
{
    wchar_t wide[64];
    StringFromGUID2(id, wide, 64);
    char narrow[64];
    WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
    return narrow;
}

std::string CreateLine(const char* n)
{
    // The name appears twice, as the session name and as the stem of the output file, for example
    // ZOLKVA_WPP and ZOLKVA_WPP.etl. Spacing and option order matter, since the tests compare the
    // text byte for byte.
    return LogmanPath() + " create trace -f bincirc -max 256 -ft 5 -n " + n + " -v mmddhhmm -o \"" + TraceFolder() +
           n + ".etl\" -nb 128 640 -bs 4096";
}
std::string UpdateLine(const char* n, const GUID& g, unsigned level)
{
    return LogmanPath() + " update trace -n " + n + " -p " + ProviderText(g) + " 2147483647 " + std::to_string(level);
}
std::string StartLine(const char* n) { return LogmanPath() + " start -n " + n; }
std::string StopLine(const char* n) { return LogmanPath() + " stop -n " + n; }
std::string DeleteLine(const char* n) { return LogmanPath() + " delete -n " + n; }

std::vector<std::string> SwitchOnLines(unsigned level)
{
    std::vector<std::string> lines;
    // Three entries per driver, so the driver at index i fills 3i to 3i+2: the third driver has
    // entries 6 to 8. Tests cut out failed launches by these positions.
    for (const DriverRow& row : kDriverRows) {
        lines.push_back(CreateLine(row.traceName));
        lines.push_back(UpdateLine(row.traceName, row.provider, level));
        lines.push_back(StartLine(row.traceName));
    }
    return lines;
}

std::vector<std::string> SwitchOffLines()
{
    std::vector<std::string> lines;
    // Two entries per driver here: the second one has entries 2 (stop) and 3 (delete).
    for (const DriverRow& row : kDriverRows) {
        lines.push_back(StopLine(row.traceName));
        lines.push_back(DeleteLine(row.traceName));
    }
    return lines;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name)
{
    char buffer[4096];
    DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    // A length of zero, or one that does not fit, counts as absent, and the destructor then
    // removes the variable.
    had_ = n > 0 && n < sizeof buffer;
    if (had_)
        saved_.assign(buffer, n);
    SetEnvironmentVariableA(name, value.c_str());
}

// A null value deletes the variable. Nested scopes on the same name must end in reverse order, as
// local objects do, so that each one puts back what the one outside it had set.
ScopedEnv::~ScopedEnv() { SetEnvironmentVariableA(name_.c_str(), had_ ? saved_.c_str() : nullptr); }

namespace {
std::string FreshRecordPath()
{
    static int count = 0;
    std::string path = Expand("%TEMP%") + "\\logman-record-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(++count) + ".txt";
    // Process ids are reused, so a file of the same name may be left from an earlier run; its
    // lines would otherwise count as this run's.
    DeleteFileA(path.c_str());
    return path;
}
} // namespace

// The path is initialised before the variable because it is declared first in the class; env_
// reads path_, so the two members must keep that order.
LogmanRecord::LogmanRecord() : path_(FreshRecordPath()), env_("VX_LOGMAN_RECORD", path_) {}

std::vector<std::string> LogmanRecord::All() const
{
    std::vector<std::string> lines;
    std::string text = ReadText(path_);
    if (text == "<none>")
        return lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> LogmanRecord::Commands() const
{
    std::vector<std::string> commands;
    for (const std::string& line : All())
        if (line.compare(0, 2, "  ") != 0)
            commands.push_back(line);
    return commands;
}

namespace {
// Guards g_lines, because the hook may run on a switching thread while the test thread reads or
// clears the list.
std::mutex g_linesLock;
std::vector<std::string> g_lines;

// The hook is called as hook("%s\n", line).
int Collect(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* line = va_arg(args, const char*);
    va_end(args);
    std::string text = line ? line : "";
    std::lock_guard<std::mutex> hold(g_linesLock);
    // Cuts the 23 characters of the time stamp, which no test could predict; a text of 23
    // characters or fewer is kept whole.
    g_lines.push_back(text.size() > 23 ? text.substr(23) : text);
    return 0;
}
} // namespace

void StartCollectingLines()
{
    // Cleared before the hook is set, so the list starts with the first line logged after this
    // call.
    ClearCollectedLines();
    VXLogSetOutputCallback(&Collect);
}

void StopCollectingLines() { VXLogSetOutputCallback(nullptr); }

std::vector<std::string> CollectedLines()
{
    std::lock_guard<std::mutex> hold(g_linesLock);
    return g_lines;
}

void ClearCollectedLines()
{
    std::lock_guard<std::mutex> hold(g_linesLock);
    g_lines.clear();
}

namespace {
int SourceLine(const char* file, const char* snippet)
{
    // The source tree's path is UTF-8 and may hold any character: read it in UTF-16.
    const std::string path = std::string(VX_SOURCE_DIR) + "/access/libs/vxlog/vxLogService/Win32/" + file;
    std::istringstream in(ReadWholeFile(FromBuildPathW(path.c_str())));
    std::string line;
    int number = 0;
    int found = 0;
    int count = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.find(snippet) != std::string::npos) {
            found = number;
            ++count;
        }
    }
    // A snippet must stand on exactly one source line. None gives 0 and two give -2, numbers no
    // real log line carries, so an outdated or ambiguous snippet makes the comparison fail and
    // shows up in the expected text.
    return count == 1 ? found : -count;
}
} // namespace

std::string WholeLine(unsigned level, const char* sourceFile, const char* snippet, const std::string& text,
                      DWORD threadId)
{
    char header[1024];
    // Names come from g_log at the time of the call, so the log must still be in the state in
    // which it wrote the line. The thread id is hexadecimal, padded on the right to three places:
    // 0x1A becomes "t1A ".
    snprintf(header, sizeof header, " %1d %s %s %s p%04d t%-3X %s:%d - ", level, g_log.userName, g_log.imageName,
             g_log.moduleName, static_cast<int>(GetCurrentProcessId()),
             static_cast<unsigned>(threadId), sourceFile, SourceLine(sourceFile, snippet));
    return header + text + "\r\n";
}

namespace {
constexpr char kLoggingKey[] = "SOFTWARE\\Vorla Zidade\\Logging";
}

std::string DriverLogsValue(REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLoggingKey, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return "<none>";
    BYTE data[64] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    LONG rc = RegQueryValueExA(key, "EnableDriverLogs", nullptr, &type, data, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return "<none>";
    DWORD value = 0;
    memcpy(&value, data, sizeof value);
    return "type=" + std::to_string(type) + " size=" + std::to_string(size) + " value=" + std::to_string(value);
}

void PrepareLoggingKey()
{
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kLoggingKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key,
                    nullptr);
    // Fails without effect when the value is not there, which is equally the wanted state.
    RegDeleteValueA(key, "EnableDriverLogs");
    RegCloseKey(key);
}

void SetDriverLogsValue(DWORD value)
{
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kLoggingKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key,
                    nullptr);
    RegSetValueExA(key, "EnableDriverLogs", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

void WriteText(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

std::string ReadText(const std::string& path)
{
    // Checked first, so that a missing file can be told from an empty one.
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return "<none>";
    return ReadWholeFile(path);
}

void EmptyTraceFolder()
{
    std::string folder = TraceFolder();
    MakeFolders(folder.substr(0, folder.size() - 1));
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string path = folder + found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The search also returns the folder itself and its parent. RemoveDirectoryA removes
            // empty folders only, so a subfolder with content stays.
            if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, ".."))
                RemoveDirectoryA(path.c_str());
        } else {
            // DeleteFileA refuses read-only files, so the attribute has to go first.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

HANDLE StartHelper(const std::string& arguments)
{
    // The caller gets the process handle and has to wait for it and close it.
    return StartCommand("\"" + ExeFolder() + "drivertrace_helper.exe\" " + arguments);
}

int RunHelper(const std::string& arguments, DWORD timeoutMs)
{
    return RunCommand("\"" + ExeFolder() + "drivertrace_helper.exe\" " + arguments, timeoutMs);
}

int RunningLogmanCount()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // Returns -1 rather than 0, so a failed snapshot cannot pass for "none running".
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    PROCESSENTRY32 entry;
    // Process32First fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (!_stricmp(entry.szExeFile, "logman.exe"))
            ++count;
    CloseHandle(snapshot);
    return count;
}
