// Side logs as files on disk: where they go, their lines, rotation, forwarding, the
// events log's descriptor, planted hard links and several writing processes.
#include "access/libs/vxlog/vxLogService/vxCustomLog.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogOwnPaths.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageCalls.h"
#include "access/libs/vxlog/vxLogService/vxZidadeCalls.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include "tests/support/testSupport.h"
#include <gtest/gtest.h>
#include <sddl.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads in binary mode, so the "\r\n" line ends can be compared byte for byte. A file that cannot
// be opened gives an empty string, the same as an empty file. Inside this namespace the name hides
// the Win32 function, which has to be called as ::ReadFile.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary mode keeps the size on disk equal to size, which the rotation limits depend on. Earlier
// content is dropped.
void WriteBytes(const std::string& path, size_t size, char fill)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(size, fill);
    out << block;
}


// The clock seam is a plain function pointer with no context argument, so the time to report sits
// in a global. A test sets it before the write whose stamp it checks.
SYSTEMTIME g_clock;
void WINAPI FixedClock(SYSTEMTIME* t) { *t = g_clock; }

// Starts and stops the log around each test and collects forwarded lines. Tests that change the
// client log path, the own paths or a file must undo it or delete leftovers themselves, because
// the folder on disk outlives the test.
class SideLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(VXLogInit());
        char path[MAX_PATH] = {};
        ASSERT_TRUE(VXLogGetLogPath(path, sizeof path));
        clientLog_ = path;
        // The trailing backslash stays in folder_, so a file name can be appended directly.
        // Cutting the last character gives the folder's own name.
        folder_ = clientLog_.substr(0, clientLog_.rfind('\\') + 1);
        // Cleared after the start and before the hook is set, so a test counts just the lines it
        // causes itself.
        HookedLines().clear();
        VXLogSetOutputCallback(&CollectingHook);
    }
    void TearDown() override
    {
        VXLogSetOutputCallback(nullptr);
        VXLogUninit();
    }
    // Overwrites the path in the log's block directly, which lets a test use values that the start
    // would not produce. The copy has no length check, so the path must fit the field. A failed
    // ASSERT here leaves this helper but not the calling test.
    void SetClientLogPath(const char* path)
    {
        ASSERT_NE(g_log.block, nullptr);
        strcpy(g_log.block->logFilePath, path);
    }
    // The header of a forwarded line after its time stamp.
    static std::string HeaderTail(unsigned level, const std::string& position)
    {
        // Uses the ids of the calling process and thread, so it must run on the thread that
        // logged. With process 420 and thread 0x2C, level 3 at f.cpp:3 gives " 3 <user> <image>
        // <module> p0420 t2C  f.cpp:3 - ", the thread id being padded to three characters. Callers
        // compare it with substr(23), which skips the time stamp.
        char text[1024];
        snprintf(text, sizeof text, " %1d %s %s %s p%04d t%-3X %s - ", level, g_log.userName, g_log.imageName,
                 g_log.moduleName, static_cast<int>(GetCurrentProcessId()),
                 static_cast<unsigned>(GetCurrentThreadId()), position.c_str());
        return text;
    }
    std::string clientLog_;
    std::string folder_;
};

// The folder of a client log path that this process derives itself (either separator),
// else, for an empty path or the bare fallback name, the product's default log folder:
// never the current folder. Another user may write the path into the settings.
TEST_F(SideLog, LivesInTheFolderOfAnOwnClientLogPathOrTheDefaultLogFolder)
{
    const std::string defaultFolder = "C:\\users\\Public\\Vorla Zidade\\Logging\\";
    const char* own[] = {"C:\\D\\Vorla Zidade\\Logging\\VorlaClient.log", "C:/D/Vorla Zidade/Logging/VorlaClient.log",
                         "C:\\D/Vorla Zidade\\Logging/VorlaClient.log", "C:/D\\Vorla Zidade/Logging\\VorlaClient.log"};
    // Registers the four spellings as paths of this process. Without this step they would be
    // refused like the last two cases of the table.
    for (const char* path : own)
        AddOwnLogPath(path);
    // An empty expected text means that BuildCustomLogPath must return false and leave an empty
    // path. In the other cases the result has backslashes throughout, whichever separators the
    // client log path used.
    struct Case {
        const char* clientLog;
        std::string expected;   // empty: not written
    } cases[] = {
        {own[0], "C:\\D\\Vorla Zidade\\Logging\\QENTEvents.log"},
        {own[1], "C:\\D\\Vorla Zidade\\Logging\\QENTEvents.log"},
        {own[2], "C:\\D\\Vorla Zidade\\Logging\\QENTEvents.log"},
        {own[3], "C:\\D\\Vorla Zidade\\Logging\\QENTEvents.log"},
        {"", defaultFolder + "QENTEvents.log"},
        {VXLOG_FALLBACK_LOG_FILE_NAME, defaultFolder + "QENTEvents.log"},
        {"VorlaClient.log", ""},                                    // not a path of this process
        {"C:\\Elsewhere\\Vorla Zidade\\VorlaClient.log", ""},
    };
    // The whole field is saved as raw bytes and put back after the loop, since TearDown still runs
    // with this block.
    char saved[260];
    memcpy(saved, g_log.block->logFilePath, sizeof saved);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clientLog);
        SetClientLogPath(c.clientLog);
        // Prefilled so that a refusal which left the buffer alone would show: the expected result
        // is then an empty string, not "untouched".
        wchar_t path[MAX_PATH] = L"untouched";
        EXPECT_EQ(BuildCustomLogPath(VXLOG_EVENTS_LOG_NAME, path), !c.expected.empty());
        EXPECT_EQ(std::wstring(path), AnsiToWide(c.expected));
    }
    memcpy(g_log.block->logFilePath, saved, sizeof saved);
    // Drops the four paths registered above by lowering the count, so the number must match the
    // size of own[].
    g_logOwnPaths.ownLogPathCount -= 4;

    char prefix[MAX_PATH];
    // The prefix ends with the last separator of either kind and includes it: in "a\b/c" that is
    // the slash, not the backslash.
    EXPECT_TRUE(GetFolderPrefix("a\\b/c", prefix, sizeof prefix));
    EXPECT_STREQ(prefix, "a\\b/");
    // The prefix "abc\" has four characters and needs a fifth byte for the terminator. With a size
    // of 4 the call fails and empties the buffer instead of returning a shortened folder.
    EXPECT_FALSE(GetFolderPrefix("abc\\d", prefix, 4));   // would be cut
    EXPECT_STREQ(prefix, "");
}

TEST_F(SideLog, WrittenWithSlashesAndNeverInTheCurrentFolder)
{
    // "LogFileName" may name the client log with slashes; the process takes it as its own.
    std::string slashed = folder_;
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    // The slashed spelling is registered as well as set, because a path that is not among the
    // process's own is refused.
    AddOwnLogPath((slashed + "VorlaClient.log").c_str());
    SetClientLogPath((slashed + "VorlaClient.log").c_str());
    VXCustomLog slashLog("slashes.log", false);
    slashLog.Write("f.cpp", 1, "via slashes");
    EXPECT_NE(ReadFile(folder_ + "slashes.log").find(" via slashes\r\n"), std::string::npos);
    g_logOwnPaths.ownLogPathCount--;

    // The text of the settings never sends a side log into the current folder, which is
    // the privileged caller's own (here one that the side log could be written in).
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    // The current folder ends with a backslash only when it is a drive root such as "C:\", so one
    // is added in the other cases.
    std::string here = std::string(cwd) + (cwd[strlen(cwd) - 1] == '\\' ? "" : "\\") + "bare.log";
    // The file exists and is empty beforehand, which proves that the current folder can be written
    // in. A misdirected line would then show up as content.
    ASSERT_TRUE(WriteWholeFile(here, ""));
    // The checks below look for the log in folder_, so they mean something only if that is the
    // default log folder.
    ASSERT_EQ(folder_, "C:\\users\\Public\\Vorla Zidade\\Logging\\");   // the default log folder
    for (const char* clientLog : {VXLOG_FALLBACK_LOG_FILE_NAME, ""}) {
        SCOPED_TRACE(clientLog);
        // Removes the line left by the previous round, which would otherwise satisfy the search
        // even if this write failed.
        DeleteFileA((folder_ + "bare.log").c_str());
        SetClientLogPath(clientLog);
        VXCustomLog bareLog("bare.log", false);
        bareLog.Write("f.cpp", 1, "in the default log folder");
        EXPECT_EQ(ReadFile(here), "");
        EXPECT_NE(ReadFile(folder_ + "bare.log").find(" in the default log folder\r\n"), std::string::npos);
    }
    DeleteFileA(here.c_str());
    SetClientLogPath(clientLog_.c_str());
}

// The public folder's name has letters that the ANSI code page cannot carry: the default
// log folder is still found and written in.
TEST_F(SideLog, TheDefaultLogFolderIsWrittenInWhenTheAnsiCodePageCannotNameIt)
{
    const wchar_t* kProfiles = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
    // Mixes Cyrillic letters with a Latin "ü". Code page 1252 lacks the former and 1251 the
    // latter, so the conversion below has to replace letters and sets lost.
    const std::wstring publicFolder = L"C:\\users\\\u041e\u0431\u0449\u0438\u0439 \u00fc";
    const std::wstring logFolder = publicFolder + L"\\Vorla Zidade\\Logging";
    BOOL lost = FALSE;
    char narrow[MAX_PATH];
    WideCharToMultiByte(CP_ACP, 0, publicFolder.c_str(), -1, narrow, sizeof narrow, nullptr, &lost);
    ASSERT_TRUE(lost) << "the ANSI code page carries the folder's name: nothing to show";
    // CreateDirectoryW makes just the last part of a path, so the folders are created from the
    // outermost inwards. A folder that exists already makes the call fail, which does no harm
    // here.
    for (const std::wstring& folder : {publicFolder, publicFolder + L"\\Vorla Zidade", logFolder})
        CreateDirectoryW(folder.c_str(), nullptr);
    // Where the system keeps the public folder's path.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfiles, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key), ERROR_SUCCESS);
    wchar_t saved[MAX_PATH] = {};
    DWORD savedSize = sizeof saved;
    DWORD type = 0;
    // Type and size are kept along with the data, so the value can be written back exactly as it
    // was.
    ASSERT_EQ(RegQueryValueExW(key, L"Public", nullptr, &type, reinterpret_cast<BYTE*>(saved), &savedSize), ERROR_SUCCESS);
    // The size is in bytes and includes the terminating null. The value must be in place before
    // the write, since an empty client log path sends the side log to the default folder.
    RegSetValueExW(key, L"Public", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(publicFolder.c_str()),
                   static_cast<DWORD>((publicFolder.size() + 1) * sizeof(wchar_t)));
    SetClientLogPath("");
    VXCustomLog log("wide.log", false);
    log.Write("f.cpp", 1, "in a folder of any name");
    SetClientLogPath(clientLog_.c_str());
    // This machine-wide setting is put back before the first check of the result. No ASSERT stands
    // between the change and this line, so a failed check cannot leave the setting changed.
    RegSetValueExW(key, L"Public", 0, type, reinterpret_cast<const BYTE*>(saved), savedSize);
    RegCloseKey(key);
    std::string written;
    // Opened by its wide name, because the narrow helper above cannot name this folder.
    HANDLE h = CreateFileW((logFolder + L"\\wide.log").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        char buffer[256];
        DWORD n = 0;
        if (::ReadFile(h, buffer, sizeof buffer, &n, nullptr))
            written.assign(buffer, n);
        CloseHandle(h);
    }
    EXPECT_NE(written.find(" in a folder of any name\r\n"), std::string::npos) << written;
}

// Another user may write the client log path into the settings: a side log goes only
// into the folder of a path this process derives itself, inside the product's folders.
TEST_F(SideLog, AFolderThisProcessDoesNotDeriveIsNotWrittenButTheMessageIsForwarded)
{
    // The folders really exist, so a missing side log later means that it was refused and not that
    // the open failed for want of a folder.
    CreateDirectoryA("C:\\elsewhere", nullptr);
    CreateDirectoryA("C:\\Vorla Zidade", nullptr);
    CreateDirectoryA("C:\\Vorla Zidade\\Planted", nullptr);
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    std::string here = std::string(cwd) + (cwd[strlen(cwd) - 1] == '\\' ? "" : "\\") + "outside.log";
    // The last case points into here, which must outlive the table.
    struct Case {
        const char* clientLog;
        const char* sideLog;   // where it would have gone
    } cases[] = {
        {"C:\\elsewhere\\VorlaClient.log", "C:\\elsewhere\\outside.log"},
        {"C:\\Vorla Zidade\\Planted\\VorlaClient.log", "C:\\Vorla Zidade\\Planted\\outside.log"},
        {"VorlaClient.log", here.c_str()},
    };
    // Each case with a folder is tried twice: first as an own path, to see whether the place could
    // be written at all, then unregistered, when it must not be.
    for (const Case& c : cases) {
        // Had the path been this process's own, the side log would be written there.
        if (strchr(c.clientLog, '\\')) {
            AddOwnLogPath(c.clientLog);
            SetClientLogPath(c.clientLog);
            VXCustomLog log("outside.log", false);
            log.Write("f.cpp", 3, "own");
            // Being an own path is not enough: "C:\elsewhere" stays unwritten even when
            // registered, as it is outside the product's folders. The "Planted" folder is written,
            // so its later refusal is due to the missing registration alone.
            EXPECT_EQ(PathExists(c.sideLog), strstr(c.clientLog, "Vorla Zidade") != nullptr) << c.clientLog;
            DeleteFileA(c.sideLog);
            // Unregistered again before the second half, which needs the same path to be unknown.
            g_logOwnPaths.ownLogPathCount--;
        }
        HookedLines().clear();
        SetClientLogPath(c.clientLog);
        VXCustomLog log("outside.log", true);
        log.Write("f.cpp", 3, "not here");
        SetClientLogPath(clientLog_.c_str());
        EXPECT_FALSE(PathExists(c.sideLog)) << c.clientLog;
        // Exactly one line: the message is forwarded although no file was written, and the refusal
        // adds no line of its own.
        ASSERT_EQ(HookedLines().size(), 1u);
        EXPECT_EQ(HookedLines().back().substr(23), HeaderTail(3, "f.cpp:3") + "'outside.log' not here\r\n");
    }
}

TEST_F(SideLog, RotatesAtExactlyOneMebibyteReplacingTheBackup)
{
    gbx::SeamOverride clock(g_logStorageCalls.getLocalTime, &FixedClock);
    // The members run year, month, day of week, day, then the time, so 4 is Thursday and 17 the
    // day of the month.
    g_clock = SYSTEMTIME{2026, 12, 4, 17, 9, 5, 1, 0};
    const std::string next = "17/12/26 09:05:01 AM next\r\n";
    // The size is judged before the new line is added. At 1048575 bytes the file is kept and grows
    // past the limit to 1048602 with the 27-byte line; the next write would rotate it.
    struct Case {
        size_t size;
        bool rotated;
    } cases[] = {{1048575, false}, {1048576, true}, {1048577, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string path = folder_ + "rotating.log";
        WriteBytes(path, c.size, 'a');
        // A backup of another size and letter shows whether it was replaced or left alone.
        WriteBytes(path + ".old", 10, 'o');
        VXCustomLog log("rotating.log", false);
        log.Write("f.cpp", 1, "next");
        // The file as it was and one line after it, or the line alone after the rotation.
        EXPECT_EQ(ReadFile(path), c.rotated ? next : std::string(c.size, 'a') + next);
        EXPECT_EQ(ReadFile(path + ".old"), c.rotated ? std::string(c.size, 'a') : std::string(10, 'o'));
        DeleteFileA(path.c_str());
        DeleteFileA((path + ".old").c_str());
    }
    std::string path = folder_ + "fresh.log";
    // A missing file counts as success, so the first write to a new log can go on, and no empty
    // backup appears.
    EXPECT_TRUE(RotateCustomLog(path.c_str()));   // nothing there yet
    EXPECT_FALSE(PathExists(path + ".old"));
}

TEST_F(SideLog, StampIsDayFirstOnTheTwelveHourClock)
{
    // The edges of the twelve-hour clock: hour 0 is 12 AM, hour 12 is 12 PM, and 14 becomes 02 PM.
    struct Case {
        WORD hour, minute, second;
        const char* stamp;
    } cases[] = {
        {0, 30, 0, "17/12/26 12:30:00 AM"},
        {12, 30, 0, "17/12/26 12:30:00 PM"},
        {14, 3, 7, "17/12/26 02:03:07 PM"},
        {11, 59, 59, "17/12/26 11:59:59 AM"},
    };
    gbx::SeamOverride clock(g_logStorageCalls.getLocalTime, &FixedClock);
    std::string path = folder_ + "stamps.log";
    DeleteFileA(path.c_str());
    VXCustomLog log("stamps.log", false);
    std::string expected;
    for (const Case& c : cases) {
        // The clock changes between writes to the same object, so the stamp has to be taken at
        // each write and not when the object is made.
        g_clock = SYSTEMTIME{2026, 12, 4, 17, c.hour, c.minute, c.second, 0};
        log.Write("f.cpp", 1, "at %02d:%02d", c.hour, c.minute);
        char line[64];
        snprintf(line, sizeof line, "%s at %02d:%02d\r\n", c.stamp, c.hour, c.minute);
        expected += line;
    }
    EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(SideLog, PercentSignsAreWrittenAndForwardedUnchanged)
{
    gbx::SeamOverride clock(g_logStorageCalls.getLocalTime, &FixedClock);
    g_clock = SYSTEMTIME{2026, 12, 4, 17, 9, 5, 1, 0};
    std::string path = folder_ + VXLOG_EVENTS_LOG_NAME;
    DeleteFileA(path.c_str());
    // The format is expanded once. The percent signs that arrive through "%s" must not be taken as
    // a format again on the way to the file or the hook, where "%n" would write to memory.
    VXLogEvent("C:\\src\\caller.cpp", 77, "%s", "50% done %d %s %n");
    VXLogEvent("C:\\src\\caller.cpp", 78, "100%% sure");
    EXPECT_EQ(ReadFile(path), "17/12/26 09:05:01 AM 50% done %d %s %n\r\n17/12/26 09:05:01 AM 100% sure\r\n");
    ASSERT_EQ(HookedLines().size(), 2u);
    EXPECT_EQ(HookedLines()[0].substr(23), HeaderTail(3, "caller.cpp:77") + "'QENTEvents.log' 50% done %d %s %n\r\n");
    EXPECT_EQ(HookedLines()[1].substr(23), HeaderTail(3, "caller.cpp:78") + "'QENTEvents.log' 100% sure\r\n");
}

TEST_F(SideLog, SourcePositionsOfTheWriteForms)
{
    VXCustomLog log("positions.log", true);
    // A null file name is reported as "unknown", but the line number is kept.
    VXCustomLogWrite(&log, nullptr, 5, "no file");
    // The print form takes no source position, so its header carries one from vxCustomLog.cpp.
    // Moving code there can change the number expected below.
    VXCustomLogPrint(&log, "printed %d", 1);
    // The copy is then assigned from another log that is destroyed at once, and assigned back. It
    // must hold its own name and forwarding flag, without relying on the object it was copied
    // from.
    VXCustomLog copy(log);
    { VXCustomLog gone("gone.log", true); copy = gone; copy = log; }
    copy.Write("x\\y.cpp", 9, "copied");
    ASSERT_EQ(HookedLines().size(), 3u);
    EXPECT_EQ(HookedLines()[0].substr(23), HeaderTail(3, "unknown:5") + "'positions.log' no file\r\n");
    EXPECT_EQ(HookedLines()[1].substr(23), HeaderTail(3, "vxCustomLog.cpp:101") + "'positions.log' printed 1\r\n");
    EXPECT_EQ(HookedLines()[2].substr(23), HeaderTail(3, "y.cpp:9") + "'positions.log' copied\r\n");
}

TEST_F(SideLog, MessageIsCutAt1023Characters)
{
    std::string path = folder_ + "long.log";
    DeleteFileA(path.c_str());
    VXCustomLog log("long.log", true);
    std::string text(2000, 'x');
    log.Write("f.cpp", 1, "%s", text.c_str());
    std::string content = ReadFile(path);
    // Guards the substr below. The stamp takes 20 characters and a space follows it, so the
    // message starts at offset 21.
    ASSERT_GT(content.size(), 23u);
    // The limit applies to the message alone: of 2000 characters 1023 remain, and the line end is
    // still added in full. The forwarded header and log name do not use up any of it.
    EXPECT_EQ(content.substr(21), std::string(1023, 'x') + "\r\n");
    ASSERT_EQ(HookedLines().size(), 1u);
    EXPECT_EQ(HookedLines()[0].substr(23), HeaderTail(3, "f.cpp:1") + "'long.log' " + std::string(1023, 'x') + "\r\n");
}

// What one call to the create seam was given. inherit starts as TRUE, so the check for FALSE
// passes only if the value was really recorded.
struct CreateSeen {
    std::wstring path;
    bool hadAttributes = false;
    DWORD length = 0;
    BOOL inherit = TRUE;
    std::string sddl;
    DWORD access = 0, sharing = 0, disposition = 0, flags = 0;
};
std::vector<CreateSeen> g_creates;

// Notes the arguments and then opens the file for real, so the write goes on as usual and its
// content can be checked too.
HANDLE WINAPI RecordingCreate(LPCWSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                              DWORD flags, HANDLE templateFile)
{
    CreateSeen seen;
    seen.path = path;
    seen.access = access;
    seen.sharing = sharing;
    seen.disposition = disposition;
    seen.flags = flags;
    // The attributes belong to the caller and may be gone after the call, so the descriptor is
    // turned into text here. If there is none or the conversion fails, sddl stays empty.
    if (sa) {
        seen.hadAttributes = true;
        seen.length = sa->nLength;
        seen.inherit = sa->bInheritHandle;
        char* text = nullptr;
        if (sa->lpSecurityDescriptor &&
            ConvertSecurityDescriptorToStringSecurityDescriptorA(sa->lpSecurityDescriptor, SDDL_REVISION_1,
                                                                 DACL_SECURITY_INFORMATION, &text, nullptr)) {
            seen.sddl = text;
            LocalFree(text);
        }
    }
    g_creates.push_back(seen);
    return CreateFileW(path, access, sharing, sa, disposition, flags, templateFile);
}

// Wine does not keep a file's descriptor, so the test looks at what the file is created with.
TEST_F(SideLog, EventsLogIsCreatedWithItsDescriptorOthersWithDefaultSecurity)
{
    gbx::SeamOverride create(g_customLogCalls.createFile, &RecordingCreate);
    g_creates.clear();
    VXLogEvent("f.cpp", 1, "first");
    VXCustomLog other("other.log", false);
    other.Write("f.cpp", 1, "second");
    // One create per write. A second open through this seam would shift the entries that are
    // checked by index below.
    ASSERT_EQ(g_creates.size(), 2u);
    EXPECT_EQ(g_creates[0].path, AnsiToWide(folder_ + VXLOG_EVENTS_LOG_NAME));
    ASSERT_TRUE(g_creates[0].hadAttributes);
    EXPECT_EQ(g_creates[0].length, sizeof(SECURITY_ATTRIBUTES));   // 12 bytes, or 24 in a 64-bit process
    EXPECT_FALSE(g_creates[0].inherit);
    // The access list has one entry, which allows generic all to Everyone (WD) and is marked for
    // inheritance by files and folders.
    EXPECT_EQ(g_creates[0].sddl, "D:(A;OICI;GA;;;WD)");
    EXPECT_EQ(g_creates[0].access, static_cast<DWORD>(GENERIC_WRITE));
    // Sharing for writing lets several processes have the log open at once, and sharing for
    // deletion lets it be renamed or removed while another holds it open.
    EXPECT_EQ(g_creates[0].sharing, static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    EXPECT_EQ(g_creates[0].disposition, static_cast<DWORD>(OPEN_ALWAYS));
    EXPECT_EQ(g_creates[0].flags, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(g_creates[1].path, AnsiToWide(folder_ + "other.log"));
    EXPECT_FALSE(g_creates[1].hadAttributes);
    EXPECT_NE(ReadFile(folder_ + VXLOG_EVENTS_LOG_NAME).find(" first\r\n"), std::string::npos);
}

TEST_F(SideLog, APlantedHardLinkIsNotWrittenThrough)
{
    CreateDirectoryA("C:\\victim", nullptr);
    for (const char* name : {VXLOG_EVENTS_LOG_NAME, "plain.log"}) {
        std::string victim = std::string("C:\\victim\\") + name + ".txt";
        std::string path = folder_ + name;
        // CreateHardLinkA fails if the new name exists, so an earlier log has to go first.
        DeleteFileA(path.c_str());
        WriteBytes(victim, 8, 'v');
        ASSERT_TRUE(CreateHardLinkA(path.c_str(), victim.c_str(), nullptr)) << GetLastError();
        VXCustomLog log(name, false);
        log.Write("f.cpp", 1, "after the plant");
        // The other name of the file keeps its eight bytes. The pattern below must match the whole
        // side log, so none of those bytes may have been carried over into it either.
        EXPECT_EQ(ReadFile(victim), std::string(8, 'v')) << name;
        std::string content = ReadFile(path);
        EXPECT_TRUE(std::regex_match(content, std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d [AP]M after the plant\r\n)")))
            << name << ": " << content;
        // The side log is a file of its own again.
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION info;
        ASSERT_TRUE(GetFileInformationByHandle(h, &info));
        CloseHandle(h);
        // The planted file had two names. One link means that the log's name now belongs to a new
        // file that shares nothing with the other.
        EXPECT_EQ(info.nNumberOfLinks, 1u) << name;
    }
}

// Wine reports no reparse points; the test names the entry that looks like one.
std::wstring g_reparseAt;
DWORD g_reparseTag = 0;
// Marks an entry as a reparse point when the path asked for equals g_reparseAt, apart from case.
// For such entries dwReserved0 holds the reparse tag, which tells a junction from a symbolic link.
HANDLE WINAPI ReparseFind(LPCWSTR path, LPWIN32_FIND_DATAW data)
{
    HANDLE h = ::FindFirstFileW(path, data);
    if (h != INVALID_HANDLE_VALUE && _wcsicmp(path, g_reparseAt.c_str()) == 0) {
        data->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        data->dwReserved0 = g_reparseTag;
    }
    return h;
}
// The attribute query must agree with the find seam, whichever of the two a check uses.
DWORD WINAPI ReparseAttributes(LPCWSTR path)
{
    DWORD attributes = ::GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && _wcsicmp(path, g_reparseAt.c_str()) == 0)
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes;
}

TEST_F(SideLog, NothingIsRotatedOrWrittenAlongALink)
{
    std::string path = folder_ + "linked.log";
    // Without the trailing backslash, because the seams compare whole paths and a folder is looked
    // up by its bare name.
    std::string folder = folder_.substr(0, folder_.size() - 1);
    struct Case {
        std::string at;
        DWORD tag;
    } cases[] = {
        {folder, 0xA0000003},                                    // the folder is a junction
        {folder.substr(0, folder.rfind('\\')), 0xA0000003},     // so is an ancestor
        {path, 0xA000000C},                                      // the file is a symbolic link
    };
    gbx::SeamOverride find(g_zidadeCalls.findFirstFileW, &ReparseFind);
    gbx::SeamOverride attributes(g_zidadeCalls.getFileAttributesW, &ReparseAttributes);
    for (const Case& c : cases) {
        // Exactly the size at which a write rotates. An unchanged file and a missing backup
        // therefore show that both the rotation and the write were held back.
        WriteBytes(path, 1048576, 'a');
        DeleteFileA((path + ".old").c_str());
        g_reparseAt = AnsiToWide(c.at);
        g_reparseTag = c.tag;
        HookedLines().clear();
        VXCustomLog log("linked.log", true);
        log.Write("f.cpp", 4, "not along a link");
        EXPECT_EQ(ReadFile(path), std::string(1048576, 'a')) << c.at;
        EXPECT_FALSE(PathExists(path + ".old")) << c.at;
        ASSERT_EQ(HookedLines().size(), 1u);
        EXPECT_EQ(HookedLines()[0].substr(23), HeaderTail(3, "f.cpp:4") + "'linked.log' not along a link\r\n");
    }
    // The same file is rotated and written once nothing on its path is a link.
    g_reparseAt.clear();
    // The file still has its full size from the last round, so this write has to rotate it first.
    VXCustomLog log("linked.log", false);
    log.Write("f.cpp", 4, "written");
    EXPECT_TRUE(PathExists(path + ".old"));
    EXPECT_NE(ReadFile(path).find(" written\r\n"), std::string::npos);
}

// A junction planted on the folder between the checks by name and the open leads the open
// elsewhere: the seam opens the same name in another folder, as the junction would.
std::string g_redirectTo;
// Keeps the file name and swaps the folder: "...\Logging\created.log" is opened as
// "C:\victim\created.log". The caller gets a valid handle and can notice the change only by
// looking at what was opened.
HANDLE WINAPI RedirectedCreate(LPCWSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                               DWORD flags, HANDLE templateFile)
{
    std::wstring name(path);
    name = AnsiToWide(g_redirectTo) + name.substr(name.rfind(L'\\'));
    return CreateFileW(name.c_str(), access, sharing, sa, disposition, flags, templateFile);
}

TEST_F(SideLog, AnOpenLedElsewhereByALinkIsNotWrittenAndWhatItCreatedIsRemoved)
{
    g_redirectTo = "C:\\victim";
    CreateDirectoryA(g_redirectTo.c_str(), nullptr);
    std::string existing = g_redirectTo + "\\existing.log";
    std::string created = g_redirectTo + "\\created.log";
    WriteBytes(existing, 8, 'v');
    DeleteFileA(created.c_str());
    {
        gbx::SeamOverride create(g_customLogCalls.createFile, &RedirectedCreate);
        // The first name exists in the other folder and must survive untouched. The second is
        // created by the open itself and must be gone afterwards.
        for (const char* name : {"existing.log", "created.log"}) {
            HookedLines().clear();
            VXCustomLog log(name, true);
            log.Write("f.cpp", 6, "not through the link");
            ASSERT_EQ(HookedLines().size(), 1u) << name;
            EXPECT_EQ(HookedLines()[0].substr(23), HeaderTail(3, "f.cpp:6") + "'" + name + "' not through the link\r\n");
        }
    }
    EXPECT_EQ(ReadFile(existing), std::string(8, 'v'));
    EXPECT_FALSE(PathExists(created));
    EXPECT_FALSE(PathExists(folder_ + "existing.log"));
    // Without the link the same write lands in the side log's own folder.
    VXCustomLog log("created.log", false);
    log.Write("f.cpp", 6, "here");
    EXPECT_NE(ReadFile(folder_ + "created.log").find(" here\r\n"), std::string::npos);
    EXPECT_FALSE(PathExists(created));
}

TEST_F(SideLog, ConcurrentFirstEventsAreAllWritten)
{
    std::string path = folder_ + VXLOG_EVENTS_LOG_NAME;
    DeleteFileA(path.c_str());
    // Just the file is checked here, so the hook is taken off and the threads do not add to the
    // collected lines at the same time.
    VXLogSetOutputCallback(nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] { VXLogEvent("f.cpp", t, "thread %d", t); });
    for (auto& t : threads)
        t.join();
    // Read after all threads have joined. Their order is not fixed, so each message is searched
    // for separately.
    std::string content = ReadFile(path);
    for (int t = 0; t < 8; ++t)
        EXPECT_NE(content.find(" thread " + std::to_string(t) + "\r\n"), std::string::npos) << t;
}

TEST_F(SideLog, SeveralProcessesWriteWholeLines)
{
    const int kWriters = 4, kLines = 150;
    std::string path = folder_ + "shared.log";
    DeleteFileA(path.c_str());
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    // The writer program is expected in the same folder as the test program.
    std::string writer = std::string(self).substr(0, std::string(self).rfind('\\') + 1) + "sidelogs_writer.exe";
    std::vector<PROCESS_INFORMATION> processes;
    for (int w = 0; w < kWriters; ++w) {
        std::string command = "\"" + writer + "\" shared.log " + std::to_string(w) + " " + std::to_string(kLines);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        processes.push_back(pi);
    }
    for (auto& pi : processes) {
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 120000), WAIT_OBJECT_0);
        // Starts as a failure, so a GetExitCodeProcess that fails does not pass for success. A
        // writer still running after two minutes fails the wait above.
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    std::istringstream in(ReadFile(path));
    std::set<std::string> seen;
    std::string line;
    // getline removes the "\n" but leaves the "\r", which the pattern therefore requires. The
    // writer number is a single digit, so kWriters may not exceed 10.
    std::regex whole(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d [AP]M (writer \d line \d+) of a side log shared by several processes\r)");
    int count = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        seen.insert(m[1]);
        ++count;
    }
    // Both counts are needed for the 4 * 150 = 600 lines. With one line lost and another doubled,
    // count would still be 600 but seen would hold 599.
    EXPECT_EQ(count, kWriters * kLines);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kLines));
}

} // namespace
