// RC4, the layout of the setup-service message keys, and system library loading.
#include "gbx1/Win32/include/gbx/gbxSystemLibrary.h"
#include "access/installer/service/setupMessageKey.h"
#include "access/installer/service/setupRc4.h"
#include "access/installer/service/setupServiceCalls.h"
#include "gbx1/Win32/include/gbx/gbxSeam.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The terminating zero is left out, because it would otherwise become part of a key or a
// plaintext.
std::vector<BYTE> Bytes(const char* text) { return std::vector<BYTE>(text, text + strlen(text)); }

// Reads two digits at a time and allows spaces between the pairs, so "BB F3" gives two bytes. A
// single digit left at the end is dropped, and text that does not start with a hex digit makes
// std::stoi throw.
std::vector<BYTE> Hex(const char* hex)
{
    std::vector<BYTE> out;
    for (const char* p = hex; p[0] && p[1]; p += 2) {
        while (*p == ' ')
            ++p;
        out.push_back(static_cast<BYTE>(std::stoi(std::string(p, 2), nullptr, 16)));
    }
    return out;
}

// ---------------------------------------------------------------- RC4

struct Rc4Vector {
    std::vector<BYTE> key;
    std::vector<BYTE> plain;
    size_t offset;  // keystream bytes discarded first
    std::vector<BYTE> cipher;
};

TEST(Rc4, MatchesPublishedVectors)
{
    const Rc4Vector vectors[] = {
        {Bytes("Key"), Bytes("Plaintext"), 0, Hex("BBF316E8D940AF0AD3")},
        {Bytes("Wiki"), Bytes("pedia"), 0, Hex("1021BF0420")},
        {Bytes("Secret"), Bytes("Attack at dawn"), 0, Hex("45A01F645FC35B383552544B9BF5")},
        // RFC 6229, 40-bit key: keystream at offsets 0 and 16, and 240.
        {Hex("0102030405"), std::vector<BYTE>(16), 0, Hex("b2396305f03dc027ccc3524a0a1118a8")},
        {Hex("0102030405"), std::vector<BYTE>(16), 16, Hex("6982944f18fc82d589c403a47a0d0919")},
        {Hex("0102030405"), std::vector<BYTE>(16), 240, Hex("28cb1132c96ce286421dcaadb8b69eae")},
        // RFC 6229, 256-bit key.
        {Hex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"), std::vector<BYTE>(16), 0,
         Hex("eaa6bd25880bf93d3f5d1e4ca2611d91")},
    };
    for (const auto& v : vectors) {
        Rc4State state;
        Rc4KeySchedule(&state, v.key.data(), static_cast<DWORD>(v.key.size()));
        std::vector<BYTE> skip(v.offset);
        Rc4Crypt(&state, skip.data(), static_cast<DWORD>(skip.size()));
        std::vector<BYTE> data = v.plain;
        Rc4Crypt(&state, data.data(), static_cast<DWORD>(data.size()));
        EXPECT_EQ(data, v.cipher) << "offset " << v.offset;
    }
}

TEST(Rc4, FreshStateFromTheSameKeyRestoresTheData)
{
    BYTE key[32];
    // Gives 1, 8, 15 and so on up to 218, so all 32 key bytes differ and none of them wraps.
    for (int n = 0; n < 32; ++n)
        key[n] = static_cast<BYTE>(n * 7 + 1);
    // 792 bytes is the enciphered part of a setup-service request: 796 bytes less the 4-byte
    // length, which stays in the clear.
    std::vector<BYTE> original(792);
    for (size_t n = 0; n < original.size(); ++n)
        original[n] = static_cast<BYTE>(n);
    std::vector<BYTE> first = original, second = original;
    Rc4State a, b;
    Rc4KeySchedule(&a, key, 32);
    Rc4KeySchedule(&b, key, 32);
    Rc4Crypt(&a, first.data(), 792);
    Rc4Crypt(&b, second.data(), 792);
    EXPECT_EQ(first, second);
    // Without this check a cipher that changed nothing would pass both the comparison above and
    // the one below.
    EXPECT_NE(first, original);
    // Enciphering has moved a and b on by 792 bytes, so restoring the data needs a new state from
    // the same key that starts at the beginning of the keystream.
    Rc4State c;
    Rc4KeySchedule(&c, key, 32);
    Rc4Crypt(&c, first.data(), 792);
    EXPECT_EQ(first, original);
}

// ---------------------------------------------------------------- key layout

// Machine values as a test sets them.
struct FakeMachine {
    WORD architecture = PROCESSOR_ARCHITECTURE_INTEL;
    // Every byte of these four default numbers is different, so a value written at the wrong
    // offset, or in the wrong byte order, cannot match by accident.
    DWORD processorType = 0x11223344;
    DWORD compatMinor = 0x0A0B0C0D;
    DWORD compatBuild = 0x01020304;
    bool mhzReadable = true;
    DWORD mhz = 0x55667788;
    bool productIdPresent = true;
    std::string productId = "ABCDEFGHIJKLMNOPQRSTUVW";  // 23 characters, as Wine has
    bool ntdllLoads = true;
    bool systemFolder = true;
    // Paths passed to the fake LoadLibraryW, in order, including those whose load failed.
    std::vector<std::wstring> loaded;
};
// The fakes have the signatures of Windows functions and no room for a context pointer, so they
// find their machine here. The fixture sets it, and the fakes dereference it unchecked, so they
// may run only while a fixture is alive.
FakeMachine* g_machine;

void WINAPI FakeSystemInfo(SYSTEM_INFO* info)
{
    memset(info, 0, sizeof(*info));
    info->wProcessorArchitecture = g_machine->architecture;
    info->dwProcessorType = g_machine->processorType;
}
BOOL WINAPI FakeVersionA(OSVERSIONINFOA* info)
{
    if (!GetVersionExA(info))
        return FALSE;
    info->dwMinorVersion = g_machine->compatMinor;
    info->dwBuildNumber = g_machine->compatBuild;
    return TRUE;
}
BOOL WINAPI FakeVersionW(OSVERSIONINFOW* info)
{
    if (!GetVersionExW(info))
        return FALSE;
    info->dwMinorVersion = g_machine->compatMinor;
    info->dwBuildNumber = g_machine->compatBuild;
    return TRUE;
}
LSTATUS WINAPI FakeQueryA(HKEY, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (!strcmp(name, "~MHz")) {
        if (!g_machine->mhzReadable)
            return ERROR_ACCESS_DENIED;
        memcpy(data, &g_machine->mhz, 4);
        *size = 4;
        return ERROR_SUCCESS;
    }
    if (!strcmp(name, "ProductId")) {
        if (!g_machine->productIdPresent)
            return ERROR_FILE_NOT_FOUND;
        DWORD need = static_cast<DWORD>(g_machine->productId.size() + 1);
        if (need > *size) {
            // As Windows may: the buffer holds a cut, unterminated copy afterwards.
            memcpy(data, g_machine->productId.c_str(), *size);
            return ERROR_MORE_DATA;
        }
        memcpy(data, g_machine->productId.c_str(), need);
        *size = need;
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}
LSTATUS WINAPI FakeQueryW(HKEY, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (!wcscmp(name, L"~MHz")) {
        if (!g_machine->mhzReadable)
            return ERROR_ACCESS_DENIED;
        memcpy(data, &g_machine->mhz, 4);
        *size = 4;
        return ERROR_SUCCESS;
    }
    if (!wcscmp(name, L"ProductId")) {
        if (!g_machine->productIdPresent)
            return ERROR_FILE_NOT_FOUND;
        std::wstring wide(g_machine->productId.begin(), g_machine->productId.end());
        DWORD need = static_cast<DWORD>((wide.size() + 1) * 2);
        if (need > *size) {
            memcpy(data, wide.c_str(), *size);
            return ERROR_MORE_DATA;
        }
        memcpy(data, wide.c_str(), need);
        *size = need;
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}
HMODULE WINAPI FakeLoadLibrary(LPCWSTR path)
{
    g_machine->loaded.push_back(path);
    if (!g_machine->ntdllLoads)
        return nullptr;
    return LoadLibraryW(path);
}
BOOL WINAPI FakeSystemFolder(HWND owner, LPWSTR path, int folder, BOOL create)
{
    if (!g_machine->systemFolder)
        return FALSE;
    return SHGetSpecialFolderPathW(owner, path, folder, create);
}

DWORD At(const BYTE* key, size_t offset)
{
    DWORD v;
    // Copied with memcpy because a value inside the key need not be aligned for a DWORD. The bytes
    // are read in the machine's own order.
    memcpy(&v, key + offset, 4);
    return v;
}

// RtlGetVersion is not subject to the compatibility version that GetVersionEx may report, so it
// gives an independent value to compare with. The results are out parameters because ASSERT macros
// need a void function. A failed ASSERT leaves this helper only, and both outputs then keep the
// caller's values.
void TrueVersion(DWORD* minor, DWORD* build)
{
    typedef LONG(WINAPI * Fn)(OSVERSIONINFOW*);
    auto fn = reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion"));
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(fn(&info), 0);
    *minor = info.dwMinorVersion;
    *build = info.dwBuildNumber;
}

// Puts the fakes in place of the Windows calls that the key builder and the library loader make
// through their call tables. A test changes machine_ and then builds a key. The fakes read
// machine_ at the time of each call, so changes between two keys take effect.
class MessageKey : public ::testing::Test {
protected:
    MessageKey()
        : systemInfo_(g_setupServiceCalls.getSystemInfo, &FakeSystemInfo),
          versionA_(g_setupServiceCalls.getVersionExA, &FakeVersionA),
          versionW_(g_setupServiceCalls.getVersionExW, &FakeVersionW),
          queryA_(g_setupServiceCalls.regQueryValueExA, &FakeQueryA),
          queryW_(g_setupServiceCalls.regQueryValueExW, &FakeQueryW),
          load_(gbx::g_systemLibraryCalls.loadLibraryW, &FakeLoadLibrary),
          folder_(gbx::g_systemLibraryCalls.shGetSpecialFolderPathW, &FakeSystemFolder)
    {
        g_machine = &machine_;
    }
    ~MessageKey() override { g_machine = nullptr; }

    std::vector<BYTE> Key(int flag)
    {
        // Filled with 0xCC so that a byte the builder leaves unwritten is visible. The tests that
        // expect zeros rely on this, since a buffer of zeros would hide a field that was skipped.
        std::vector<BYTE> key(kMessageKeyLength, 0xCC);
        BuildMessageKey("ABCDEFGHIJKL", flag, key.data());
        return key;
    }
    std::vector<BYTE> WideKey()
    {
        std::vector<BYTE> key(kMessageKeyWideLength, 0xCC);
        BuildMessageKeyWide(L"ABCDEFGHIJKL", key.data());
        return key;
    }

    // Declared before the overrides, so it exists before any fake is installed and outlives all of
    // them.
    FakeMachine machine_;

private:
    gbx::SeamOverride<decltype(&::GetSystemInfo)> systemInfo_;
    gbx::SeamOverride<decltype(&::GetVersionExA)> versionA_;
    gbx::SeamOverride<decltype(&::GetVersionExW)> versionW_;
    gbx::SeamOverride<decltype(&::RegQueryValueExA)> queryA_;
    gbx::SeamOverride<decltype(&::RegQueryValueExW)> queryW_;
    gbx::SeamOverride<decltype(&::LoadLibraryW)> load_;
    gbx::SeamOverride<decltype(&::SHGetSpecialFolderPathW)> folder_;
};

TEST_F(MessageKey, CompatibleVersionKeyHasTheValuesAtTheirOffsets)
{
    std::vector<BYTE> key = Key(kMessageKeyCompatibleVersion);
    // Only the first 8 of the 12 characters enter the key. Four DWORDs follow, and then 8 bytes of
    // product id, which makes 8 + 16 + 8 = 32.
    EXPECT_EQ(std::string(key.begin(), key.begin() + 8), "ABCDEFGH");
    EXPECT_EQ(At(key.data(), 8), 0x11223344u);
    EXPECT_EQ(At(key.data(), 12), 0x0A0B0C0Du);
    EXPECT_EQ(At(key.data(), 16), 0x01020304u);
    EXPECT_EQ(At(key.data(), 20), 0x55667788u);
    // Characters 11 to 17 of the product id, then a zero.
    EXPECT_EQ(std::string(key.begin() + 24, key.begin() + 32), std::string("KLMNOPQ\0", 8));
}

TEST_F(MessageKey, TrueVersionKeyTakesTheKernelsVersionFromTheSystemFolder)
{
    DWORD minor = 0, build = 0;
    // Read separately through the ntdll.dll that is already in the process, so this does not add
    // to machine_.loaded.
    TrueVersion(&minor, &build);
    std::vector<BYTE> key = Key(kMessageKeyTrueVersion);
    EXPECT_EQ(At(key.data(), 12), minor);
    EXPECT_EQ(At(key.data(), 16), build);
    EXPECT_EQ(At(key.data(), 8), 0x11223344u);
    EXPECT_EQ(At(key.data(), 20), 0x55667788u);

    wchar_t system[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, system, CSIDL_SYSTEM, FALSE));
    ASSERT_EQ(machine_.loaded.size(), 1u);
    // The full path matters: a bare name would leave the choice of file to the search order.
    EXPECT_EQ(machine_.loaded[0], std::wstring(system) + L"\\ntdll.dll");
    // The compatible variant never loads anything.
    Key(kMessageKeyCompatibleVersion);
    EXPECT_EQ(machine_.loaded.size(), 1u);
}

TEST_F(MessageKey, UnreadableValuesContributeZeros)
{
    struct Case {
        const char* name;
        void (*set)(FakeMachine&);
        int flag;
        // The range is half-open: 20 to 24 means bytes 20, 21, 22 and 23.
        size_t zeroFrom, zeroTo;
    };
    // Flag 1 is used for the two cases that fail to reach ntdll.dll, where both version words
    // (bytes 12 to 19) become zero. A product id of 10 characters fails too, because the tail
    // starts at the eleventh. The id of 200 characters makes the query return ERROR_MORE_DATA, and
    // the cut copy left in the buffer must not reach the key.
    const Case cases[] = {
        {"no ~MHz", [](FakeMachine& m) { m.mhzReadable = false; }, 0, 20, 24},
        {"no ProductId", [](FakeMachine& m) { m.productIdPresent = false; }, 0, 24, 32},
        {"ProductId of 10 characters", [](FakeMachine& m) { m.productId = "ABCDEFGHIJ"; }, 0, 24, 32},
        {"ProductId too long for the buffer", [](FakeMachine& m) { m.productId = std::string(200, 'x'); }, 0, 24, 32},
        {"ntdll not loadable", [](FakeMachine& m) { m.ntdllLoads = false; }, 1, 12, 20},
        {"no system folder", [](FakeMachine& m) { m.systemFolder = false; }, 1, 12, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the defaults, so failures do not add up. The assignment is made in
        // place, so g_machine still points to this object.
        machine_ = FakeMachine();
        c.set(machine_);
        std::vector<BYTE> key = Key(c.flag);
        for (size_t n = c.zeroFrom; n < c.zeroTo; ++n)
            EXPECT_EQ(key[n], 0) << "byte " << n;
        // A field that cannot be read must not shift or disturb its neighbours.
        EXPECT_EQ(std::string(key.begin(), key.begin() + 8), "ABCDEFGH");
        EXPECT_EQ(At(key.data(), 8), 0x11223344u);
    }
    machine_ = FakeMachine();
    machine_.systemFolder = false;
    Key(kMessageKeyTrueVersion);
    EXPECT_TRUE(machine_.loaded.empty()) << "never loaded by bare name";
}

// A process told a 64-bit architecture (a 64-bit client) puts the type a 32-bit process
// is told into the key, so that its key is the 32-bit clients' and the service's.
TEST_F(MessageKey, ProcessorTypeIsTheOneA32BitProcessIsTold)
{
    struct Case {
        WORD architecture;
        DWORD type;
        DWORD inKey;
    } cases[] = {{PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_INTEL_PENTIUM, PROCESSOR_INTEL_PENTIUM},
                 {PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_INTEL_486, PROCESSOR_INTEL_486},
                 {PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_AMD_X8664, PROCESSOR_INTEL_PENTIUM},
                 {PROCESSOR_ARCHITECTURE_ARM64, 0, PROCESSOR_INTEL_PENTIUM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.architecture);
        machine_.architecture = c.architecture;
        machine_.processorType = c.type;
        EXPECT_EQ(At(Key(0).data(), 8), c.inKey);
        EXPECT_EQ(At(Key(1).data(), 8), c.inKey);
        EXPECT_EQ(At(WideKey().data(), 16), c.inKey);
    }
}

TEST_F(MessageKey, ShortProductIdTailIsZeroFilled)
{
    machine_.productId = "ABCDEFGHIJKL";  // 12 characters: a tail of 2
    std::vector<BYTE> key = Key(0);
    // The length is given explicitly because a string built from the literal alone would end at
    // the first zero.
    EXPECT_EQ(std::string(key.begin() + 24, key.begin() + 32), std::string("KL\0\0\0\0\0\0", 8));
}

// The layout is that of the narrow key with each character taking two bytes: 16 for the word, 16
// for the four DWORDs and 16 for the tail. The DWORDs keep their size, so they move from offsets 8
// to 20 to offsets 16 to 28.
TEST_F(MessageKey, WideKeyHas48BytesOfUtf16AndWords)
{
    std::vector<BYTE> key = WideKey();
    const BYTE word[16] = {'A', 0, 'B', 0, 'C', 0, 'D', 0, 'E', 0, 'F', 0, 'G', 0, 'H', 0};
    EXPECT_EQ(memcmp(key.data(), word, 16), 0);
    EXPECT_EQ(At(key.data(), 16), 0x11223344u);
    EXPECT_EQ(At(key.data(), 20), 0x0A0B0C0Du);
    EXPECT_EQ(At(key.data(), 24), 0x01020304u);
    EXPECT_EQ(At(key.data(), 28), 0x55667788u);
    // Seven characters, K to Q, and a zero character fill the last 16 bytes.
    const BYTE tail[16] = {'K', 0, 'L', 0, 'M', 0, 'N', 0, 'O', 0, 'P', 0, 'Q', 0, 0, 0};
    EXPECT_EQ(memcmp(key.data() + 32, tail, 16), 0);

    machine_.mhzReadable = false;
    machine_.productIdPresent = false;
    key = WideKey();
    EXPECT_EQ(At(key.data(), 28), 0u);
    for (size_t n = 32; n < 48; ++n)
        EXPECT_EQ(key[n], 0) << "byte " << n;
}

TEST_F(MessageKey, DerivedStateIsTheScheduleOfTheKeyBytes)
{
    for (int flag : {0, 1}) {
        std::vector<BYTE> key = Key(flag);
        Rc4State expected, derived;
        Rc4KeySchedule(&expected, key.data(), static_cast<DWORD>(key.size()));
        DeriveMessageKey(&derived, "ABCDEFGHIJKL", flag);
        // Compares the whole structure byte for byte, so it holds only as long as the key schedule
        // sets every byte of Rc4State.
        EXPECT_EQ(memcmp(&expected, &derived, sizeof(expected)), 0) << "flag " << flag;
    }
    std::vector<BYTE> wide = WideKey();
    Rc4State expected, derived;
    Rc4KeySchedule(&expected, wide.data(), static_cast<DWORD>(wide.size()));
    DeriveMessageKeyWide(&derived, L"ABCDEFGHIJKL");
    EXPECT_EQ(memcmp(&expected, &derived, sizeof(expected)), 0);
}

TEST(MessageKeyWord, IsTheBuildSettingOf12Characters)
{
    // The layout tests pass a word of 12 characters as well, so this ties the real word to the
    // length they cover.
    EXPECT_EQ(strlen(SetupKeyWord()), 12u);
    EXPECT_STREQ(SetupKeyWord(), VX_SETUP_KEY_WORD);
    EXPECT_EQ(wcslen(SetupKeyWordWide()), 12u);
}

TEST(MessageKeyMachine, RealValuesAreReadUnderBothVariants)
{
    // On this machine (a product id of 23 characters) the tail is 7 characters.
    BYTE key[kMessageKeyLength];
    BuildMessageKey(SetupKeyWord(), 0, key);
    char productId[128] = {};
    DWORD size = sizeof(productId);
    HKEY k;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                            KEY_READ | KEY_WOW64_32KEY, &k), 0);
    LONG status = RegQueryValueExA(k, "ProductId", nullptr, nullptr, reinterpret_cast<BYTE*>(productId), &size);
    RegCloseKey(k);
    if (status == ERROR_SUCCESS && strlen(productId) > 10) {
        std::string tail = std::string(productId + 10).substr(0, 7);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(key) + 24, tail.size()), tail);
    }
    // The type a 32-bit process is told: its own in the 32-bit build, in the 64-bit one
    // what the emulation layer tells 32-bit processes.
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ(At(key, 8), sizeof(void*) == 4 ? info.dwProcessorType : static_cast<DWORD>(PROCESSOR_INTEL_PENTIUM));
}

// The service and 32-bit clients read the product id in the 32-bit view of the registry;
// a 64-bit client must read it there too, or its key would differ. The two views are
// given different ids (and restored afterwards).
TEST(MessageKeyMachine, ProductIdComesFromThe32BitViewInBothBuilds)
{
    const char* const kKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    struct View {
        REGSAM flag;
        const char* id;
        std::string saved;
        bool had = false;
    } views[] = {{KEY_WOW64_32KEY, "00000-32B-ITVIEW1-AAAAA", {}}, {KEY_WOW64_64KEY, "00000-64B-ITVIEW2-BBBBB", {}}};
    for (View& v : views) {
        HKEY k;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_SET_VALUE | v.flag, &k), 0);
        char old[128] = {};
        DWORD size = sizeof old - 1;
        v.had = RegQueryValueExA(k, "ProductId", nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) == 0;
        v.saved = old;
        EXPECT_EQ(RegSetValueExA(k, "ProductId", 0, REG_SZ, reinterpret_cast<const BYTE*>(v.id),
                                 static_cast<DWORD>(strlen(v.id) + 1)), 0);
        RegCloseKey(k);
    }
    BYTE key[kMessageKeyLength];
    BuildMessageKey(SetupKeyWord(), 0, key);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key) + 24, 7), "ITVIEW1");
    BuildMessageKey(SetupKeyWord(), 1, key);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key) + 24, 7), "ITVIEW1");
    BYTE wide[kMessageKeyWideLength];
    BuildMessageKeyWide(SetupKeyWordWide(), wide);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(wide + 32), 7), L"ITVIEW1");
    for (View& v : views) {
        HKEY k;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE | v.flag, &k), 0);
        if (v.had)
            RegSetValueExA(k, "ProductId", 0, REG_SZ, reinterpret_cast<const BYTE*>(v.saved.c_str()),
                           static_cast<DWORD>(v.saved.size() + 1));
        else
            RegDeleteValueA(k, "ProductId");
        RegCloseKey(k);
    }
}

// ---------------------------------------------------------------- LoadSystemLibrary

TEST_F(MessageKey, LoadSystemLibraryUsesTheSystemFolderForBareNames)
{
    wchar_t system[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, system, CSIDL_SYSTEM, FALSE));

    // The wide and the narrow overload must end in the same full path, which the two recorded
    // loads show.
    HMODULE wide = gbx::LoadSystemLibrary(L"version.dll");
    ASSERT_NE(wide, nullptr);
    FreeLibrary(wide);
    HMODULE narrow = gbx::LoadSystemLibrary("version.dll");
    ASSERT_NE(narrow, nullptr);
    FreeLibrary(narrow);
    std::wstring full = std::wstring(system) + L"\\version.dll";
    ASSERT_EQ(machine_.loaded.size(), 2u);
    EXPECT_EQ(machine_.loaded[0], full);
    EXPECT_EQ(machine_.loaded[1], full);

    // A name with a separator is taken as given.
    machine_.loaded.clear();
    HMODULE given = gbx::LoadSystemLibrary(full.c_str());
    ASSERT_NE(given, nullptr);
    FreeLibrary(given);
    // A forward slash counts as a separator too. The path is handed on unchanged and the load then
    // fails because there is no such file, but the attempt is still recorded.
    HMODULE slash = gbx::LoadSystemLibrary("./nothing-here.dll");
    EXPECT_EQ(slash, nullptr);
    ASSERT_EQ(machine_.loaded.size(), 2u);
    EXPECT_EQ(machine_.loaded[0], full);
    EXPECT_EQ(machine_.loaded[1], L"./nothing-here.dll");
}

TEST_F(MessageKey, LoadSystemLibraryRefusesWhatItCannotPlaceInTheSystemFolder)
{
    machine_.systemFolder = false;
    // Without a system folder a bare name is refused, not tried as it stands.
    EXPECT_EQ(gbx::LoadSystemLibrary(L"version.dll"), nullptr);
    EXPECT_EQ(gbx::LoadSystemLibrary("version.dll"), nullptr);
    machine_.systemFolder = true;
    // A path that would be cut names another file.
    std::wstring longName(250, L'a');
    // With a system folder such as C:\Windows\System32 the path would need 19 + 1 + 250 = 270
    // characters, more than the 260 of MAX_PATH.
    EXPECT_EQ(gbx::LoadSystemLibrary(longName.c_str()), nullptr);
    // At 300 characters the narrow name is too long even before the folder is added.
    std::string longNarrow(300, 'a');
    EXPECT_EQ(gbx::LoadSystemLibrary(longNarrow.c_str()), nullptr);
    EXPECT_EQ(gbx::LoadSystemLibrary(static_cast<const wchar_t*>(nullptr)), nullptr);
    // All the refusals come before LoadLibraryW is reached.
    EXPECT_TRUE(machine_.loaded.empty());
}

} // namespace
