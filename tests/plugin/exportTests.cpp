// The six exports called as NSIS calls them: a real NSIS-style stack, the services
// replaced by recorders, the log lines taken from the output hook.
#include "access/installer/client/plugin.h"
#include "access/installer/client/pluginServices.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include "tests/plugin/nsisStack.h"
#include "tests/support/wholeLogLine.h"
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>

namespace {

using AnsiExport = void(__cdecl*)(HWND, int, char*, StackRecord**, void*);
using WideExport = void(__cdecl*)(HWND, int, wchar_t*, StackRecord**, void*);

// What the services were asked and what they answer.
struct ServiceDouble {
    // The services are reached through plain function pointers, which carry no context, so what
    // they record and answer is static. It outlives each test, and the fixture's SetUp has to
    // reset it. Both doubles append to this one list, so a test can check the path without knowing
    // which service an export uses.
    static inline std::vector<std::wstring> paths;
    static inline std::vector<DWORD> timeouts;
    static inline int frontResult = 0;
    static inline BOOL setupOk = FALSE;
    static inline DWORD setupWord = 0;
    // Starts at a value no test expects, so a later 0 shows that Setup was really called and was
    // handed a zeroed word.
    static inline DWORD wordSeenOnEntry = 0xFFFFFFFF;

    static int Front(const wchar_t* path)
    {
        paths.emplace_back(path);
        return frontResult;
    }
    static BOOL Setup(const wchar_t* path, DWORD timeout, DWORD* word)
    {
        paths.emplace_back(path);
        timeouts.push_back(timeout);
        // The word is read before it is overwritten with the answer; the other way round the test
        // would see its own setupWord and not what the export passed in.
        wordSeenOnEntry = *word;
        *word = setupWord;
        return setupOk;
    }
};

// Lines as the log hands them to the output hook, reduced to what follows " - ".
struct LogCapture {
    static inline std::vector<std::string> lines;
    // Every line from its level on ("1 plugin.cpp:70 - 'InstallerClient' ..."): the
    // date, user, executable, module, process and thread are the line format's tests'.
    static inline std::vector<std::string> fromLevel;
    // The exports' own lines whole, the date and time masked.
    static inline std::vector<std::string> whole;
    static int Hook(const char* format, ...)
    {
        // A line longer than 4199 characters is cut by vsnprintf, which still terminates it.
        char buffer[4200];
        va_list args;
        va_start(args, format);
        vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        std::string line(buffer);
        size_t sep = line.find(" - ");
        if (sep != std::string::npos && line.size() > 24) {
            // The level follows the 23-character date and time; the source position
            // is the word before " - ".
            size_t position = line.rfind(' ', sep - 1);
            // Joins the level character at index 24 to the text after the last space before the
            // separator. This drops the user, module and thread fields, which differ between
            // machines and runs. Without the length test above, substr(24, 1) would throw on a
            // line shorter than 24 characters.
            std::string tail = line.substr(24, 1) + " " + line.substr(position + 1);
            while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r'))
                tail.pop_back();
            // Filled for every line that has a separator, not just the exports' begin and complete
            // lines. The refusal of a long path does not start with an export name, so this is the
            // list in which it can be found.
            fromLevel.push_back(tail);
        }
        // A line without a separator is kept whole here and is then dropped by the prefix test
        // below, unless it starts like an export line itself.
        line = sep == std::string::npos ? line : line.substr(sep + 3);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        // Only the exports' own lines; the log may write others of its own.
        if (line.rfind("'InstallerClient' kp_VXSetup", 0) == 0) {
            lines.push_back(line);
            // Takes the untouched buffer, so unlike the entry in lines it still has its line end.
            whole.push_back(wholeline::MaskTime(buffer));
        }
        return 0;
    }
};

// The log reads its threshold from the registry when it starts; the running log is
// told as well.
void SetLogLevel(unsigned level)
{
    // A failed ASSERT in this helper leaves only the helper; the test that called it runs on with
    // the failure recorded. Writing under HKEY_LOCAL_MACHINE normally needs an elevated process.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vorla Zidade\\Logging", 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // One digit and its terminator, so level must be 0 to 9. The value is stored as text: level 4
    // becomes the two bytes '4' and 0.
    char text[2] = {char('0' + level), 0};
    LONG written = RegSetValueExA(key, "Level", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 2);
    // The key is closed before the result is asserted, since a failing ASSERT returns at once and
    // would leave the handle open.
    RegCloseKey(key);
    ASSERT_EQ(written, ERROR_SUCCESS);
    VXLogSetLevel(false, true, level);
}

// Routes the exports to ServiceDouble and the log to LogCapture for the length of one test. The
// members are constructed before SetUp runs, so the doubles are already in place when a test body
// starts.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceDouble::paths.clear();
        ServiceDouble::timeouts.clear();
        ServiceDouble::frontResult = 0;
        ServiceDouble::setupOk = FALSE;
        ServiceDouble::setupWord = 0;
        ServiceDouble::wordSeenOnEntry = 0xFFFFFFFF;
        LogCapture::lines.clear();
        LogCapture::fromLevel.clear();
        LogCapture::whole.clear();
        // Installed after the lists are cleared, so each test starts with none of the lines of the
        // one before.
        VXLogSetOutputCallback(&LogCapture::Hook);
        // The begin and complete lines are written at level 4 and need this threshold. Setting it
        // for each test also undoes the level 3 that one of the tests leaves behind.
        SetLogLevel(4);
    }
    void TearDown() override { VXLogSetOutputCallback(nullptr); }

    // Declared first and therefore destroyed last: g_plugin gets its saved contents back after the
    // overrides below are gone. The exports leave pointers to a test's local stack in g_plugin,
    // and these must not survive the test.
    PluginStateGuard guard_;
    // The three package services have the same signature, so a single double serves them all.
    gbx::SeamOverride<int (*)(const wchar_t*)> install_{g_pluginServices.installPackage, &ServiceDouble::Front};
    gbx::SeamOverride<int (*)(const wchar_t*)> advertise_{g_pluginServices.advertisePackage, &ServiceDouble::Front};
    gbx::SeamOverride<int (*)(const wchar_t*)> unadvertise_{g_pluginServices.unadvertisePackage, &ServiceDouble::Front};
    gbx::SeamOverride<BOOL (*)(const wchar_t*, DWORD, DWORD*)> setup_{g_pluginServices.setupServiceInstallPackage,
                                                                      &ServiceDouble::Setup};
};

// Exactly one of the two pointers is set. Call and the tests use a null ansi pointer to recognise
// a wide export.
struct ExportCase {
    const char* name;
    AnsiExport ansi;
    WideExport wide;
};

// The order matters: tests pick entries 0 and 4 by index, and entry 4 must stay the ANSI service
// install.
const ExportCase kExports[] = {
    {"kp_VXSetupAdvertisePackage", kp_VXSetupAdvertisePackage, nullptr},
    {"kp_VXSetupAdvertisePackageW", nullptr, kp_VXSetupAdvertisePackageW},
    {"kp_VXSetupUnadvertisePackage", kp_VXSetupUnadvertisePackage, nullptr},
    {"kp_VXSetupUnadvertisePackageW", nullptr, kp_VXSetupUnadvertisePackageW},
    {"kp_VXSetupServiceInstallPackage", kp_VXSetupServiceInstallPackage, nullptr},
    {"kp_VXSetupServiceInstallPackageW", nullptr, kp_VXSetupServiceInstallPackageW},
};

// Only the ANSI service install goes through the setup service. Its wide counterpart has a null
// ansi pointer, so it gives false here and is tested as a user of the package services.
bool UsesSetupService(const ExportCase& e) { return e.ansi == kp_VXSetupServiceInstallPackage; }

// Calls one export with an NSIS stack holding the given strings (bottom first) and
// returns the strings left on it, top first, as 8-bit text.
std::vector<std::string> Call(const ExportCase& e, const std::vector<std::string>& strings, int stringSize = 1024)
{
    // stringSize is used twice, as the record size of the stack and as the size told to the
    // export. The two must agree, because the export uses it to size the records it pushes.
    std::vector<std::string> out;
    if (e.ansi) {
        NsisStack<char> stack(stringSize);
        for (const auto& s : strings)
            stack.Push(s);
        char variables[16] = {};
        e.ansi(nullptr, stringSize, variables, stack.TopAddress(), nullptr);
        // Compared while the stack still exists. Once Call returns, g_plugin keeps the address of
        // a destroyed local until the next call or the fixture's guard replaces it.
        EXPECT_EQ(g_plugin.ansiStackTop, stack.TopAddress());
        EXPECT_EQ(g_plugin.ansiVariables, variables);
        out = stack.Strings();
    } else {
        NsisStack<wchar_t> stack(stringSize);
        // Each char is widened on its own, without a code page, so the strings must be plain ASCII
        // when a wide export is called.
        for (const auto& s : strings)
            stack.Push(std::wstring(s.begin(), s.end()));
        wchar_t variables[16] = {};
        e.wide(nullptr, stringSize, variables, stack.TopAddress(), nullptr);
        EXPECT_EQ(g_plugin.wideStackTop, stack.TopAddress());
        EXPECT_EQ(g_plugin.wideVariables, variables);
        for (const auto& w : stack.Strings())
            out.emplace_back(w.begin(), w.end());
    }
    EXPECT_EQ(g_plugin.stringSize, stringSize);
    return out;
}

// Sets both doubles, so a caller need not know which one the export reaches. For 1603 the package
// services return 1603, and the setup service returns FALSE with the word 1603. For 0 they return
// 0, and TRUE with the word 0.
void SetResult(const ExportCase& e, int result)
{
    ServiceDouble::frontResult = result;
    ServiceDouble::setupOk = result == 0;
    ServiceDouble::setupWord = static_cast<DWORD>(result);
}

TEST_F(ExportTest, EachExportPopsThePathPushesItsResultAndLogsBeginAndComplete)
{
    for (const ExportCase& e : kExports) {
        SCOPED_TRACE(e.name);
        ServiceDouble::paths.clear();
        LogCapture::lines.clear();
        SetResult(e, 1603);

        // A single string left on the stack shows both halves at once: the path was taken off and
        // one result was put in its place.
        EXPECT_EQ(Call(e, {"C:\\pkgs\\demo.msi"}), std::vector<std::string>{"1603"});
        EXPECT_EQ(ServiceDouble::paths, std::vector<std::wstring>{L"C:\\pkgs\\demo.msi"});
        EXPECT_EQ(LogCapture::lines, (std::vector<std::string>{
                                         std::string("'InstallerClient' ") + e.name + " begin",
                                         std::string("'InstallerClient' ") + e.name + " complete, result 1603",
                                     }));
        // Whole: level 4, the module name, and the export's own position in plugin.cpp.
        const std::string site = std::string("VX_EXPORT_SITE(") + e.name + ")";
        const char source[] = "access/installer/client/plugin.cpp";
        // The thread id is the test's own because the export runs and logs on the calling thread.
        EXPECT_EQ(LogCapture::whole,
                  (std::vector<std::string>{
                      wholeline::Expected(4, GetCurrentThreadId(), source, site.c_str(),
                                          std::string("'InstallerClient' ") + e.name + " begin"),
                      wholeline::Expected(4, GetCurrentThreadId(), source, site.c_str(),
                                          std::string("'InstallerClient' ") + e.name + " complete, result 1603"),
                  }));
        EXPECT_STREQ(g_log.moduleName, "vxInstallerClient");
        // SetUp emptied the list for the first export; from then on it has to be emptied before
        // the next one, or its lines would add up.
        LogCapture::whole.clear();
    }
}

TEST_F(ExportTest, ResultsArePushedAsSignedDecimal)
{
    // The values show that nothing is narrowed or taken as unsigned: 65535 must not become -1, and
    // -1 must not become 4294967295. INT_MIN and INT_MAX are the ends of the range.
    const int results[] = {0, 1, 2, -1, 65535, INT_MIN, INT_MAX};
    for (const ExportCase& e : kExports) {
        // The setup service answers with a BOOL and a word instead of an int; the next test covers
        // how these become a result.
        if (UsesSetupService(e))
            continue;
        for (int r : results) {
            SetResult(e, r);
            EXPECT_EQ(Call(e, {"p"}), std::vector<std::string>{std::to_string(r)}) << e.name;
        }
    }
}

TEST_F(ExportTest, AnsiInstallReadsTheSetupServiceAnswer)
{
    const ExportCase& e = kExports[4];
    struct Case {
        BOOL ok;
        DWORD word;
        const char* pushed;
    };
    const Case cases[] = {
        {TRUE, 0, "0"},        // accepted
        {FALSE, 1603, "1603"}, // the service's own error code
        {FALSE, 0, "-1"},      // the pipe call failed on both attempts, or an empty reply
    };
    // The answer is set directly because SetResult cannot produce the third case: it always pairs
    // a word of 0 with TRUE.
    for (const Case& c : cases) {
        ServiceDouble::setupOk = c.ok;
        ServiceDouble::setupWord = c.word;
        ServiceDouble::timeouts.clear();
        EXPECT_EQ(Call(e, {"C:\\pkgs\\demo.msi"}), std::vector<std::string>{c.pushed});
        // Also shows that the service was asked exactly once in each case.
        EXPECT_EQ(ServiceDouble::timeouts, std::vector<DWORD>{15000});
        // The export must clear the word before the call. A call that fails without writing it
        // then gives FALSE and 0, which is pushed as -1, and not a leftover value.
        EXPECT_EQ(ServiceDouble::wordSeenOnEntry, 0u);
    }
}

TEST_F(ExportTest, EmptyStackStillMakesTheRequestAndLeavesOneString)
{
    for (const ExportCase& e : kExports) {
        ServiceDouble::paths.clear();
        SetResult(e, 0);
        EXPECT_EQ(Call(e, {}), std::vector<std::string>{"0"}) << e.name;
        // With nothing to pop, the export's path buffer must already be an empty string, as the
        // pop leaves its destination alone.
        EXPECT_EQ(ServiceDouble::paths, std::vector<std::wstring>{L""}) << e.name;
    }
}

// A path is never cut to fit: cut, it would name another file. The longest path that
// fits reaches the service whole; one character more is refused with 206 and a line
// that names its length, and no service is asked.
TEST_F(ExportTest, PathThatDoesNotFitItsCarrierIsRefusedWith206)
{
    for (const ExportCase& e : kExports) {
        SCOPED_TRACE(e.name);
        // The installer service takes the argument buffer's 259 characters, the setup
        // service's request field 129.
        const size_t longest = UsesSetupService(e) ? 129 : 259;
        // Tries 129, 130 and 300 for the setup service, and 259, 260 and 300 for the others.
        for (size_t length : {longest, longest + 1, size_t{300}}) {
            // The prefix is 8 characters long, so the padding brings the path to exactly the
            // wanted length.
            const std::string path = "C:\\pkgs\\" + std::string(length - 8, 'p');
            ASSERT_EQ(path.size(), length);
            ServiceDouble::paths.clear();
            LogCapture::fromLevel.clear();
            SetResult(e, 0);
            if (length == longest) {
                EXPECT_EQ(Call(e, {"below", path}), (std::vector<std::string>{"0", "below"}));
                EXPECT_EQ(ServiceDouble::paths, std::vector<std::wstring>{std::wstring(path.begin(), path.end())});
                continue;
            }
            // "below" must stay where it is: a refusal also takes one string and pushes one, so
            // the script's stack stays balanced.
            EXPECT_EQ(Call(e, {"below", path}), (std::vector<std::string>{"206", "below"})) << length;
            EXPECT_TRUE(ServiceDouble::paths.empty()) << length;
            // The ANSI exports measure the 8-bit text against its buffer first.
            const size_t limit = e.ansi && length > 259 ? 259 : longest;
            const std::string refused = " - 'InstallerClient' package path of " + std::to_string(length) +
                                        " characters is too long, at most " + std::to_string(limit) +
                                        " are possible";
            // The begin line, the refusal at level 1 and the complete line, in this order. It is
            // an ASSERT because the checks below index the list.
            ASSERT_EQ(LogCapture::fromLevel.size(), 3u);
            EXPECT_EQ(LogCapture::fromLevel[0].substr(0, 13), "4 plugin.cpp:");
            EXPECT_EQ(LogCapture::fromLevel[1].substr(0, 13), "1 plugin.cpp:");
            EXPECT_EQ(LogCapture::fromLevel[1].substr(LogCapture::fromLevel[1].find(" - ")), refused);
            EXPECT_EQ(LogCapture::fromLevel[2].substr(LogCapture::fromLevel[2].find(" - ")),
                      std::string(" - 'InstallerClient' ") + e.name + " complete, result 206");
        }
    }
}

TEST_F(ExportTest, AnsiPathIsConvertedFromTheAnsiCodePage)
{
    const std::string path = "C:\\pkgs\\caf\xE9.msi";
    wchar_t expected[32] = {};
    // The expected text comes from the same system conversion, so the test holds whatever ANSI
    // code page the machine uses.
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, expected, 32);
    for (const ExportCase& e : kExports) {
        if (!e.ansi)
            continue;
        ServiceDouble::paths.clear();
        // The pushed result is ignored; only the path that reached the service matters here.
        Call(e, {path});
        EXPECT_EQ(ServiceDouble::paths, std::vector<std::wstring>{expected}) << e.name;
    }
}

TEST_F(ExportTest, AnsiAndWideCallsKeepSeparateTopsAndShareTheLatestStringSize)
{
    // The stacks differ in string size so that the last check can tell which call set it. Both
    // must exist together, which Call does not offer, so the exports are called directly.
    NsisStack<char> ansi(1024);
    NsisStack<wchar_t> wide(64);
    ansi.Push("a.msi");
    wide.Push(L"w.msi");
    SetResult(kExports[0], 7);
    kp_VXSetupAdvertisePackage(nullptr, 1024, nullptr, ansi.TopAddress(), nullptr);
    kp_VXSetupAdvertisePackageW(nullptr, 64, nullptr, wide.TopAddress(), nullptr);
    EXPECT_EQ(ansi.Strings(), std::vector<std::string>{"7"});
    EXPECT_EQ(wide.Strings(), std::vector<std::wstring>{L"7"});
    EXPECT_EQ(g_plugin.ansiStackTop, ansi.TopAddress());
    EXPECT_EQ(g_plugin.wideStackTop, wide.TopAddress());
    // The wide call came last, so its 64 has replaced the 1024, while the top stored by the ANSI
    // call is still in place.
    EXPECT_EQ(g_plugin.stringSize, 64);
    EXPECT_EQ(ServiceDouble::paths, (std::vector<std::wstring>{L"a.msi", L"w.msi"}));
}

TEST_F(ExportTest, BelowVerboseNoLinesAreWrittenAndTheResultIsPushed)
{
    // One step below the level of the begin and complete lines. It takes effect for the running
    // log too, not just at its next start.
    SetLogLevel(3);
    for (const ExportCase& e : kExports) {
        SetResult(e, 0);
        EXPECT_EQ(Call(e, {"p"}), std::vector<std::string>{"0"}) << e.name;
    }
    // Checked once after the loop; as nothing clears the list in between, a line from any of the
    // exports would still be there.
    EXPECT_TRUE(LogCapture::lines.empty());
}

} // namespace
