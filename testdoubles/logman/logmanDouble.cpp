// Stands in for the system's logman.exe. Every run appends its command line, exactly as
// received, to the record file, and does what the environment asks of it:
//
//   VX_LOGMAN_RECORD         file that receives one line per run (nothing recorded without it)
//   VX_LOGMAN_LIST           after the command line, one line "  <name>" per file that
//                            matches this pattern (the trace folder as the run saw it)
//   VX_LOGMAN_MATCH          the controls below apply only to runs whose command line
//                            contains this text (to every run when it is not set)
//   VX_LOGMAN_STARTED_EVENT  named event set once the run is recorded
//   VX_LOGMAN_DELAY_MS       time the run takes before it ends
//   VX_LOGMAN_RELEASE_EVENT  named event that ends the delay early
//   VX_LOGMAN_HANG           "1": the run never ends
//   VX_LOGMAN_EXIT           exit code (default 0)
#include <windows.h>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Env(const char* name)
{
    char value[2048];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

void Record(const std::string& path, const std::string& text)
{
    // Runs follow one another, but a test may read while one writes: append in one write.
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace

int main()
{
    std::string command = GetCommandLineA();
    std::string record = Env("VX_LOGMAN_RECORD");
    if (!record.empty()) {
        std::string text = command + "\r\n";
        std::string list = Env("VX_LOGMAN_LIST");
        WIN32_FIND_DATAA found;
        HANDLE search = list.empty() ? INVALID_HANDLE_VALUE : FindFirstFileA(list.c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, ".."))
                    text += std::string("  ") + found.cFileName + "\r\n";
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        Record(record, text);
    }

    std::string match = Env("VX_LOGMAN_MATCH");
    if (!match.empty() && command.find(match) == std::string::npos)
        return 0;
    // The release event is opened before the run reports itself started, so that a test
    // that releases the run as soon as it started is always heard.
    std::string release = Env("VX_LOGMAN_RELEASE_EVENT");
    HANDLE released = release.empty() ? nullptr : OpenEventA(SYNCHRONIZE, FALSE, release.c_str());
    std::string started = Env("VX_LOGMAN_STARTED_EVENT");
    if (!started.empty()) {
        HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, started.c_str());
        if (event) {
            SetEvent(event);
            CloseHandle(event);
        }
    }
    if (Env("VX_LOGMAN_HANG") == "1")
        for (;;)
            Sleep(INFINITE);
    DWORD delay = strtoul(Env("VX_LOGMAN_DELAY_MS").c_str(), nullptr, 10);
    if (delay && released)
        WaitForSingleObject(released, delay);
    else if (delay)
        Sleep(delay);
    if (released)
        CloseHandle(released);
    return static_cast<int>(strtol(Env("VX_LOGMAN_EXIT").c_str(), nullptr, 10));
}
