#include "access/installer/service/setupMessageKey.h"
#include "gbx1/Win32/include/gbx/gbxKernelVersion.h"
#include "access/installer/service/setupServiceCalls.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include <string.h>
#include <wchar.h>

#ifndef VX_SETUP_KEY_WORD
#error "VX_SETUP_KEY_WORD must be set by the build"
#endif
static_assert(sizeof(VX_SETUP_KEY_WORD) == 13, "the setup key word has 12 characters");

namespace {

const char kProcessorKeyA[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
const wchar_t kProcessorKeyW[] = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
const char kCurrentVersionKeyA[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
// The product id is read from the 32-bit view, where a 32-bit process reads it without
// asking, so that a 64-bit client derives the same key as a 32-bit one and the service.
constexpr REGSAM kProductIdAccess = KEY_READ | KEY_WOW64_32KEY;
const wchar_t kCurrentVersionKeyW[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// A longer word is cut: of a 12-character word only the first 8 enter the key.
constexpr size_t kWordChars = 8;
// Indexes 10 to 16 are used: "ABCDEFGHIJKLMNOPQRST" would give "KLMNOPQ".
constexpr size_t kProductIdSkip = 10;  // the tail starts at the eleventh character
constexpr size_t kProductIdTailChars = 7;

// Writes the low byte first, which fixes the key layout: build 19045 (0x4A65) becomes 65 4A 00 00.
void PutDword(BYTE* at, DWORD value)
{
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
    at[2] = static_cast<BYTE>(value >> 16);
    at[3] = static_cast<BYTE>(value >> 24);
}

// The type a 32-bit process is told, as the setup service and 32-bit clients derive the
// key: under the emulation layer that is PROCESSOR_INTEL_PENTIUM. A 64-bit process is told
// its own architecture and type (PROCESSOR_AMD_X8664), which would give another key.
DWORD ProcessorType()
{
    SYSTEM_INFO info = {};
    g_setupServiceCalls.getSystemInfo(&info);
    if (info.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_INTEL)
        return PROCESSOR_INTEL_PENTIUM;
    return info.dwProcessorType;
}

DWORD ProcessorSpeedA()
{
    gbx::UniqueKey key;
    if (g_setupServiceCalls.regOpenKeyExA(HKEY_LOCAL_MACHINE, kProcessorKeyA, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return 0;
    DWORD mhz = 0;
    // The size limits the value to four bytes; a larger one fails the query and the speed counts
    // as 0.
    DWORD size = sizeof(mhz);
    if (g_setupServiceCalls.regQueryValueExA(key.get(), "~MHz", nullptr, nullptr, reinterpret_cast<BYTE*>(&mhz), &size) != ERROR_SUCCESS)
        return 0;
    return mhz;
}

DWORD ProcessorSpeedW()
{
    gbx::UniqueKey key;
    if (g_setupServiceCalls.regOpenKeyExW(HKEY_LOCAL_MACHINE, kProcessorKeyW, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return 0;
    DWORD mhz = 0;
    DWORD size = sizeof(mhz);
    if (g_setupServiceCalls.regQueryValueExW(key.get(), L"~MHz", nullptr, nullptr, reinterpret_cast<BYTE*>(&mhz), &size) != ERROR_SUCCESS)
        return 0;
    return mhz;
}

// The product id into a zero-filled buffer. A failed query may leave anything in the
// buffer, so it is cleared again: the tail is then all zeros.
void ReadProductIdA(char (&buffer)[128])
{
    memset(buffer, 0, sizeof(buffer));
    gbx::UniqueKey key;
    if (g_setupServiceCalls.regOpenKeyExA(HKEY_LOCAL_MACHINE, kCurrentVersionKeyA, 0, kProductIdAccess, key.put()) != ERROR_SUCCESS)
        return;
    DWORD size = sizeof(buffer);
    if (g_setupServiceCalls.regQueryValueExA(key.get(), "ProductId", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        memset(buffer, 0, sizeof(buffer));
}

void ReadProductIdW(wchar_t (&buffer)[128])
{
    wmemset(buffer, 0, 128);
    gbx::UniqueKey key;
    if (g_setupServiceCalls.regOpenKeyExW(HKEY_LOCAL_MACHINE, kCurrentVersionKeyW, 0, kProductIdAccess, key.put()) != ERROR_SUCCESS)
        return;
    DWORD size = sizeof(buffer);
    if (g_setupServiceCalls.regQueryValueExW(key.get(), L"ProductId", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        wmemset(buffer, 0, 128);
}

// Minor version and build number as the kernel reports them; zeros when unavailable.
void TrueVersion(DWORD* minor, DWORD* build)
{
    *minor = 0;
    *build = 0;
    OSVERSIONINFOW info;
    if (!gbx::KernelVersion(info))
        return;
    *minor = info.dwMinorVersion;
    *build = info.dwBuildNumber;
}

} // namespace

const char* SetupKeyWord() { return VX_SETUP_KEY_WORD; }
// Adjacent wide and narrow literals join into a wide one, so both forms come from the same build
// setting.
const wchar_t* SetupKeyWordWide() { return L"" VX_SETUP_KEY_WORD; }

void BuildMessageKey(const char* word, int flag, BYTE key[kMessageKeyLength])
{
    // Places left unwritten stay zero, so a word "AB" gives 41 42 and six zero bytes.
    memset(key, 0, kMessageKeyLength);

    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    static_assert(sizeof(OSVERSIONINFOA) == 148, "8-bit version record");
    if (!g_setupServiceCalls.getVersionExA(&version))
        memset(&version, 0, sizeof(version));
    DWORD processorType = ProcessorType();
    DWORD mhz = ProcessorSpeedA();
    char productId[128];
    ReadProductIdA(productId);

    for (size_t n = 0; word && n < kWordChars && word[n]; ++n)
        key[n] = static_cast<BYTE>(word[n]);
    PutDword(key + 8, processorType);
    DWORD minor = version.dwMinorVersion;
    DWORD build = version.dwBuildNumber;
    // GetVersionEx may answer with a compatibility version: on Windows 10 a program without a
    // matching manifest gets minor 2 and build 9200. Other flags replace both numbers with the
    // kernel's, or with zeros if those are unavailable, never a mix of the two sources.
    if (flag != kMessageKeyCompatibleVersion)
        TrueVersion(&minor, &build);
    PutDword(key + 12, minor);
    PutDword(key + 16, build);
    PutDword(key + 20, mhz);
    for (size_t n = 0; n < kProductIdTailChars && productId[kProductIdSkip + n]; ++n)
        key[24 + n] = static_cast<BYTE>(productId[kProductIdSkip + n]);
    SecureZeroMemory(productId, sizeof(productId));
}

void BuildMessageKeyWide(const wchar_t* word, BYTE key[kMessageKeyWideLength])
{
    memset(key, 0, kMessageKeyWideLength);

    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!g_setupServiceCalls.getVersionExW(&version))
        memset(&version, 0, sizeof(version));
    DWORD processorType = ProcessorType();
    DWORD mhz = ProcessorSpeedW();
    wchar_t productId[128];
    ReadProductIdW(productId);

    // Each character takes two bytes, low byte first, so U+0416 is stored as 16 04. Eight of them
    // fill bytes 0 to 15, and the numbers follow at 16.
    for (size_t n = 0; word && n < kWordChars && word[n]; ++n) {
        key[2 * n] = static_cast<BYTE>(word[n]);
        key[2 * n + 1] = static_cast<BYTE>(word[n] >> 8);
    }
    PutDword(key + 16, processorType);
    PutDword(key + 20, version.dwMinorVersion);
    PutDword(key + 24, version.dwBuildNumber);
    PutDword(key + 28, mhz);
    for (size_t n = 0; n < kProductIdTailChars && productId[kProductIdSkip + n]; ++n) {
        key[32 + 2 * n] = static_cast<BYTE>(productId[kProductIdSkip + n]);
        key[32 + 2 * n + 1] = static_cast<BYTE>(productId[kProductIdSkip + n] >> 8);
    }
    SecureZeroMemory(productId, sizeof(productId));
}

void DeriveMessageKey(Rc4State* state, const char* word, int flag)
{
    BYTE key[kMessageKeyLength];
    BuildMessageKey(word, flag, key);
    // The whole array is scheduled, padding included, so the zeros after a short word or tail are
    // part of the key.
    Rc4KeySchedule(state, key, sizeof(key));
    SecureZeroMemory(key, sizeof(key));
}

void DeriveMessageKeyWide(Rc4State* state, const wchar_t* word)
{
    BYTE key[kMessageKeyWideLength];
    BuildMessageKeyWide(word, key);
    Rc4KeySchedule(state, key, sizeof(key));
    // The key is wiped with SecureZeroMemory because a plain memset just before the return could
    // be optimised away.
    SecureZeroMemory(key, sizeof(key));
}
