#include "tests/comclient/comclientSupport.h"
#include "access/libs/vxaccess/win/vxIdentifiers.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "tests/support/wholeLogLine.h"
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

// Guards both vectors, since lines also come from the threads that RunOnNewThread starts.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;
std::vector<std::string> g_wholeLines;

// Takes the first variable argument as the finished line and ignores the format, so it fits only a
// caller that passes a string there. The trimmed copy starts after the first " - " and loses its
// line end; without that separator the whole text is kept.
int CaptureLine(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const char* line = va_arg(ap, const char*);
    va_end(ap);
    if (!line)
        return 0;
    const char* body = strstr(line, " - ");
    std::string text = body ? body + 3 : line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_lines.push_back(text);
    g_wholeLines.push_back(wholeline::MaskTime(line));
    return 0;
}

const char* const kIpcControls[] = {"RECORD", "CLASSOBJECT", "CREATEINSTANCE", "CREATEPROXY", "INSTALL",
                                    "ADVERTISE", "UNADVERTISE", "UNINSTALL", "EXEC"};

// GetTempPathA ends its path with a backslash, so callers append a name directly.
std::string TempFolder()
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    return temp;
}

// The process id separates test programs running side by side, the counter separates names within
// one: "comclient-" in process 1234 gives "comclient-1234-1" first.
std::string UniqueName(const char* stem)
{
    static int counter = 0;
    return std::string(stem) + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

// Serves both registry roots: whole below HKEY_CURRENT_USER, and without its "Software\Classes\"
// prefix below HKEY_CLASSES_ROOT, which already stands for that level.
const char kClassKey[] = "Software\\Classes\\CLSID\\{C964FB07-08BA-40B6-8767-8753448BE04E}";

} // namespace

std::string IpcDoublePath() { return FromBuildPath(VX_IPC_DOUBLE); }
std::string IpcDoubleWithoutClassObjectPath() { return FromBuildPath(VX_IPC_DOUBLE_WITHOUT_CLASS_OBJECT); }
std::string IpcDoubleWithDependencyPath() { return FromBuildPath(VX_IPC_DOUBLE_WITH_DEPENDENCY); }
std::string IpcPartPath() { return FromBuildPath(VX_IPC_PART); }
std::string IpcPartDecoyPath() { return FromBuildPath(VX_IPC_PART_DECOY); }
std::string AccessHostPath() { return FromBuildPath(VX_ACCESS_HOST); }

std::vector<std::string> LogLines()
{
    std::lock_guard<std::mutex> lock(g_linesMutex);
    return g_lines;
}

std::vector<std::string> WholeLogLines()
{
    std::lock_guard<std::mutex> lock(g_linesMutex);
    return g_wholeLines;
}

void ClearLogLines()
{
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_lines.clear();
    g_wholeLines.clear();
}

void ComClientTest::SetUp()
{
    for (const char* name : kIpcControls)
        SetIpcControl(name, nullptr);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    VXLogInit();
    VXLogSetModuleName("comclient_tests");
    SetLogThreshold(3);
    VXLogSetOutputCallback(CaptureLine);
    // Comes last, so lines logged while starting up do not count in a test.
    ClearLogLines();
}

void ComClientTest::TearDown()
{
    // Unhooked before the log stops, so nothing from the shutdown reaches the captured lines.
    VXLogSetOutputCallback(nullptr);
    VXLogUninit();
    CoUninitialize();
    for (const char* name : kIpcControls)
        SetIpcControl(name, nullptr);
}

void ComClientTest::SetLogThreshold(DWORD level)
{
    VXLogSetLevel(false, true, level);
}

ModuleFolder::ModuleFolder(const std::string& ipcLibrary, const wchar_t* stem)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::string unique = UniqueName("");
    folderW_ = temp + std::wstring(stem) + std::wstring(unique.begin(), unique.end()) + L"\\";
    folder_ = WideToAnsi(folderW_);
    EXPECT_TRUE(CreateDirectoryW(folderW_.c_str(), nullptr)) << GetLastError();
    const std::wstring own = folderW_ + L"vxInstallerClient.dll";
    EXPECT_TRUE(CopyFileW(FromBuildPathW(VX_ANCHOR_MODULE).c_str(), own.c_str(), FALSE)) << GetLastError();
    if (!ipcLibrary.empty()) {
        EXPECT_TRUE(CopyFileW(AnsiToWide(ipcLibrary).c_str(), IpcPathW().c_str(), FALSE)) << GetLastError();
    }
    module_ = LoadLibraryW(own.c_str());
    EXPECT_NE(module_, nullptr) << GetLastError();
}

ModuleFolder::~ModuleFolder()
{
    if (module_)
        FreeLibrary(module_);
    DeleteFileW((folderW_ + L"vxInstallerClient.dll").c_str());
    DeleteFileW(IpcPathW().c_str());
    RemoveDirectoryW(folderW_.c_str());
}

IpcRecord::IpcRecord()
{
    path_ = TempFolder() + UniqueName("vxIpc-record-") + ".txt";
    // Process ids are reused, so a file of this name may be left from an earlier run.
    DeleteFileA(path_.c_str());
    SetIpcControl("RECORD", path_.c_str());
}

IpcRecord::~IpcRecord()
{
    SetIpcControl("RECORD", nullptr);
    DeleteFileA(path_.c_str());
}

// A file that was never written gives an empty list, not an error.
std::vector<std::string> IpcRecord::Lines() const
{
    std::vector<std::string> lines;
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A null value removes the variable, which is how a control is cleared.
void SetIpcControl(const char* name, const char* value)
{
    SetEnvironmentVariableA((std::string("VXIPC_") + name).c_str(), value);
}

namespace {

bool WriteServerKey(HKEY root, const char* classKey, const std::string& dllPath)
{
    const std::string server = std::string(classKey) + "\\InprocServer32";
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, server.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The null name sets the key's default value, where COM looks for the library path. The size
    // includes the terminating zero, as REG_SZ requires.
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(dllPath.c_str()),
                   static_cast<DWORD>(dllPath.size() + 1));
    const char model[] = "Both";
    RegSetValueExA(key, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model), sizeof model);
    RegCloseKey(key);
    return true;
}

} // namespace

// Per user, as an unprivileged setup would find it on Windows. Wine's COM reads the
// merged classes root only from the machine part, so the class is written there too.
LegacyFactoryRegistration::LegacyFactoryRegistration(const std::string& dllPath)
{
    // Only the per-user key has to succeed; the result of the second write is not checked.
    EXPECT_TRUE(WriteServerKey(HKEY_CURRENT_USER, kClassKey, dllPath));
    WriteServerKey(HKEY_CLASSES_ROOT, kClassKey + strlen("Software\\Classes\\"), dllPath);
}

LegacyFactoryRegistration::~LegacyFactoryRegistration()
{
    RegDeleteTreeA(HKEY_CURRENT_USER, kClassKey);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kClassKey + strlen("Software\\Classes\\"));
}

void RunOnNewThread(const std::function<void()>& fn)
{
    std::thread worker(fn);
    worker.join();
}

// The # flag adds 0x to every value but zero, so S_OK prints as "0" and 5 as "0x5".
std::string Hex(HRESULT status)
{
    char text[16];
    snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(status));
    return text;
}
