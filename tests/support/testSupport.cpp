#include "tests/support/testSupport.h"
#include <windows.h>
#include <sddl.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>

std::string ToUtf8(const wchar_t* text)
{
    if (!text)
        return "<null>";
    // With length -1 the count includes the terminator: "ab" gives n = 3 and a string of 2. Empty
    // text gives 1 and needs no second call.
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

namespace {

std::string ReadStream(FILE* f)
{
    if (!f)
        return {};
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    fclose(f);
    return text;
}

bool WriteStream(FILE* f, const std::string& content)
{
    if (!f)
        return false;
    bool written = fwrite(content.data(), 1, content.size(), f) == content.size();
    return fclose(f) == 0 && written;
}

} // namespace

std::string ReadWholeFile(const std::string& path) { return ReadStream(fopen(path.c_str(), "rb")); }
std::string ReadWholeFile(const std::wstring& path) { return ReadStream(_wfopen(path.c_str(), L"rb")); }

bool WriteWholeFile(const std::string& path, const std::string& content)
{
    return WriteStream(fopen(path.c_str(), "wb"), content);
}

bool WriteWholeFile(const std::wstring& path, const std::string& content)
{
    return WriteStream(_wfopen(path.c_str(), L"wb"), content);
}

bool FileExists(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void MakeFolders(const std::string& path)
{
    // Starting at 3 skips the drive root: "C:\a\b" creates "C:\a" at i = 4, then "C:\a\b" at i =
    // 6. Failures are ignored, as folders that already exist report one.
    for (size_t i = 3; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '\\')
            CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
}

std::string BesideThisProgram(const std::string& name)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path);
    // The + 1 keeps the backslash; with none found, npos + 1 wraps to 0 and only the name remains.
    return p.substr(0, p.find_last_of('\\') + 1) + name;
}

std::string WideToAnsi(const std::wstring& text)
{
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring AnsiToWide(const std::string& text)
{
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &out[0], n);
    return out;
}

std::wstring FromBuildPathW(const char* unixPath)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, unixPath, -1, nullptr, 0);
    std::wstring p(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_UTF8, 0, unixPath, -1, &p[0], n);
    for (wchar_t& c : p)
        if (c == L'/')
            c = L'\\';
    return L"Z:" + p;
}

std::string FromBuildPath(const char* unixPath)
{
    return WideToAnsi(FromBuildPathW(unixPath));
}

std::vector<std::string> FolderEntries(const std::string& folder, const char* pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\" + pattern).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (strcmp(data.cFileName, ".") && strcmp(data.cFileName, ".."))
            names.push_back(data.cFileName);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

HANDLE StartCommand(const std::string& commandLine)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // Under load a start can fail for a moment (seen on two-core runs): twice more, a
    // second apart, before the start counts as failed; each failure says its error.
    for (int attempt = 0;; ++attempt) {
        std::string line = commandLine;
        if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            break;
        fprintf(stderr, "could not start %s: error %lu\n", commandLine.c_str(),
                static_cast<unsigned long>(GetLastError()));
        if (attempt == 2)
            return nullptr;
        Sleep(1000);
    }
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

int RunCommand(const std::string& commandLine, DWORD timeoutMs)
{
    HANDLE process = StartCommand(commandLine);
    if (!process)
        return -1;
    // Stays -1 after a timeout, since the 1 given to TerminateProcess is not read back.
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    else
        TerminateProcess(process, 1);
    CloseHandle(process);
    return static_cast<int>(code);
}

std::vector<std::string>& HookedLines()
{
    // Built on the first call, so a hook that runs during static initialization finds a usable
    // list.
    static std::vector<std::string> lines;
    return lines;
}

std::string LogRecordsOfAtLeast(size_t bytes)
{
    const std::string record = "00102,03 " + std::string(100, 'o') + "\r\n";
    std::string records;
    records.reserve(bytes + record.size());
    while (records.size() < bytes)
        records += record;
    return records;
}

int CollectingHook(const char* format, ...)
{
    static char buffer[8192];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    HookedLines().push_back(line);
    // The count vsnprintf gave: it includes the removed newline and any text cut off beyond 8191
    // characters.
    return n;
}

bool PlantLink(const std::string& path, const std::string& target)
{
    static int n = 0;
    CreateDirectoryA("C:\\vxlinks", nullptr);
    std::string request = "C:\\vxlinks\\" + std::to_string(++n);
    WriteWholeFile(request + ".tmp", path + "\n" + target + "\n");
    if (!MoveFileA((request + ".tmp").c_str(), (request + ".req").c_str()))
        return false;
    for (int i = 0; i < 500 && !PathExists(request + ".done"); ++i)
        Sleep(20);
    return PathExists(request + ".done");
}

bool RemoveLink(const std::string& path)
{
    return PlantLink(path, "");
}

std::string ProcessUserSid()
{
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    // Holds TOKEN_USER and, behind it, the SID its pointer refers to, hence larger than the
    // struct.
    BYTE buffer[256];
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    char* text = nullptr;
    ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
    std::string sid = text ? text : "";
    // The conversion allocates the text with LocalAlloc, so it is freed here, after the copy.
    LocalFree(text);
    return sid;
}

bool SetLogFileName(const char* value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vorla Zidade\\Logging", 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    if (value)
        RegSetValueExA(key, "LogFileName", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>(strlen(value) + 1));
    else
        RegDeleteValueA(key, "LogFileName");
    RegCloseKey(key);
    return true;
}
