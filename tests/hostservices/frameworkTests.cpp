// The framework's exception family, the named events and mutexes shared by every
// process of the machine, and the wiped buffer.
#include "gbx1/Win32/include/gbx/os_bodies.h"
#include "gbx1/Win32/include/gbx/os_implementation.h"
#include "gbx1/Win32/include/gbx/gbxNamedObjectCalls.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include "gbx1/Win32/include/gbx/gbxWipedBuffer.h"
#include "hostservicesSupport.h"
#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

// The process id and tick count keep names apart between runs, since named objects are visible to
// other processes and a leftover name would turn a create into an open.
std::string Unique(const char* base)
{
    return std::string(base) + "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(GetTickCount());
}

TEST(Exceptions, DefaultRecordNamesTheBaseAndNoThrowSite)
{
    gbxException e;
    // The name of the base class is itself a hint to throw something more specific.
    EXPECT_STREQ(e.name(), "gbxException (more specific exception should be used)");
    EXPECT_EQ(e.storedResultCode(), E_FAIL);
    EXPECT_EQ(e.currentEntry(), 0u);
    EXPECT_STREQ(e.entry(0).file, "<exception was never thrown>");
    for (int i = 0; i < kGbxTrailEntries; ++i) {
        EXPECT_EQ(e.entry(i).line, 0);
        EXPECT_STREQ(e.entry(i).message, "");
        if (i > 0) {
            EXPECT_STREQ(e.entry(i).file, "");
        }
    }
}

TEST(Exceptions, ThrowRecordsTheSiteInEntryZeroAndIsCaughtThroughEveryBase)
{
    // The site as the product's sources name it (the build keeps only the file name).
    static const char kSite[] = "frameworkTests.cpp";
    const int line = __LINE__ + 4;
    auto raise = [] {
        gbxUnavailableResourceException e("the message");
        EXPECT_STREQ(e.entry(0).file, "<exception was never thrown>");
        gbxThrow(e, __LINE__, kSite);
    };
    try {
        raise();
        FAIL() << "not thrown";
    } catch (const gbxUnavailableResourceException& e) {
        EXPECT_STREQ(e.name(), "gbxUnavailableResourceException");
        EXPECT_STREQ(e.entry(0).message, "the message");
        EXPECT_STREQ(e.entry(0).file, kSite);
        EXPECT_EQ(e.entry(0).line, line);
        EXPECT_EQ(e.currentEntry(), 0u);
    }
    // A site longer than the field is cut to its first 79 characters.
    const std::string longSite = std::string(100, 'd') + "/frameworkTests.cpp";
    try {
        gbxUnavailableResourceException e("m");
        gbxThrow(e, 1, longSite.c_str());
    } catch (const gbxException& e) {
        EXPECT_EQ(std::string(e.entry(0).file), longSite.substr(0, 79));
    }
    int caught = 0;
    try { raise(); } catch (const gbxResourceException&) { ++caught; }
    try { raise(); } catch (const gbxSystemException&) { ++caught; }
    try { raise(); } catch (const gbxRunTimeException&) { ++caught; }
    try { raise(); } catch (const gbxException& e) {
        ++caught;
        EXPECT_STREQ(e.name(), "gbxUnavailableResourceException");  // a copy keeps its record
    }
    EXPECT_EQ(caught, 4);
}

TEST(Exceptions, IndexFiveOrMoreChangesNothingAndLongTextIsCut)
{
    gbxUnavailableResourceException e("m");
    // Copying to the base type keeps the whole trail, which makes this a usable snapshot for the
    // comparison below.
    gbxException before = e;
    e.setLine(7, 5);
    e.setFile("x.cpp", 5);
    e.setLine(7, 100);
    // Compares the entire trail as one block of memory, so a change to any entry shows, not just
    // one at the index that was passed.
    EXPECT_EQ(memcmp(&before.entry(0), &e.entry(0), sizeof(gbxTrailEntry) * kGbxTrailEntries), 0);
    // Index 4 is the last one accepted; 5 was ignored above.
    e.setLine(8, 4);
    e.setFile(std::string(200, 'f').c_str(), 4);
    EXPECT_EQ(e.entry(4).line, 8);
    // 200 characters are cut to 79, leaving room for the terminator in 80 bytes. Messages are cut
    // to 319 in the same manner.
    EXPECT_EQ(std::string(e.entry(4).file), std::string(79, 'f'));
    gbxUnavailableResourceException longMessage(std::string(500, 'm').c_str());
    EXPECT_EQ(std::string(longMessage.entry(0).message), std::string(319, 'm'));
}

TEST(Exceptions, ResultCodeIsAlwaysEFail)
{
    gbxException a;
    gbxRunTimeException b;
    gbxSystemException c;
    gbxResourceException d;
    gbxUnavailableResourceException e("x");
    // The calls go through base pointers, as a handler that catches gbxException would make them.
    const gbxException* all[] = {&a, &b, &c, &d, &e};
    for (const gbxException* x : all)
        EXPECT_EQ(x->resultCode(), E_FAIL);
}

// The message thrown by `make`, or "" when nothing was thrown.
template <typename Make>
std::string Thrown(Make make)
{
    try {
        make();
    } catch (const gbxUnavailableResourceException& e) {
        // Checked here so that each expected failure also proves its throw site was recorded. The
        // file is a bare name, without the path that __FILE__ may carry.
        EXPECT_STREQ(e.entry(0).file, "os_implementation.cpp");
        EXPECT_GT(e.entry(0).line, 0);
        return e.entry(0).message;
    }
    return "";
}

TEST(NamedObjects, AnotherProcessOpensSignalsAndTakesWhatThisOneCreated)
{
    std::string eventName = Unique("hs.event");
    os_named_event event(eventName.c_str());
    EXPECT_TRUE(event.created());
    // A zero timeout polls the state: the new event starts unsignalled.
    EXPECT_EQ(WaitForSingleObject(event.handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // The helper's exit code tells what it found: 0 when it opened an existing object, 1 when it
    // had to create one, as the last check of this test uses.
    EXPECT_EQ(RunHelper("signal-event " + eventName), 0);   // opened, not created
    EXPECT_EQ(WaitForSingleObject(event.handle(), 5000), WAIT_OBJECT_0);
    // The successful wait just before consumed the signal, so a second one times out.
    EXPECT_EQ(WaitForSingleObject(event.handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "auto-reset";
    os_named_event again(eventName.c_str());
    EXPECT_FALSE(again.created());

    std::string mutexName = Unique("hs.mutex");
    {
        os_named_mutex mutex(mutexName.c_str());
        EXPECT_TRUE(mutex.created());
        EXPECT_EQ(RunHelper("take-mutex " + mutexName), 0);
        // WAIT_OBJECT_0 also shows that the helper released the mutex. Had it exited while still
        // owning it, the wait would return WAIT_ABANDONED.
        ASSERT_EQ(WaitForSingleObject(mutex.handle(), 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(mutex.handle()));
    }
    // Closed by its last holder: a new one is created.
    EXPECT_EQ(RunHelper("take-mutex " + mutexName), 1);
}

TEST(NamedObjects, EveryUserMayUseButOnlyOwnersMayChangeTheAccessList)
{
    std::string name = Unique("hs.acl");
    os_named_event event(name.c_str());
    os_named_mutex mutex((name + ".m").c_str());
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE buffer[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    CloseHandle(token);
    char* sid = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid));
    std::string user = sid;
    LocalFree(sid);

    struct Case {
        HANDLE opened;
        std::string expected;
    } cases[] = {
        {OpenEventA(READ_CONTROL, FALSE, name.c_str()),
         "D:(A;;0x1f0003;;;SY)(A;;0x1f0003;;;BA)(A;;0x1f0003;;;" + user + ")(A;;0x120003;;;WD)"},
        {OpenMutexA(READ_CONTROL, FALSE, (name + ".m").c_str()),
         "D:(A;;0x1f0001;;;SY)(A;;0x1f0001;;;BA)(A;;0x1f0001;;;" + user + ")(A;;0x120001;;;WD)"},
    };
    for (Case& c : cases) {
        ASSERT_NE(c.opened, nullptr) << GetLastError();
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        PACL dacl = nullptr;
        ASSERT_EQ(GetSecurityInfo(c.opened, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
                  static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_NE(dacl, nullptr) << "a NULL DACL lets every user change it";
        char* text = nullptr;
        ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1,
                                                                         DACL_SECURITY_INFORMATION, &text, nullptr));
        EXPECT_EQ(std::string(text), c.expected);
        LocalFree(text);
        LocalFree(descriptor);
        CloseHandle(c.opened);
    }
}

// What the access list grants to anyone but SYSTEM, administrators and the creating user
// (read from the object itself): no right to change the list or the owner, or to delete.
TEST(NamedObjects, OnlyOwnersMayChangeOrDeleteTheObjects)
{
    std::string name = Unique("hs.owners");
    os_named_event event(name.c_str());
    os_named_mutex mutex((name + ".m").c_str());
    const std::string user = ProcessUserSid();
    HANDLE objects[] = {OpenEventA(READ_CONTROL, FALSE, name.c_str()), OpenMutexA(READ_CONTROL, FALSE, (name + ".m").c_str())};
    for (HANDLE object : objects) {
        ASSERT_NE(object, nullptr) << GetLastError();
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        PACL dacl = nullptr;
        ASSERT_EQ(GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
                  static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_NE(dacl, nullptr);
        int others = 0;
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
            ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
            char* sid = nullptr;
            ASSERT_TRUE(ConvertSidToStringSidA(&ace->SidStart, &sid));
            const std::string who = sid;
            LocalFree(sid);
            if (who == "S-1-5-18" || who == "S-1-5-32-544" || who == user)
                continue;
            ++others;
            EXPECT_EQ(ace->Mask & (WRITE_DAC | WRITE_OWNER | DELETE), 0u) << who;
        }
        EXPECT_GT(others, 0) << "nobody else may use the object at all";
        LocalFree(descriptor);
        CloseHandle(object);
    }
}

TEST(NamedObjects, MutexNamesUpTo252CharactersOnly)
{
    std::string ok = Unique("hs.") ;
    // Pads the unique name to exactly 252 characters, which is MAX_PATH (260) minus 8.
    ok += std::string(252 - ok.size(), 'n');
    {
        os_named_mutex mutex(ok.c_str());
        EXPECT_TRUE(mutex.created());
        HANDLE seen = OpenMutexA(SYNCHRONIZE, FALSE, ok.c_str());
        EXPECT_NE(seen, nullptr) << "a created mutex can be seen";
        CloseHandle(seen);
    }
    // 253 characters, one over the limit. The length has to be refused before the mutex is
    // created, which the last check confirms by failing to open it.
    std::string tooLong = ok + "x";
    EXPECT_EQ(Thrown([&] { os_named_mutex m(tooLong.c_str()); }),
              "Win32 limits names of named mutexes to MAX_PATH-8 characters");
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, tooLong.c_str()), nullptr) << "no mutex was created";
}

BOOL WINAPI FailInit(PSECURITY_DESCRIPTOR, DWORD)
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
BOOL WINAPI FailDacl(PSECURITY_DESCRIPTOR, BOOL, PACL, BOOL)
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
// Creates a real event but leaves an unexpected last error behind. The constructor gets a valid
// handle and still has to throw, and it must close that handle on the way out.
HANDLE WINAPI EventWithOddError(LPSECURITY_ATTRIBUTES sa, LPCSTR name, DWORD flags, DWORD access)
{
    HANDLE h = CreateEventExA(sa, name, flags, access);
    SetLastError(ERROR_ACCESS_DENIED);
    return h;
}
HANDLE WINAPI MutexWithOddError(LPSECURITY_ATTRIBUTES sa, LPCSTR name, DWORD flags, DWORD access)
{
    HANDLE h = CreateMutexExA(sa, name, flags, access);
    SetLastError(ERROR_ACCESS_DENIED);
    return h;
}

TEST(NamedObjects, EveryFailureThrowsItsMessage)
{
    std::string name = Unique("hs.fail");
    // The objects are built when the lambda runs, not here, so each call meets whichever override
    // is in force at that moment.
    auto event = [&] { os_named_event e(name.c_str()); };
    auto mutex = [&] { os_named_mutex m((name + ".m").c_str()); };
    {
        // The override ends with its block, so one failure does not leak into the next.
        gbx::SeamOverride o(gbx::g_namedObjectCalls.initializeSecurityDescriptor, &FailInit);
        EXPECT_EQ(Thrown(event), "failed to init SECURITY_DESCRIPTOR");
        EXPECT_EQ(Thrown(mutex), "failed to init SECURITY_DESCRIPTOR");
    }
    {
        gbx::SeamOverride o(gbx::g_namedObjectCalls.setSecurityDescriptorDacl, &FailDacl);
        EXPECT_EQ(Thrown(event), "failed to set SECURITY_DESCRIPTOR's DACL to NULL DACL");
        EXPECT_EQ(Thrown(mutex), "failed to set SECURITY_DESCRIPTOR's DACL to NULL DACL");
    }
    {
        gbx::SeamOverride o(gbx::g_namedObjectCalls.createEventExA, &EventWithOddError);
        EXPECT_EQ(Thrown(event), "failed to create a named gate/event (NULL returned)");
    }
    {
        gbx::SeamOverride o(gbx::g_namedObjectCalls.createMutexExA, &MutexWithOddError);
        EXPECT_EQ(Thrown(mutex), "failed to create a named mutex (NULL returned)");
    }
    // The object that threw closed its handle: the names are free again.
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, (name + ".m").c_str()), nullptr);

    // A name already taken by the other kind of object: no handle at all.
    os_named_mutex holder((name + ".taken").c_str());
    EXPECT_EQ(Thrown([&] { os_named_event e((name + ".taken").c_str()); }), "failed to create a named gate/event");
    os_named_event eventHolder((name + ".taken2").c_str());
    EXPECT_EQ(Thrown([&] { os_named_mutex m((name + ".taken2").c_str()); }),
              "failed to create a named mutex (NULL returned)");
}

TEST(WipedBuffer, CopiesZeroFillsReallocatesAndClears)
{
    const char secret[] = "secret-bytes";
    // sizeof counts the terminator, so 13 bytes are stored.
    WipedBuffer b(secret, sizeof secret);
    ASSERT_NE(b.data(), nullptr);
    EXPECT_EQ(b.length(), sizeof secret);
    EXPECT_EQ(memcmp(b.data(), secret, sizeof secret), 0);

    // A null source with a length means a buffer of that many zero bytes, both here and in
    // assign().
    WipedBuffer zeros(nullptr, 8);
    EXPECT_EQ(zeros.length(), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(zeros.data()), 8), std::string(8, '\0'));

    b.assign("abc", 3);
    EXPECT_EQ(b.length(), 3u);
    EXPECT_EQ(memcmp(b.data(), "abc", 3), 0);
    // The source lies inside the buffer's own block: from "abc", two bytes starting at offset 1
    // give "bc". Wiping or releasing the old block before copying would lose them.
    b.assign(b.data() + 1, 2);   // from its own bytes
    EXPECT_EQ(b.length(), 2u);
    EXPECT_EQ(memcmp(b.data(), "bc", 2), 0);
    b.assign(nullptr, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data()), 4), std::string(4, '\0'));
    b.clear();
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.length(), 0u);
    // A length of zero leaves the buffer without a block, even when a source is given.
    b.assign(secret, 0);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.length(), 0u);
}

// Sees every block of the task allocator just before it is freed or reallocated.
class WipeSpy : public IMallocSpy {
public:
    int released = 0;
    int releasedWithContent = 0;
    // The counts are constants because the spy lives on the test's stack. Its lifetime follows the
    // scope, not the references COM takes.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IMallocSpy) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The size is passed on unchanged and no header is added, so the pointers seen by the other
    // hooks are the ones callers hold and can be compared with watched.
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
    void* STDMETHODCALLTYPE PostAlloc(void* actual) override { return actual; }
    // The last moment at which the block can still be read; in PostFree it is already gone.
    void* STDMETHODCALLTYPE PreFree(void* request, BOOL) override
    {
        Inspect(request);
        return request;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    // A reallocation may move the block and free the old one with its bytes, so the content is
    // inspected beforehand like a free. The hook must also hand back the pointer to reallocate.
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** newRequest, BOOL) override
    {
        Inspect(request);
        *newRequest = request;
        return size;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return actual; }
    void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

    // The block to inspect and its length. Both must be set again after each assign(), since the
    // buffer may then have another block.
    const BYTE* watched = nullptr;
    size_t watchedLength = 0;

private:
    void Inspect(void* request)
    {
        // The spy is called for the whole process's use of the task allocator, so other blocks are
        // ignored.
        if (!request || request != watched)
            return;
        ++released;
        for (size_t i = 0; i < watchedLength; ++i)
            if (watched[i] != 0) {
                ++releasedWithContent;
                // One nonzero byte is enough; stopping here counts a release once, however much
                // content is left.
                break;
            }
    }
};

TEST(WipedBuffer, ZerosItsBytesBeforeEveryReleaseAndReallocation)
{
    WipeSpy spy;
    ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
    const char secret[] = "0123456789abcdef";
    // A plain block freed with its content: the spy notices.
    void* plain = CoTaskMemAlloc(sizeof secret);
    memcpy(plain, secret, sizeof secret);
    spy.watched = static_cast<BYTE*>(plain);
    spy.watchedLength = sizeof secret;
    CoTaskMemFree(plain);
    // Proves that the spy can detect unwiped content. Without this, the zero expected at the end
    // could also come from a spy that sees nothing.
    ASSERT_EQ(spy.releasedWithContent, 1);
    // Clears the trial's counts so that the totals below belong to the WipedBuffer alone.
    spy.released = spy.releasedWithContent = 0;
    {
        WipedBuffer b(secret, sizeof secret);
        spy.watched = b.data();
        spy.watchedLength = b.length();
        // First release: all 17 bytes of the old content must be zero by the time the allocator is
        // asked, although just one byte is kept.
        b.assign("x", 1);   // reallocated
        spy.watched = b.data();
        spy.watchedLength = b.length();
        b.assign(b.data(), 1);   // from its own bytes: a new block, the old one released
        spy.watched = b.data();
        spy.watchedLength = b.length();
    }   // released by the destructor
    // Comes after the buffer's block, because COM defers the removal of a spy while memory
    // allocated under it is still in use, and before the spy itself goes out of scope.
    CoRevokeMallocSpy();
    // Two assignments and the destructor make 3. A count of content alone would also pass if the
    // spy had missed a block.
    EXPECT_EQ(spy.released, 3) << "the spy saw each block go";
    EXPECT_EQ(spy.releasedWithContent, 0);
}

} // namespace
