#include "hostservicesSupport.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include <shlobj.h>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <string>

std::string AppDataFolder()
{
    char folder[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, folder);
    return folder;
}

std::wstring AppDataFolderW()
{
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, folder);
    return folder;
}

std::wstring TempFolderW()
{
    wchar_t folder[MAX_PATH] = {};
    DWORD n = GetTempPathW(MAX_PATH, folder);
    if (n > 0 && folder[n - 1] == L'\\')
        folder[n - 1] = 0;
    return folder;
}

bool AnsiPath(const std::wstring& path, std::string& narrow)
{
    BOOL replaced = FALSE;
    char buffer[4 * MAX_PATH];
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), -1, buffer, sizeof buffer, nullptr,
                                &replaced);
    if (n <= 0 || replaced)
        return false;
    narrow = buffer;
    return true;
}

std::wstring Widened(const std::string& path)
{
    wchar_t wide[4 * MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, 4 * MAX_PATH);
    return wide;
}

namespace {

const wchar_t kUserShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

} // namespace

RoamingFolderMovedTo::RoamingFolderMovedTo(const std::wstring& folder)
{
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    wchar_t value[MAX_PATH] = {};
    DWORD bytes = sizeof value - sizeof(wchar_t);
    hadValue_ = RegGetValueW(HKEY_CURRENT_USER, kUserShellFolders, L"AppData", RRF_RT_ANY | RRF_NOEXPAND,
                             &savedType_, value, &bytes) == ERROR_SUCCESS;
    saved_ = value;
    RegSetKeyValueW(HKEY_CURRENT_USER, kUserShellFolders, L"AppData", REG_EXPAND_SZ, folder.c_str(),
                    static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
}

RoamingFolderMovedTo::~RoamingFolderMovedTo()
{
    if (hadValue_)
        RegSetKeyValueW(HKEY_CURRENT_USER, kUserShellFolders, L"AppData", savedType_, saved_.c_str(),
                        static_cast<DWORD>((saved_.size() + 1) * sizeof(wchar_t)));
    else
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kUserShellFolders, L"AppData");
}

HANDLE StartProcess(const std::string& commandLine)
{
    return StartCommand(commandLine);
}

int RunHelper(const std::string& arguments, DWORD timeoutMs)
{
    return RunCommand("\"" + HelperPath() + "\" " + arguments, timeoutMs);
}

namespace {

template <typename Exists>
bool WaitUntil(Exists exists, DWORD timeoutMs)
{
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        if (exists())
            return true;
        Sleep(50);
    }
    return false;
}

} // namespace

bool WaitForFile(const std::string& path, DWORD timeoutMs)
{
    return WaitUntil([&] { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }, timeoutMs);
}

bool WaitForFileW(const std::wstring& path, DWORD timeoutMs)
{
    return WaitUntil([&] { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }, timeoutMs);
}

std::string WaitForFileText(const std::wstring& path, DWORD timeoutMs)
{
    std::string text;
    WaitUntil([&] { return !(text = ReadWholeFile(path)).empty(); }, timeoutMs);
    return text;
}

HeldByHelper::HeldByHelper(const std::string& arguments)
{
    static int count = 0;
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    file_ = std::string(temp) + "hs-held-" + std::to_string(++count);
    DeleteFileA(file_.c_str());
    process_ = StartProcess("\"" + HelperPath() + "\" " + arguments + " \"" + file_ + "\"");
    held_ = process_ && WaitForFile(file_);
}

HeldByHelper::~HeldByHelper()
{
    release();
}

bool HeldByHelper::release()
{
    DeleteFileA(file_.c_str());
    if (!process_)
        return false;
    const bool ended = WaitForSingleObject(process_, 20000) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(process_, 1);
    CloseHandle(process_);
    process_ = nullptr;
    return ended;
}

namespace {

std::vector<std::string>& Captured()
{
    static std::vector<std::string> lines;
    return lines;
}

// Ignores the format and takes the first variable argument as the text, so the log must pass a
// string there.
int Hook(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* text = va_arg(args, const char*);
    va_end(args);
    std::string line = text ? text : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // The size test keeps short lines whole; substr(23) would throw on a line below 23 characters.
    Captured().push_back(line.size() > 23 ? line.substr(23) : line);
    return 0;
}

// The number of the occurrence-th line of the product's source file holding the marker.
int SourceLine(const char* sourceFile, const char* marker, int occurrence)
{
    // The source tree's path is UTF-8 and may hold any character: read it in UTF-16.
    const std::string path = std::string(VX_SOURCE_ROOT) + "/" + sourceFile;
    std::istringstream f(ReadWholeFile(FromBuildPathW(path.c_str())));
    std::string text;
    for (int number = 1; std::getline(f, text); ++number)
        if (text.find(marker) != std::string::npos && --occurrence == 0)
            return number;
    return -1;
}

} // namespace

WholeLines::WholeLines()
{
    Captured().clear();
    VXLogInit();
    VXLogSetLevel(false, true, 9);
    VXLogSetOutputCallback(&Hook);
}

WholeLines::~WholeLines()
{
    VXLogSetOutputCallback(nullptr);
    VXLogUninit();
}

std::vector<std::string> WholeLines::lines() const { return Captured(); }
void WholeLines::clear() { Captured().clear(); }

bool WholeLines::has(const std::string& line) const
{
    return std::find(Captured().begin(), Captured().end(), line) != Captured().end();
}

std::string WholeLines::Expected(unsigned level, const char* sourceFile, const char* marker, const char* component,
                                 const std::string& message, int occurrence)
{
    const char* name = strrchr(sourceFile, '/');
    name = name ? name + 1 : sourceFile;
    char head[1024];
    // Process and thread ids are the caller's, so call this on the thread that logged the line.
    snprintf(head, sizeof head, " %1u %s %s %s p%04d t%-3X %s:%d - '%s' ", level, g_log.userName, g_log.imageName,
             g_log.moduleName, static_cast<int>(GetCurrentProcessId()), static_cast<unsigned>(GetCurrentThreadId()),
             name, SourceLine(sourceFile, marker, occurrence), component);
    return head + message;
}
