// The legacy setup-service client on the wire, against the setup-service peer.
#include "access/installer/service/CalvorinSetupServicePublic.h"
#include "tests/support/testSupport.h"
#include "access/installer/service/setupMessageKey.h"
#include "access/installer/service/setupServiceCalls.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include "tests/setupsvc/logCapture.h"
#include <windows.h>
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Prefixes of the log lines. Most tests compare complete lines, so the quotes, the trailing space
// and the presence or absence of "()" have to match the product's output exactly.
const std::string kInstall = "'CalvorinSetupService::VXSetupServiceInstallPackage()' ";
const std::string kNoWait = "'CalvorinSetupService::VXSetupServiceInstallPackageNoWait()' ";
const std::string kRetry = "'CalvorinSetupService::VXSetupServiceInstallPackageRetry()' ";
const std::string kUninstall = "'CalvorinSetupService::VXSetupServiceUninstallPackage' ";
const std::string kRegister = "'CalvorinSetupService::VXSetupServiceRegister' ";
const std::string kRunning = "'CalvorinSetupService::VXSetupServiceRunning' ";
const std::string kSession = "'CalvorinSetupService::VXSetupGetUserSession' ";
const std::string kResult = "'CalvorinSetupService::HandlePipeResultDWORD()' ";

std::wstring PeerPath() { return FromBuildPathW(VX_SETUP_PEER_PATH); }

// The process the client takes for the setup service (no service runs under a test).
enum class Service { Peer, OwnProcess, NotRunning };
// Tests change these two globals, and the fixture's constructor sets them back before each test.
Service g_service = Service::Peer;
DWORD g_peerProcessId;
// Stands in for the query that finds the setup service's process. Peer names the started peer,
// which is the normal case. OwnProcess names the test itself, for tests that serve the pipe in
// this process or need an identity that does not match. NotRunning reports failure.
bool ServiceProcessId(DWORD* pid)
{
    switch (g_service) {
    case Service::Peer: *pid = g_peerProcessId; return true;
    case Service::OwnProcess: *pid = GetCurrentProcessId(); return true;
    default: *pid = 0; return false;
    }
}

// Windows as a non-manifested program sees it, so that the two key variants differ.
BOOL WINAPI CompatVersion(OSVERSIONINFOA* info)
{
    // The real call fills the structure and checks its size, and then only minor and build are
    // replaced.
    if (!GetVersionExA(info))
        return FALSE;
    info->dwMinorVersion = 2;
    info->dwBuildNumber = 9200;
    return TRUE;
}
// The override above works only inside this process, so the peer gets the same 2 and 9200 on its
// command line. If the two places differed, the peer could not derive the key of the first
// attempt.
const wchar_t kCompatVersionArg[] = L"--compat-version 2.9200";

// The pointer must not be null, and characters outside ASCII lose their high byte.
std::string Narrow(const WCHAR* w)
{
    std::string s;
    for (; *w; ++w)
        s += static_cast<char>(*w);
    return s;
}

// Runs the client against a separate peer process. A test starts the peer with its script of
// replies, calls the client, stops the peer and then reads the request files the peer left in
// dir_. Stopping comes before reading so that the files are complete.
class SetupPipe : public ::testing::Test {
protected:
    SetupPipe()
        : service_(g_setupServiceCalls.setupServiceProcessId, &ServiceProcessId),
          version_(g_setupServiceCalls.getVersionExA, &CompatVersion)
    {
        g_service = Service::Peer;
        g_peerProcessId = 0;
        static int counter;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id and a counter keep the folders of parallel runs and of successive tests
        // apart, so request files never mix.
        dir_ = std::wstring(temp) + L"setupsvc-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(++counter);
        CreateDirectoryW(dir_.c_str(), nullptr);
    }
    ~SetupPipe() override { StopPeer(); }

    // Returns when the peer has announced itself through the ready file. It must be void because
    // of the ASSERT macros. A failed ASSERT here ends only this function, not the test that called
    // it.
    void StartPeer(const std::wstring& args)
    {
        StopPeer();
        std::wstring ready = dir_ + L"\\ready";
        // A ready file from an earlier peer in the same folder would end the wait below before the
        // new peer listens.
        DeleteFileW(ready.c_str());
        std::wstring cmd = L"\"" + PeerPath() + L"\" --dir \"" + dir_ + L"\" --ready \"" + ready + L"\" " +
                           kCompatVersionArg + L" --timeout 20000 " + args;
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        // CreateProcessW may write into the command line, so it gets a modifiable, terminated
        // copy.
        std::vector<wchar_t> line(cmd.begin(), cmd.end());
        line.push_back(0);
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &peer_))
            << GetLastError();
        CloseHandle(peer_.hThread);
        // From here on the identity query answers with this peer.
        g_peerProcessId = peer_.dwProcessId;
        // Waits at most 500 times 20 ms, about 10 seconds. Waiting on the process serves as the
        // pause and also notices at once when the peer has ended early.
        for (int n = 0; n < 500 && GetFileAttributesW(ready.c_str()) == INVALID_FILE_ATTRIBUTES; ++n) {
            ASSERT_EQ(WaitForSingleObject(peer_.hProcess, 20), static_cast<DWORD>(WAIT_TIMEOUT)) << "peer ended";
        }
        ASSERT_NE(GetFileAttributesW(ready.c_str()), INVALID_FILE_ATTRIBUTES) << "peer not ready";
    }
    void StopPeer()
    {
        // Makes a second call harmless, which matters because the destructor calls this again
        // after tests that already did.
        if (!peer_.hProcess)
            return;
        // The peer gets 3 seconds to finish by itself and write its records. It is ended by force
        // only after that.
        if (WaitForSingleObject(peer_.hProcess, 3000) != WAIT_OBJECT_0)
            TerminateProcess(peer_.hProcess, 1);
        // TerminateProcess only starts the end of a process, so this waits for it to complete. For
        // a peer that had already ended it returns immediately.
        WaitForSingleObject(peer_.hProcess, 3000);
        CloseHandle(peer_.hProcess);
        peer_ = {};
    }
    // What the peer received as request n (empty when it got none).
    std::vector<BYTE> Received(unsigned n, const wchar_t* ext = L"bin")
    {
        std::wstring path = dir_ + L"\\request-" + std::to_wstring(n) + L"." + ext;
        std::vector<BYTE> data;
        HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            return data;
        data.resize(GetFileSize(f, nullptr));
        DWORD read = 0;
        if (!data.empty())
            ReadFile(f, data.data(), static_cast<DWORD>(data.size()), &read, nullptr);
        CloseHandle(f);
        return data;
    }
    // Counts from 1 and stops at the first number that is missing or empty, so a gap would hide
    // later requests.
    unsigned ReceivedCount()
    {
        unsigned n = 0;
        while (!Received(n + 1).empty())
            ++n;
        return n;
    }
    // Deciphers a received request as the service would, under one key variant.
    static SetupPipeRequest Decipher(const std::vector<BYTE>& raw, int flag)
    {
        SetupPipeRequest r = {};
        // EXPECT and an explicit return are used because ASSERT does not work in a function with a
        // result. The caller then gets a request of zeros, and its own checks fail too.
        EXPECT_EQ(raw.size(), 796u);
        if (raw.size() != 796)
            return r;
        memcpy(&r, raw.data(), 796);
        Rc4State state;
        DeriveMessageKey(&state, SetupKeyWord(), flag);
        // The first 4 bytes are the length, sent in the clear, so deciphering starts after them
        // and covers 796 - 4 = 792 bytes. RC4 is its own inverse, so the enciphering function also
        // deciphers.
        Rc4Crypt(&state, reinterpret_cast<BYTE*>(&r) + 4, 792);
        return r;
    }
    static void ExpectClearLength(const std::vector<BYTE>& raw)
    {
        ASSERT_EQ(raw.size(), 796u);
        // 796 is 0x031C, which in little-endian order is 1C 03 00 00.
        EXPECT_EQ(raw[0], 0x1C);
        EXPECT_EQ(raw[1], 0x03);
        EXPECT_EQ(raw[2], 0x00);
        EXPECT_EQ(raw[3], 0x00);
    }
    static bool Zero(const void* p, size_t size)
    {
        const BYTE* b = static_cast<const BYTE*>(p);
        for (size_t n = 0; n < size; ++n)
            if (b[n])
                return false;
        return true;
    }

    // As a member it gives every test of the fixture an empty log from the start.
    LogCapture log_;
    std::wstring dir_;
    PROCESS_INFORMATION peer_ = {};

private:
    gbx::SeamOverride<SetupServiceProcessIdFn> service_;
    gbx::SeamOverride<decltype(&::GetVersionExA)> version_;
};

std::string SessionDesktop()
{
    char station[260] = {}, desktop[260] = {};
    DWORD need = 0;
    // Passing 259 for a zeroed buffer of 260 leaves a terminator in place in every case. The
    // result has the form station, backslash, desktop, for example WinSta0\Default.
    GetUserObjectInformationA(GetProcessWindowStation(), UOI_NAME, station, 259, &need);
    GetUserObjectInformationA(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, desktop, 259, &need);
    return std::string(station) + "\\" + desktop;
}

TEST_F(SetupPipe, AcceptedInstallSendsPathAndSessionUnderTheFirstKey)
{
    StartPeer(L"--requests 1 --reply word --result 0");
    // Starts nonzero so that the zero checked below must have come from the reply.
    DWORD word = 0xFFFF;
    EXPECT_TRUE(VXSetupServiceInstallPackage(L"C:\\pkg\\product.msi", 15000, &word));
    EXPECT_EQ(word, 0u);
    EXPECT_TRUE(LogCapture::Has(kInstall + "Installing:  C:\\pkg\\product.msi"));
    EXPECT_TRUE(LogCapture::Has(kResult + "Install successful; Returning TRUE"));
    StopPeer();

    ASSERT_EQ(ReceivedCount(), 1u);
    std::vector<BYTE> raw = Received(1);
    ExpectClearLength(raw);
    SetupPipeRequest r = Decipher(raw, kMessageKeyCompatibleVersion);
    EXPECT_EQ(r.length, 796u);
    EXPECT_EQ(r.type, 1u);
    EXPECT_EQ(Narrow(r.body.texts.text1), "C:\\pkg\\product.msi");
    DWORD sessionId = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &sessionId);
    // The session is expected to be that of the calling process, so it is worked out here
    // independently of the client.
    EXPECT_EQ(std::string(r.body.texts.second.session.sessionId), std::to_string(sessionId));
    EXPECT_EQ(std::string(r.body.texts.second.session.desktopName), SessionDesktop());
    EXPECT_TRUE(LogCapture::Has(kSession + "session->sessionId: " + std::to_string(sessionId) +
                                ", session->desktopName " + SessionDesktop()));
    EXPECT_TRUE(Zero(r.reserved, sizeof(r.reserved)));
    // The variant file names the key with which the peer could read the request.
    EXPECT_EQ(Received(1, L"variant"), std::vector<BYTE>({'c', 'o', 'm', 'p', 'a', 't'}));
    // The part of the key word that enters the key never reaches the log.
    EXPECT_FALSE(LogCapture::AnyContains(std::string(SetupKeyWord(), 8)));
}

TEST_F(SetupPipe, RefusedFirstAttemptIsRetriedUnderTheOtherKeyWithARebuiltRequest)
{
    // With --key true the peer accepts only the true-version key, so the first attempt, made under
    // the compatible one, has to fail.
    StartPeer(L"--requests 2 --key true --reply word --result 0");
    DWORD word = 0;
    EXPECT_TRUE(VXSetupServiceInstallPackage(L"C:\\pkg\\retry.msi", 15000, &word));
    EXPECT_EQ(word, 0u);
    StopPeer();

    ASSERT_EQ(ReceivedCount(), 2u);
    std::vector<BYTE> first = Received(1), second = Received(2);
    ExpectClearLength(first);
    ExpectClearLength(second);
    // The lengths at the front are equal in both requests, so only the enciphered parts are
    // compared.
    EXPECT_NE(std::vector<BYTE>(first.begin() + 4, first.end()), std::vector<BYTE>(second.begin() + 4, second.end()));
    SetupPipeRequest a = Decipher(first, kMessageKeyCompatibleVersion);
    SetupPipeRequest b = Decipher(second, kMessageKeyTrueVersion);
    // Had the second attempt enciphered the already enciphered buffer again, it would decipher to
    // something else here. Equality shows that it started from a fresh request.
    EXPECT_EQ(memcmp(&a, &b, sizeof(a)), 0) << "the same request under both keys";
    EXPECT_EQ(a.type, 1u);
    EXPECT_EQ(Narrow(b.body.texts.text1), "C:\\pkg\\retry.msi");
    // The peer could not read the first request, so there is no variant for it.
    EXPECT_TRUE(Received(1, L"variant").empty());
    EXPECT_EQ(Received(2, L"variant"), std::vector<BYTE>({'t', 'r', 'u', 'e'}));
}

TEST_F(SetupPipe, InstallOutcomes)
{
    struct Case {
        const wchar_t* peer;
        BOOL result;
        DWORD word;
        unsigned requests;
        std::string line;
    };
    // Failure of the exchange itself leads to a second attempt, while a reply that arrives does
    // not, even if it reports an error or is too short. Code 234 is ERROR_MORE_DATA. Where the
    // peer gives no reply the expected line stops before the number, so any code is accepted. With
    // --drop 1 the first request is lost and the second succeeds.
    const Case cases[] = {
        {L"--requests 1 --reply word --result 1603", FALSE, 1603, 1, kResult + "Service reported error 1603"},
        // More than the 4-byte reply buffer: both attempts fail, the first bytes stay.
        {L"--requests 2 --reply long --result 7", FALSE, 7, 2, kInstall + "CallNamedPipe() failed; 234"},
        {L"--requests 1 --reply short --result 9", FALSE, 9, 1, kResult + "Result buffer too small"},
        {L"--requests 2 --reply none", FALSE, 0, 2, kInstall + "CallNamedPipe() failed; "},
        {L"--requests 2 --drop 1 --reply word --result 0", TRUE, 0, 2, kResult + "Install successful; Returning TRUE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.peer, c.peer + wcslen(c.peer)));
        LogCapture::lines().clear();
        // All cases share one folder, so files left by the case before would be counted again.
        for (unsigned n = 1; n <= 2; ++n)
            DeleteFileW((dir_ + L"\\request-" + std::to_wstring(n) + L".bin").c_str());
        StartPeer(c.peer);
        DWORD word = 0;
        EXPECT_EQ(VXSetupServiceInstallPackage(L"C:\\pkg\\x.msi", 15000, &word), c.result);
        EXPECT_EQ(word, c.word);
        EXPECT_TRUE(LogCapture::AnyContains(c.line)) << c.line;
        StopPeer();
        EXPECT_EQ(ReceivedCount(), c.requests);
    }
}

// No peer is started, so opening the pipe fails with 2, ERROR_FILE_NOT_FOUND.
TEST_F(SetupPipe, NoPipeFailsBothAttempts)
{
    DWORD word = 0;
    LogCapture::wholeLines().clear();
    EXPECT_FALSE(VXSetupServiceInstallPackage(L"C:\\pkg\\x.msi", 15000, &word));
    EXPECT_EQ(word, 0u);
    EXPECT_TRUE(LogCapture::Has(kInstall + "CallNamedPipe() failed; 2"));
    // The failure is logged before the function returns, so this also checks that logging leaves
    // the last error as it was.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Whole: progress at level 3, the session at 3 for each attempt, the failure at 1.
    const char source[] = "access/installer/service/CalvorinSetupServicePublic.cpp";
    const DWORD thread = GetCurrentThreadId();
    // The session lines depend on the machine. They are picked out and put back into the expected
    // list, which checks their number and position but not their text.
    std::vector<std::string> session;
    for (const std::string& l : LogCapture::wholeLines())
        if (l.find("session->sessionId") != std::string::npos)
            session.push_back(l);
    ASSERT_EQ(session.size(), 2u);
    EXPECT_EQ(LogCapture::wholeLines(),
              (std::vector<std::string>{
                  wholeline::Expected(3, thread, source, "kInstall, \"Installing:  %s\"",
                                      kInstall + "Installing:  C:\\pkg\\x.msi"),
                  session[0], session[1],
                  wholeline::Expected(1, thread, source, "kInstall, \"CallNamedPipe() failed; %d\"",
                                      kInstall + "CallNamedPipe() failed; 2"),
              }));

    EXPECT_FALSE(VXSetupServiceUninstallPackage(L"Product", 15000, &word));
    // Uninstall and register store the error code in the result word when the call fails, whereas
    // the install above left it at zero.
    EXPECT_EQ(word, 2u);
    EXPECT_TRUE(LogCapture::Has(kUninstall + "CallNamedPipe() 2"));
    word = 0;
    EXPECT_FALSE(VXSetupServiceRegister(L"Product", L"x", 15000, &word));
    EXPECT_EQ(word, 2u);
    EXPECT_TRUE(LogCapture::Has(kRegister + "CallNamedPipe() failed; 2"));
    EXPECT_FALSE(VXSetupServiceRunning());
    // There are two spaces before the number in this message, unlike in the others.
    EXPECT_TRUE(LogCapture::Has(kRunning + "CallNamedPipe() failed;  2"));
    // No result word given: the operation uses its own.
    EXPECT_FALSE(VXSetupServiceInstallPackage(L"C:\\pkg\\x.msi", 15000, nullptr));
}

// A text field holds 129 characters: a longer path is refused, never sent cut.
TEST_F(SetupPipe, PathOf129CharactersIsSentWholeALongerOneIsNeverSent)
{
    StartPeer(L"--requests 1 --reply word --result 0");
    std::wstring path = L"C:\\";
    // Adds 127 letters to the 3 characters of the drive, 130 in all, one more than fits. The
    // letters run through the alphabet, so a cut or shifted path would not compare equal.
    for (int n = 0; path.size() < 130; ++n)
        path += static_cast<wchar_t>(L'a' + n % 26);
    DWORD word = 7;
    EXPECT_FALSE(VXSetupServiceInstallPackage(path.c_str(), 15000, &word));
    // 206 is ERROR_FILENAME_EXCED_RANGE.
    EXPECT_TRUE(LogCapture::Has(kInstall + "CallNamedPipe() failed; 206"));
    EXPECT_FALSE(VXSetupServiceUninstallPackage(path.c_str(), 15000, &word));
    // Here the product name fits and the second text is the one that is too long, so both fields
    // keep the limit.
    EXPECT_FALSE(VXSetupServiceRegister(L"Product", path.c_str(), 15000, &word));

    path.pop_back();
    // The peer serves a single request, so this succeeds only if none of the three refused calls
    // used it up.
    EXPECT_TRUE(VXSetupServiceInstallPackage(path.c_str(), 15000, &word));
    StopPeer();
    // Only the request that fits arrived.
    EXPECT_EQ(ReceivedCount(), 1u);
    SetupPipeRequest r = Decipher(Received(1), kMessageKeyCompatibleVersion);
    EXPECT_EQ(std::wstring(r.body.texts.text1), path);
    EXPECT_TRUE(LogCapture::Has(kInstall + "Installing:  " + std::string(path.begin(), path.end())));
}

TEST_F(SetupPipe, TimeoutOneSendsTheNoWaitRequestWithoutSession)
{
    StartPeer(L"--requests 2 --reply word --result 0");
    DWORD word = 0;
    // A timeout of 1 is not a waiting time but selects the no-wait request, type 6.
    EXPECT_TRUE(VXSetupServiceInstallPackage(L"C:\\pkg\\nowait.msi", 1, &word));
    EXPECT_TRUE(LogCapture::Has(kInstall + "Switching to NoWait mode"));
    EXPECT_TRUE(VXSetupServiceInstallPackageNoWait(L"C:\\pkg\\nowait2.msi", nullptr));
    EXPECT_TRUE(LogCapture::Has(kNoWait + "Installing:  C:\\pkg\\nowait2.msi"));
    // The no-wait function goes on into the ordinary install, so both log their line.
    EXPECT_TRUE(LogCapture::Has(kInstall + "Installing:  C:\\pkg\\nowait2.msi"));
    StopPeer();
    const char* paths[] = {"C:\\pkg\\nowait.msi", "C:\\pkg\\nowait2.msi"};
    for (unsigned n = 1; n <= 2; ++n) {
        SetupPipeRequest r = Decipher(Received(n), kMessageKeyCompatibleVersion);
        EXPECT_EQ(r.type, 6u);
        EXPECT_EQ(Narrow(r.body.texts.text1), paths[n - 1]);
        // 268 is 8 bytes for length and type plus 130 two-byte characters for the first text.
        // Everything after it must be zero: no second text, no session.
        EXPECT_TRUE(Zero(reinterpret_cast<BYTE*>(&r) + 268, 796 - 268));
    }
}

TEST_F(SetupPipe, BusyPipeIsWaitedForOnlyWithATimeout)
{
    // One instance, taken by another client.
    HANDLE server = CreateNamedPipeW(SETUP_SERVICE_PIPE_NAME, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                                     1, 64, 64, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // Occupies the only instance, so a further open reports 231, ERROR_PIPE_BUSY.
    HANDLE other = CreateFileW(SETUP_SERVICE_PIPE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    DWORD word = 0;
    EXPECT_FALSE(VXSetupServiceInstallPackage(L"C:\\pkg\\x.msi", 1, &word));
    EXPECT_TRUE(LogCapture::Has(kInstall + "CallNamedPipe() failed; 231"));
    EXPECT_FALSE(VXSetupServiceInstallPackage(L"C:\\pkg\\x.msi", 200, &word));
    // The line of the call before is still in the log, so a count of one is expected. The call
    // with 200 ms has to end with a different message.
    EXPECT_FALSE(LogCapture::Count(kInstall + "CallNamedPipe() failed; 231") > 1) << "waited instead";
    CloseHandle(other);
    CloseHandle(server);
}

// What the client asked for when it opened the pipe. Not every system lets the server
// see the level a client allowed, so the request is checked where it is made.
struct PipeOpen {
    std::wstring name;
    DWORD access;
    DWORD disposition;
    DWORD flags;
};
// Filled for the whole process, so a test that reads it has to clear it first.
std::vector<PipeOpen> g_opens;
HANDLE WINAPI RecordingCreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile)
{
    // Noted before the open, so attempts that fail are recorded too.
    g_opens.push_back({name, access, disposition, flags});
    return CreateFileW(name, access, share, security, disposition, flags, templateFile);
}

// A one-instance server in this process, held by another client until the test frees it.
struct BusyServer {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE other = INVALID_HANDLE_VALUE;
    std::vector<BYTE> received;
    static DWORD WINAPI Run(void* self)
    {
        auto* s = static_cast<BusyServer*>(self);
        // Gives the client time to find the pipe busy and start waiting before the instance is
        // freed.
        Sleep(300);
        CloseHandle(s->other);
        // Closing the other client's handle is not enough: the server has to disconnect before the
        // instance can take a new client.
        DisconnectNamedPipe(s->pipe);
        // The waiting client may connect before this call is made. Windows then reports
        // ERROR_PIPE_CONNECTED, which is a good connection and not a failure.
        if (!ConnectNamedPipe(s->pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
            return 1;
        BYTE message[1024];
        DWORD read = 0;
        // The buffer of 1024 bytes holds a whole request of 796, so a single read takes the
        // message.
        if (!ReadFile(s->pipe, message, sizeof(message), &read, nullptr))
            return 2;
        s->received.assign(message, message + read);
        DWORD word = 0, written = 0;
        WriteFile(s->pipe, &word, sizeof(word), &written, nullptr);
        // Waits until the client has read the reply, since closing the server end could otherwise
        // discard it.
        FlushFileBuffers(s->pipe);
        return 0;
    }
};

TEST_F(SetupPipe, BusyPipeIsWaitedForAndOpenedForIdentificationOnly)
{
    // The pipe is served by a thread of this process, so this process has to pass for the service.
    g_service = Service::OwnProcess;
    g_opens.clear();
    gbx::SeamOverride open(g_setupServiceCalls.createFileW, &RecordingCreateFile);
    BusyServer server;
    server.pipe = CreateNamedPipeW(SETUP_SERVICE_PIPE_NAME, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                                   1, 64, 64, 0, nullptr);
    ASSERT_NE(server.pipe, INVALID_HANDLE_VALUE);
    server.other = CreateFileW(SETUP_SERVICE_PIPE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(server.other, INVALID_HANDLE_VALUE);
    HANDLE thread = CreateThread(nullptr, 0, &BusyServer::Run, &server, 0, nullptr);
    ASSERT_NE(thread, nullptr);

    DWORD word = 5;
    EXPECT_TRUE(VXSetupServiceInstallPackage(L"C:\\pkg\\busy.msi", 10000, &word));
    EXPECT_EQ(word, 0u);
    // The thread writes server.received, so the test must not read it until the thread has ended.
    EXPECT_EQ(WaitForSingleObject(thread, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    // 99 is none of the thread's results (0, 1 or 2), so a failed query cannot look like success.
    DWORD rc = 99;
    GetExitCodeThread(thread, &rc);
    EXPECT_EQ(rc, 0u);
    CloseHandle(thread);
    CloseHandle(server.pipe);

    // The first attempt found the instance busy, waited and took it when it came free.
    SetupPipeRequest r = Decipher(server.received, kMessageKeyCompatibleVersion);
    EXPECT_EQ(r.type, 1u);
    EXPECT_EQ(Narrow(r.body.texts.text1), "C:\\pkg\\busy.msi");
    // One open met the busy instance and one followed the wait. The handle that occupies the pipe
    // was opened with CreateFileW directly and is not in the list.
    ASSERT_EQ(g_opens.size(), 2u);
    for (const auto& o : g_opens) {
        EXPECT_EQ(o.name, SETUP_SERVICE_PIPE_NAME);
        EXPECT_EQ(o.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
        EXPECT_EQ(o.disposition, static_cast<DWORD>(OPEN_EXISTING));
        // Windows heeds the impersonation level in the flags only when this bit is set as well.
        EXPECT_TRUE(o.flags & SECURITY_SQOS_PRESENT) << std::hex << o.flags;
        // The mask covers the two bits of the impersonation level. Identification lets the server
        // find out who the client is but not act in its name.
        EXPECT_EQ(o.flags & 0x00030000u, static_cast<DWORD>(SECURITY_IDENTIFICATION)) << std::hex << o.flags;
    }
}

TEST_F(SetupPipe, UninstallAndRegisterSendTheirTexts)
{
    StartPeer(L"--requests 2 --reply word --result 0");
    DWORD word = 5;
    EXPECT_TRUE(VXSetupServiceUninstallPackage(L"Vorla Product", 15000, &word));
    EXPECT_EQ(word, 0u);
    EXPECT_TRUE(LogCapture::Has(kUninstall + "Uninstalling Product:  Vorla Product"));
    EXPECT_TRUE(VXSetupServiceRegister(L"Vorla Product", L"second text", 15000, nullptr));
    EXPECT_TRUE(LogCapture::Has(kRegister + "Register: Vorla Product"));
    StopPeer();

    SetupPipeRequest u = Decipher(Received(1), kMessageKeyCompatibleVersion);
    EXPECT_EQ(u.type, 3u);
    EXPECT_EQ(Narrow(u.body.texts.text1), "Vorla Product");
    // An uninstall carries one text only, so all that follows it has to be zero.
    EXPECT_TRUE(Zero(reinterpret_cast<BYTE*>(&u) + 268, 796 - 268));
    SetupPipeRequest r = Decipher(Received(2), kMessageKeyCompatibleVersion);
    EXPECT_EQ(r.type, 5u);
    EXPECT_EQ(Narrow(r.body.texts.text1), "Vorla Product");
    // A register request uses the second part of the body for a text, where an install has the
    // session.
    EXPECT_EQ(Narrow(r.body.texts.second.text2), "second text");
    EXPECT_TRUE(Zero(r.reserved, sizeof(r.reserved)));
}

TEST_F(SetupPipe, RegisterWithoutProductNameSendsNothing)
{
    StartPeer(L"--requests 1");
    DWORD word = 0;
    EXPECT_FALSE(VXSetupServiceRegister(nullptr, L"x", 15000, &word));
    EXPECT_EQ(word, 2u);
    EXPECT_TRUE(LogCapture::Has(kRegister + "Invalid ProductName; Returning FALSE (ERROR_FILE_NOT_FOUND)"));
    // The peer is still waiting for a request that never comes. Ending it here saves the 3 seconds
    // StopPeer would allow.
    TerminateProcess(peer_.hProcess, 0);
    StopPeer();
    EXPECT_EQ(ReceivedCount(), 0u);
}

TEST_F(SetupPipe, ProbeAcceptsExactlyTheProbeText)
{
    struct Case {
        const wchar_t* peer;
        BOOL result;
    };
    // The accepted reply has to match in length and in case: a character more, a prefix or lower
    // case is refused.
    const Case cases[] = {
        {L"--reply probe", TRUE},
        {L"--reply text --text AreYouThere?", TRUE},  // no terminator: the zero fill ends it
        {L"--reply text --text AreYouThere!", FALSE},
        {L"--reply text --text AreYouThere?!", FALSE},
        {L"--reply text --text AreYou", FALSE},
        {L"--reply text --text areyouthere?", FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.peer, c.peer + wcslen(c.peer)));
        LogCapture::lines().clear();
        DeleteFileW((dir_ + L"\\request-1.bin").c_str());
        StartPeer(std::wstring(L"--requests 1 ") + c.peer);
        EXPECT_EQ(VXSetupServiceRunning(), c.result);
        // The message about an unknown response must appear exactly when the probe fails, so a
        // success must not log it.
        EXPECT_EQ(LogCapture::Has(kRunning + "Unknown response for are you there"), !c.result);
        StopPeer();
        SetupPipeRequest r = Decipher(Received(1), kMessageKeyCompatibleVersion);
        EXPECT_EQ(r.type, 4u);
        EXPECT_EQ(std::wstring(r.body.probeText), L"AreYouThere?");
        EXPECT_TRUE(Zero(r.reserved, sizeof(r.reserved)));
    }
}

TEST_F(SetupPipe, ServerThatIsNotTheSetupServiceNeverSeesARequest)
{
    struct Case {
        const char* name;
        Service service;
    };
    // In both cases the peer owns the pipe and answers normally, and only the process reported for
    // the service differs. The client has to stop before it writes anything.
    const Case cases[] = {
        {"the service is another process", Service::OwnProcess},
        {"the service is not running", Service::NotRunning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture::lines().clear();
        g_service = c.service;
        StartPeer(L"--requests 1 --reply word --result 0");
        DWORD word = 0;
        EXPECT_FALSE(VXSetupServiceInstallPackage(L"C:\\pkg\\secret.msi", 15000, &word));
        // 5 is ERROR_ACCESS_DENIED, reported although the pipe itself could be opened.
        EXPECT_TRUE(LogCapture::Has(kInstall + "CallNamedPipe() failed; 5"));
        TerminateProcess(peer_.hProcess, 0);
        StopPeer();
        EXPECT_EQ(ReceivedCount(), 0u);
    }
    // The product's own query: no setup service is registered here.
    gbx::SeamOverride real(g_setupServiceCalls.setupServiceProcessId, &QuerySetupServiceProcessId);
    StartPeer(L"--requests 1 --reply word --result 0");
    EXPECT_FALSE(VXSetupServiceRunning());
    TerminateProcess(peer_.hProcess, 0);
    StopPeer();
    EXPECT_EQ(ReceivedCount(), 0u);
}

HWINSTA WINAPI NoWindowStation()
{
    // Sets the code that the log line must show: ERROR_INVALID_HANDLE is 6.
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}
BOOL WINAPI OldWindows(OSVERSIONINFOW* info)
{
    if (!GetVersionExW(info))
        return FALSE;
    // A major version of 5 is below that of Vista, which is 6.
    info->dwMajorVersion = 5;
    return TRUE;
}

TEST_F(SetupPipe, InstallWithoutSessionSendsAZeroSession)
{
    StartPeer(L"--requests 2 --reply word --result 0");
    {
        // The override lasts for this block only, so the second call meets the real window station
        // again.
        gbx::SeamOverride o(g_setupServiceCalls.getProcessWindowStation, &NoWindowStation);
        EXPECT_TRUE(VXSetupServiceInstallPackage(L"C:\\pkg\\a.msi", 15000, nullptr));
        EXPECT_TRUE(LogCapture::Has(kSession + "GetProcessWindowStation() 6"));
        EXPECT_TRUE(LogCapture::Has(kRetry + "VXSetupGetUserSession failed"));
    }
    // The last check of the next block is that a line is absent, so the one logged above must be
    // gone.
    LogCapture::lines().clear();
    {
        gbx::SeamOverride o(g_setupServiceCalls.getVersionExW, &OldWindows);
        EXPECT_TRUE(VXSetupServiceInstallPackage(L"C:\\pkg\\b.msi", 15000, nullptr));
        EXPECT_TRUE(LogCapture::Has(kSession + "not vista"));
        // An old system is not treated as a failure: the session simply stays zero.
        EXPECT_FALSE(LogCapture::Has(kRetry + "VXSetupGetUserSession failed"));
    }
    StopPeer();
    for (unsigned n = 1; n <= 2; ++n) {
        SetupPipeRequest r = Decipher(Received(n), kMessageKeyCompatibleVersion);
        EXPECT_EQ(r.type, 1u);
        EXPECT_TRUE(Zero(&r.body.texts.second.session, sizeof(SetupUserSession)));
    }
}

// Runs the peer to its end and returns its exit code. A peer that cannot be started gives
// 0xFFFFFFFF, and one still running after 20 seconds gives STILL_ACTIVE, which is not zero either,
// so callers need only compare with 0.
DWORD RunPeer(const std::wstring& args)
{
    std::wstring cmd = L"\"" + PeerPath() + L"\" " + args;
    std::vector<wchar_t> line(cmd.begin(), cmd.end());
    line.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 0xFFFFFFFF;
    WaitForSingleObject(pi.hProcess, 20000);
    DWORD rc = 0xFFFFFFFF;
    GetExitCodeProcess(pi.hProcess, &rc);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return rc;
}

// The peer registered and started as the setup service: the product's own identity
// check, without any seam, lets the request through.
TEST(SetupServiceRegistered, RunningSetupServiceReceivesTheRequest)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The name contains a space, so the quotes around the path in the commands below are needed.
    std::wstring dir = std::wstring(temp) + L"setupsvc service";
    ASSERT_EQ(RunPeer(L"--start-service --dir \"" + dir + L"\" --ready \"" + dir +
                      L"\\ready\" --requests 1 --timeout 20000 --reply word --result 1603"),
              0u);
    {
        LogCapture log;
        DWORD word = 0;
        EXPECT_FALSE(VXSetupServiceInstallPackage(L"C:\\pkg\\service.msi", 15000, &word));
        EXPECT_EQ(word, 1603u);
    }
    std::wstring record = dir + L"\\request-1.plain";
    // From here on only EXPECT is used, so a failed check does not keep the service from being
    // stopped at the end.
    EXPECT_NE(GetFileAttributesW(record.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(RunPeer(L"--stop-service"), 0u);
}

TEST(SetupSession, NullSessionIsRefused)
{
    LogCapture log;
    EXPECT_FALSE(VXSetupGetUserSession(nullptr));
    // The line is compared exactly as the product writes it.
    EXPECT_TRUE(LogCapture::Has(kSession + "session is nulld"));
}

// Against a server that records every request: the unsupported types never arrive,
// while a supported request sent after them does, so the server would have seen them.
TEST_F(SetupPipe, UnsupportedTypesAreNeverSent)
{
    StartPeer(L"--reply auto --result 0");
    DWORD reply = 0, read = 0;
    // 2 lies between types that are sent, 1 and 3, and 7 comes just after the highest one, 6. Zero
    // and the largest value cover the two ends.
    for (DWORD type : {0u, 2u, 7u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(VXSetupServiceInstallPackageRetry(type, L"x", nullptr, 15000, &reply, 4, &read)) << type;
    }
    // The refusal is silent, so callers learn of it only from the result.
    EXPECT_TRUE(LogCapture::lines().empty());
    EXPECT_EQ(ReceivedCount(), 0u);
    EXPECT_TRUE(VXSetupServiceInstallPackageRetry(kSetupRequestUninstall, L"x", nullptr, 15000, &reply, 4, &read));
    // The peer is still running here, so this count depends on its writing the record before it
    // replies.
    EXPECT_EQ(ReceivedCount(), 1u);
    EXPECT_EQ(Decipher(Received(1), kMessageKeyCompatibleVersion).type, static_cast<DWORD>(kSetupRequestUninstall));
}

} // namespace
