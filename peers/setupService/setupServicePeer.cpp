// Stand-in for the legacy setup service: serves "\\.\pipe\VorlaSetupService" in
// message mode, deciphers each request with the product's key derivation, checks it,
// records it and answers as its command line says. See README.md.
#include "access/installer/service/setupMessageKey.h"
#include "access/installer/service/setupPipeRequest.h"
#include "access/installer/service/setupServerIdentity.h"
#include "access/installer/service/setupServiceCalls.h"
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Auto is turned into Probe or Word by BuildReply according to the request type; None makes Serve
// send nothing at all, unlike an empty Text, which sends an empty message.
enum class Reply { Auto, Word, Short, Long, Probe, Text, None };

struct Options {
    std::wstring dir;
    std::wstring ready;
    bool acceptCompat = true;
    bool acceptTrue = true;
    bool compatOverride = false;
    DWORD compatMinor = 0;
    DWORD compatBuild = 0;
    Reply reply = Reply::Auto;
    DWORD result = 0;
    std::wstring text;
    // Requests numbered up to this value are recorded but not answered: with 2, the third request
    // is the first to get a reply.
    unsigned drop = 0;
    // 0 sets no limit on the count; the time limit and a stop request still end the run.
    unsigned requests = 0;
    // Covers the whole run, not a single request; reads and writes on a connected pipe have their
    // own limit of 5000 ms in Serve.
    DWORD timeoutMs = 60000;
};

Options g_options;
HANDLE g_stop;  // set by the service control handler
SERVICE_STATUS_HANDLE g_statusHandle;

// The real call fills the structure first, so the major version and platform stay those of the
// running system and only the minor version and build are replaced. Run installs this only when
// --compat-version was given.
BOOL WINAPI CompatVersion(OSVERSIONINFOA* info)
{
    if (!GetVersionExA(info))
        return FALSE;
    info->dwMinorVersion = g_options.compatMinor;
    info->dwBuildNumber = g_options.compatBuild;
    return TRUE;
}

bool ParseReply(const wchar_t* s, Reply* r)
{
    static const struct { const wchar_t* name; Reply value; } names[] = {
        {L"auto", Reply::Auto}, {L"word", Reply::Word}, {L"short", Reply::Short}, {L"long", Reply::Long},
        {L"probe", Reply::Probe}, {L"text", Reply::Text}, {L"none", Reply::None}};
    for (const auto& n : names)
        if (!wcscmp(s, n.name)) {
            *r = n.value;
            return true;
        }
    return false;
}

// Options come strictly in pairs, so an option without a value fails, as does an unknown name.
// argv[0] is skipped, which is why wmain shifts its own switches out before calling. Numbers are
// read with base 0: 0x10 gives 16 and 010 gives 8. Only --dir is required.
bool ParseArgs(int argc, wchar_t** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        const wchar_t* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v)
            return false;
        ++i;
        if (a == L"--dir")
            g_options.dir = v;
        else if (a == L"--ready")
            g_options.ready = v;
        else if (a == L"--key") {
            // "any" sets both flags; an unknown word sets neither and is refused by the check
            // below.
            std::wstring k = v;
            g_options.acceptCompat = k == L"compat" || k == L"any";
            g_options.acceptTrue = k == L"true" || k == L"any";
            if (!g_options.acceptCompat && !g_options.acceptTrue)
                return false;
        } else if (a == L"--compat-version") {
            // Both numbers must be present: 1.2600 gives minor 1 and build 2600, while 1 alone is
            // refused.
            if (swscanf(v, L"%lu.%lu", &g_options.compatMinor, &g_options.compatBuild) != 2)
                return false;
            g_options.compatOverride = true;
        } else if (a == L"--reply") {
            if (!ParseReply(v, &g_options.reply))
                return false;
        } else if (a == L"--result")
            g_options.result = static_cast<DWORD>(wcstoul(v, nullptr, 0));
        else if (a == L"--text")
            g_options.text = v;
        else if (a == L"--drop")
            g_options.drop = static_cast<unsigned>(wcstoul(v, nullptr, 0));
        else if (a == L"--requests")
            g_options.requests = static_cast<unsigned>(wcstoul(v, nullptr, 0));
        else if (a == L"--timeout")
            g_options.timeoutMs = static_cast<DWORD>(wcstoul(v, nullptr, 0));
        else
            return false;
    }
    return !g_options.dir.empty();
}

// Replaces an existing file. A file that cannot be created is skipped silently, so a failed record
// does not stop the serving.
void WriteFileAll(const std::wstring& path, const void* data, DWORD size)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(f, data, size, &written, nullptr);
    CloseHandle(f);
}

// With the folder C:\out, request 3 and the extension bin this gives C:\out\request-3.bin.
std::wstring RecordPath(unsigned n, const wchar_t* ext)
{
    wchar_t name[64];
    swprintf(name, 64, L"\\request-%u.%ls", n, ext);
    return g_options.dir + name;
}

// A text field: terminated inside its units and zero after the terminator.
bool TextField(const WCHAR* f, size_t units)
{
    // In a field of four units, a b 0 0 passes, a b 0 c fails for the unit after the terminator,
    // and a b c d fails for having none.
    size_t n = 0;
    while (n < units && f[n])
        ++n;
    if (n == units)
        return false;
    for (; n < units; ++n)
        if (f[n])
            return false;
    return true;
}

bool NarrowField(const char* f, size_t size)
{
    size_t n = 0;
    while (n < size && f[n])
        ++n;
    if (n == size)
        return false;
    for (; n < size; ++n)
        if (f[n])
            return false;
    return true;
}

bool Zero(const BYTE* p, size_t size)
{
    for (size_t n = 0; n < size; ++n)
        if (p[n])
            return false;
    return true;
}

// Decipher relies on this to recognise the right key: bytes deciphered with a wrong one are very
// unlikely to give the fixed length, zeroed reserved bytes, a known type and cleanly padded texts
// all at once.
bool ValidRequest(const SetupPipeRequest& r)
{
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&r);
    if (r.length != kSetupRequestLength || !Zero(r.reserved, sizeof(r.reserved)))
        return false;
    switch (r.type) {
    case kSetupRequestInstall:
        return TextField(r.body.texts.text1, kSetupTextUnits) &&
               NarrowField(r.body.texts.second.session.sessionId, 8) &&
               NarrowField(r.body.texts.second.session.desktopName, 260);
    case kSetupRequestUninstall:
    case kSetupRequestInstallNoWait:
        // These types carry no second part, so it must be zero. The offset counts from the start
        // of the record, not of the body: bytes 268 to 535.
        return TextField(r.body.texts.text1, kSetupTextUnits) && Zero(bytes + 268, 268);
    case kSetupRequestRegister:
        return TextField(r.body.texts.text1, kSetupTextUnits) && TextField(r.body.texts.second.text2, kSetupTextUnits);
    case kSetupRequestProbe:
        return TextField(r.body.probeText, kSetupProbeUnits);
    default:
        return false;
    }
}

// Deciphers under the accepted variants; the name of the variant that fits, or null.
const char* Decipher(const BYTE* message, DWORD size, SetupPipeRequest* out)
{
    // Checked before any copying, so that memcpy below is never given another size.
    if (size != kSetupRequestLength)
        return nullptr;
    const struct { bool accepted; int flag; const char* name; } variants[] = {
        {g_options.acceptCompat, kMessageKeyCompatibleVersion, "compat"},
        {g_options.acceptTrue, kMessageKeyTrueVersion, "true"}};
    // The order decides the answer if both variants should fit: "compat" is tried first. After a
    // null result *out holds no usable request.
    for (const auto& v : variants) {
        if (!v.accepted)
            continue;
        // Deciphering works in place, so each variant needs a fresh copy of the message and a
        // newly derived cipher state. Bytes before kSetupProtectedOffset are taken as they came.
        memcpy(out, message, size);
        Rc4State state;
        DeriveMessageKey(&state, SetupKeyWord(), v.flag);
        Rc4Crypt(&state, reinterpret_cast<BYTE*>(out) + kSetupProtectedOffset, kSetupProtectedLength);
        if (ValidRequest(*out))
            return v.name;
    }
    return nullptr;
}

std::vector<BYTE> BuildReply(const SetupPipeRequest& request)
{
    std::vector<BYTE> out;
    // Lowest byte first: 0x12345678 is sent as 78 56 34 12.
    auto word = [&](DWORD w) { for (int k = 0; k < 4; ++k) out.push_back(static_cast<BYTE>(w >> (8 * k))); };
    // Writes each unit as two bytes, low byte first, and adds the two zero bytes of a terminator
    // only when asked.
    auto text = [&](const wchar_t* t, bool terminate) {
        for (size_t n = 0; t[n]; ++n) {
            out.push_back(static_cast<BYTE>(t[n]));
            out.push_back(static_cast<BYTE>(t[n] >> 8));
        }
        if (terminate) {
            out.push_back(0);
            out.push_back(0);
        }
    };
    Reply r = g_options.reply;
    if (r == Reply::Auto)
        r = request.type == kSetupRequestProbe ? Reply::Probe : Reply::Word;
    // The forms differ in length on purpose of the options: Word has 4 bytes, Short has 2 (a
    // result of 0x105 is sent as 05 00), Long has 8, and Text has no terminator, so an empty text
    // gives an empty reply.
    switch (r) {
    case Reply::Word: word(g_options.result); break;
    case Reply::Short: out.push_back(static_cast<BYTE>(g_options.result)); out.push_back(0); break;
    case Reply::Long: word(g_options.result); word(0xA5A5A5A5); break;
    case Reply::Probe: text(SETUP_PROBE_TEXT, true); break;
    case Reply::Text: text(g_options.text.c_str(), false); break;
    default: break;
    }
    return out;
}

// The first instance must be the first of that name on the machine, or creation fails; this keeps
// a second server from joining the same pipe. Later instances must omit the flag, since the
// connected one is still open when they are created.
HANDLE CreateInstance(bool first)
{
    return CreateNamedPipeW(SETUP_SERVICE_PIPE_NAME,
                            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 4096, 4096,
                            0, nullptr);
}

// Completes an overlapped call; false on failure or time-out (the I/O is cancelled).
bool Finish(HANDLE pipe, OVERLAPPED& ov, BOOL started, DWORD timeoutMs, DWORD* bytes, DWORD* error)
{
    *error = ERROR_SUCCESS;
    if (!started) {
        DWORD e = GetLastError();
        // The client connected between the creation of the instance and the connect call. Nothing
        // is pending then and the event would not be signalled, so waiting would only run into the
        // time-out.
        if (e == ERROR_PIPE_CONNECTED)
            return true;
        if (e != ERROR_IO_PENDING) {
            *error = e;
            return false;
        }
        // A stop request ends the wait as well and is reported as WAIT_TIMEOUT, so callers treat
        // both alike.
        HANDLE waits[2] = {ov.hEvent, g_stop};
        if (WaitForMultipleObjects(2, waits, FALSE, timeoutMs) != WAIT_OBJECT_0) {
            CancelIo(pipe);
            // Waits until the cancelled operation has really ended. Until then the system may
            // still write to the OVERLAPPED and the buffer, which belong to the caller and may go
            // out of scope once it returns.
            GetOverlappedResult(pipe, &ov, bytes, TRUE);
            *error = WAIT_TIMEOUT;
            return false;
        }
    }
    // No waiting is needed here: the call either completed at once or has signalled its event.
    if (!GetOverlappedResult(pipe, &ov, bytes, FALSE)) {
        *error = GetLastError();
        return false;
    }
    return true;
}

// Clamped to 0, because the unsigned subtraction would wrap to a huge wait once the deadline has
// passed.
DWORD Remaining(ULONGLONG deadline)
{
    ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

// Serves one connected client; true when a request was read.
bool Serve(HANDLE pipe, HANDLE event, unsigned number)
{
    std::vector<BYTE> message(4096);
    OVERLAPPED ov = {};
    ov.hEvent = event;
    ResetEvent(event);
    DWORD bytes = 0, error = 0;
    BOOL started = ReadFile(pipe, message.data(), static_cast<DWORD>(message.size()), nullptr, &ov);
    bool read = Finish(pipe, ov, started, 5000, &bytes, &error);
    // A message larger than the buffer ends with ERROR_MORE_DATA. It still counts as a request,
    // but read stays false, so it is neither deciphered nor answered.
    if (!read && error != ERROR_MORE_DATA)
        return false;  // the client left without a request
    // Written before deciphering, so a request that no accepted key fits still leaves its .bin
    // file, without .plain and .variant beside it.
    WriteFileAll(RecordPath(number, L"bin"), message.data(), bytes);

    SetupPipeRequest request;
    const char* variant = read ? Decipher(message.data(), bytes, &request) : nullptr;
    if (variant) {
        WriteFileAll(RecordPath(number, L"plain"), &request, sizeof(request));
        WriteFileAll(RecordPath(number, L"variant"), variant, static_cast<DWORD>(strlen(variant)));
    }
    bool answer = variant && number > g_options.drop && g_options.reply != Reply::None;
    if (answer) {
        std::vector<BYTE> reply = BuildReply(request);
        ov = {};
        ov.hEvent = event;
        ResetEvent(event);
        BYTE none = 0;
        // An empty vector may have a null data pointer, so the address of a dummy byte is passed
        // with length 0.
        started = WriteFile(pipe, reply.empty() ? &none : reply.data(), static_cast<DWORD>(reply.size()), nullptr, &ov);
        Finish(pipe, ov, started, 5000, &bytes, &error);
        // Wait for the client to read and close before the instance goes.
        ov = {};
        ov.hEvent = event;
        ResetEvent(event);
        BYTE rest[16];
        // Normally ends with an error when the client closes its end, which is why the outcome is
        // ignored. Disconnecting earlier would discard a reply the client has not read yet.
        started = ReadFile(pipe, rest, sizeof(rest), nullptr, &ov);
        Finish(pipe, ov, started, 5000, &bytes, &error);
    }
    // Unanswered requests count too, so --requests includes the dropped ones.
    return true;
}

int Run()
{
    // Has to happen before the first request is served, as Decipher derives its keys per message.
    if (g_options.compatOverride)
        g_setupServiceCalls.getVersionExA = CompatVersion;
    // The result is ignored since the folder may already exist. Parent folders are not created.
    CreateDirectoryW(g_options.dir.c_str(), nullptr);

    ULONGLONG deadline = GetTickCount64() + g_options.timeoutMs;
    HANDLE listening = CreateInstance(true);
    if (listening == INVALID_HANDLE_VALUE) {
        fwprintf(stderr, L"cannot create the pipe: %lu\n", GetLastError());
        return 3;
    }
    // Comes after the pipe exists, so whoever waits for this file can connect as soon as it
    // appears.
    if (!g_options.ready.empty())
        WriteFileAll(g_options.ready, "ready", 5);

    // Manual-reset, and shared by all overlapped calls in turn; this works because only one is
    // outstanding at a time, and each use resets it first.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    unsigned served = 0;
    while (g_options.requests == 0 || served < g_options.requests) {
        OVERLAPPED ov = {};
        ov.hEvent = event;
        ResetEvent(event);
        DWORD bytes = 0, error = 0;
        BOOL started = ConnectNamedPipe(listening, &ov);
        // A time-out or stop request while waiting for a client leaves the loop through the break
        // below.
        if (!Finish(listening, ov, started, Remaining(deadline), &bytes, &error)) {
            // A client that opened this instance and closed it again before the call
            // (a refused first attempt) leaves it to be disconnected, not the end.
            if (error != ERROR_NO_DATA)
                break;
            DisconnectNamedPipe(listening);
            continue;
        }
        HANDLE connected = listening;
        // A free instance stays ready for the client's next attempt.
        listening = CreateInstance(false);
        // A client that leaves without a request does not advance the count, so its number goes to
        // the next one and the record files are numbered without gaps.
        if (Serve(connected, event, served + 1))
            ++served;
        DisconnectNamedPipe(connected);
        CloseHandle(connected);
        if (listening == INVALID_HANDLE_VALUE || Remaining(deadline) == 0 ||
            WaitForSingleObject(g_stop, 0) == WAIT_OBJECT_0)
            break;
    }
    if (listening != INVALID_HANDLE_VALUE)
        CloseHandle(listening);
    CloseHandle(event);
    // Running out of time and being stopped are normal ends; only a failure to create the first
    // instance gives 3.
    return 0;
}

void ReportStatus(DWORD state, DWORD exitCode)
{
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // Stop is accepted only while running, so no second stop arrives once the service is already
    // stopping.
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWin32ExitCode = exitCode;
    SetServiceStatus(g_statusHandle, &status);
}

DWORD WINAPI ServiceControl(DWORD control, DWORD, void*, void*)
{
    if (control == SERVICE_CONTROL_STOP) {
        // Reported before the event is set: the other way round, ServiceMain could report
        // SERVICE_STOPPED first and then be overwritten by the pending state.
        ReportStatus(SERVICE_STOP_PENDING, 0);
        SetEvent(g_stop);
    }
    return NO_ERROR;
}

// Its own arguments are ignored. wmain has already parsed the options from the registered command
// line and created g_stop before the dispatcher calls this.
void WINAPI ServiceMain(DWORD, wchar_t**)
{
    g_statusHandle = RegisterServiceCtrlHandlerExW(SETUP_SERVICE_NAME, ServiceControl, nullptr);
    if (!g_statusHandle)
        return;
    ReportStatus(SERVICE_RUNNING, 0);
    int rc = Run();
    ReportStatus(SERVICE_STOPPED, rc ? ERROR_SERVICE_SPECIFIC_ERROR : 0);
}

// Quotes one argument for a command line.
std::wstring Quote(const std::wstring& a)
{
    // An empty argument needs quotes too, or it would vanish from the command line.
    if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos)
        return a;
    std::wstring q = L"\"";
    size_t slashes = 0;
    for (wchar_t c : a) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special only before a quote. There they are doubled, with one more to
        // escape the quote itself: one backslash and a quote become three backslashes and a quote.
        // Before other characters they stay as they are.
        q.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        q += c;
    }
    q.append(slashes * 2, L'\\');
    return q + L"\"";
}

void RemoveService(SC_HANDLE manager)
{
    SC_HANDLE service = OpenServiceW(manager, SETUP_SERVICE_NAME, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
    if (!service)
        return;
    SERVICE_STATUS status = {};
    if (ControlService(service, SERVICE_CONTROL_STOP, &status)) {
        // Waits up to about 5 seconds (250 times 20 ms) for the process to stop, because a deleted
        // service disappears only once it has stopped and its open handles are closed.
        for (int n = 0; n < 250 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED; ++n)
            Sleep(20);
    }
    DeleteService(service);
    CloseServiceHandle(service);
}

// "--start-service ARGS": registers this program as the setup service with ARGS, starts
// it and waits for its --ready file. "--stop-service": stops and removes it.
int ControlSetupService(int argc, wchar_t** argv, bool start)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        return 5;
    // Done for a start as well, since CreateServiceW fails while a service of that name exists.
    RemoveService(manager);
    int rc = 0;
    if (start) {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        // wmain expects --service as the first argument. The copy begins at index 2, behind
        // --start-service.
        std::wstring bin = Quote(self) + L" --service";
        for (int i = 2; i < argc; ++i)
            bin += L" " + Quote(argv[i]);
        SC_HANDLE service = CreateServiceW(manager, SETUP_SERVICE_NAME, SETUP_SERVICE_NAME, SERVICE_ALL_ACCESS,
                                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                           bin.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!service || !StartServiceW(service, 0, nullptr)) {
            fwprintf(stderr, L"cannot start the service: %lu\n", GetLastError());
            rc = 5;
        } else if (!g_options.ready.empty()) {
            // Stays 6 unless the ready file shows up within about 10 seconds (500 times 20 ms).
            // Without --ready, a successful start is enough.
            rc = 6;
            for (int n = 0; n < 500 && rc; ++n) {
                if (GetFileAttributesW(g_options.ready.c_str()) != INVALID_FILE_ATTRIBUTES)
                    rc = 0;
                else
                    Sleep(20);
            }
        }
        if (service)
            CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return rc;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && !wcscmp(argv[1], L"--stop-service"))
        return ControlSetupService(argc, argv, false);
    if (argc > 1 && !wcscmp(argv[1], L"--start-service")) {
        // ParseArgs skips the first entry it is given, so the program name is put over the switch
        // and the array is passed from there. This parse checks the options and finds the ready
        // path; the started service parses them again for itself.
        argv[1] = argv[0];
        if (!ParseArgs(argc - 1, argv + 1))
            return 2;
        argv[1] = const_cast<wchar_t*>(L"--start-service");
        return ControlSetupService(argc, argv, true);
    }

    // "--service" first: run under the service control manager as VorlaSetupService.
    bool asService = argc > 1 && !wcscmp(argv[1], L"--service");
    if (asService) {
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    if (!ParseArgs(argc, argv)) {
        fwprintf(stderr, L"usage: setupServicePeer [--service] --dir FOLDER [--ready FILE] [--key compat|true|any]\n"
                         L"  [--compat-version MINOR.BUILD] [--reply auto|word|short|long|probe|text|none]\n"
                         L"  [--result N] [--text T] [--drop N] [--requests N] [--timeout MS]\n");
        return 2;
    }
    // Manual-reset, so that a stop stays visible to both the waits in Finish and the check at the
    // end of the loop in Run. It must exist before either path begins.
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!asService)
        return Run();
    // The table takes a pointer to writable characters, hence the local array; the null entry
    // marks its end.
    wchar_t name[] = SETUP_SERVICE_NAME;
    SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    // Returns only after the service has stopped, or at once with a failure when the program was
    // not started by the service control manager, which gives 4.
    return StartServiceCtrlDispatcherW(table) ? 0 : 4;
}
