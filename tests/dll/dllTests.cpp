// The built plug-in as NSIS sees it: a loadable DLL with our version strings, the six
// exports by their plain names, and nothing imported beyond the system libraries.
#include <windows.h>
#include "tests/support/testSupport.h"
#include <gtest/gtest.h>
#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace {

std::string DllPath()
{
    return FromBuildPath(VX_DLL_PATH);
}

std::string VersionString(const std::vector<char>& info, const char* name)
{
    std::string sub = std::string("\\StringFileInfo\\040904b0\\") + name;
    char* value = nullptr;
    UINT len = 0;
    if (!VerQueryValueA(info.data(), sub.c_str(), reinterpret_cast<void**>(&value), &len))
        return {};
    return std::string(value);
}

TEST(Dll, LoadsAndCarriesItsVersionStrings)
{
    std::string path = DllPath();
    HMODULE m = LoadLibraryA(path.c_str());
    ASSERT_NE(m, nullptr) << GetLastError();
    FreeLibrary(m);

    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
    EXPECT_EQ(VersionString(info, "InternalName"), "vxInstallerClient");
    EXPECT_EQ(VersionString(info, "OriginalFilename"), "vxInstallerClient.dll");
}

// The loaded image's directory of the given kind, or null.
template <typename T>
const T* Directory(HMODULE m, int entry)
{
    auto* base = reinterpret_cast<const BYTE*>(m);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // The headers of this build's own kind: PE32 in the 32-bit build, PE32+ in the 64-bit one.
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& d = nt->OptionalHeader.DataDirectory[entry];
    return d.VirtualAddress ? reinterpret_cast<const T*>(base + d.VirtualAddress) : nullptr;
}

// NSIS loads x86-unicode and x86-ansi plug-ins into 32-bit setups (PE32, i386) and
// amd64-unicode ones into 64-bit setups (PE32+, AMD64): each build makes its own kind.
TEST(Dll, IsADllOfTheBuildsOwnArchitecture)
{
    std::string image = ReadWholeFile(DllPath());
    ASSERT_GT(image.size(), sizeof(IMAGE_DOS_HEADER));
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    ASSERT_LT(static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64), image.size());
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_NE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
#ifdef _WIN64
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
#else
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
#endif
}

TEST(Dll, ExportsExactlyTheSixPluginFunctionsByTheirPlainNames)
{
    HMODULE m = LoadLibraryA(DllPath().c_str());
    ASSERT_NE(m, nullptr) << GetLastError();
    auto* exports = Directory<IMAGE_EXPORT_DIRECTORY>(m, IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE(exports, nullptr);
    std::set<std::string> names;
    auto* nameRvas = reinterpret_cast<const DWORD*>(reinterpret_cast<const BYTE*>(m) + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.insert(reinterpret_cast<const char*>(m) + nameRvas[i]);
    const std::set<std::string> expected = {
        "kp_VXSetupAdvertisePackage",      "kp_VXSetupAdvertisePackageW",
        "kp_VXSetupServiceInstallPackage", "kp_VXSetupServiceInstallPackageW",
        "kp_VXSetupUnadvertisePackage",    "kp_VXSetupUnadvertisePackageW"};
    EXPECT_EQ(names, expected);
    for (const std::string& name : expected)
        EXPECT_NE(GetProcAddress(m, name.c_str()), nullptr) << name;
    FreeLibrary(m);
}

// A setup program carries the plug-in alone: every library it imports must be one that
// every Windows has in its system folder (no compiler runtime DLLs).
TEST(Dll, ImportsOnlySystemLibraries)
{
    HMODULE m = LoadLibraryA(DllPath().c_str());
    ASSERT_NE(m, nullptr) << GetLastError();
    auto* imports = Directory<IMAGE_IMPORT_DESCRIPTOR>(m, IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(imports, nullptr);
    char system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    int count = 0;
    for (; imports->Name; ++imports, ++count) {
        std::string name = reinterpret_cast<const char*>(m) + imports->Name;
        std::string path = std::string(system) + "\\" + name;
        EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << name << " is not a system library";
    }
    EXPECT_GT(count, 0);
    FreeLibrary(m);
}

// Every import is a KnownDLL, which Windows maps from its own section and never looks
// up beside the setup program: a copy of version.dll (or any other) placed next to the
// installer is never loaded in its place. version.dll itself is loaded at run time
// from the system folder.
TEST(Dll, ImportsOnlyKnownDlls)
{
    HMODULE m = LoadLibraryA(DllPath().c_str());
    ASSERT_NE(m, nullptr) << GetLastError();
    auto* imports = Directory<IMAGE_IMPORT_DESCRIPTOR>(m, IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(imports, nullptr);
    const std::set<std::string> known = {"advapi32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll",
                                         "msvcrt.dll",   "ole32.dll",    "oleaut32.dll", "rpcrt4.dll",
                                         "shell32.dll",  "shlwapi.dll",  "user32.dll"};
    std::set<std::string> names;
    for (; imports->Name; ++imports) {
        std::string name = reinterpret_cast<const char*>(m) + imports->Name;
        for (char& c : name)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        names.insert(name);
        EXPECT_EQ(known.count(name), 1u) << name << " is not a KnownDLL";
    }
    EXPECT_EQ(names.count("version.dll"), 0u);
    EXPECT_EQ(names.count("kernel32.dll"), 1u);
    FreeLibrary(m);
}

} // namespace

// Every installer embeds the plug-in, so it stays within 256 KiB, also with every part of
// the library reached rather than only what the six exports use.
TEST(Dll, StaysWithin256KiBAlsoWithEveryPartOfTheLibraryInIt)
{
    const unsigned long long kLimit = 256 * 1024;
    for (const std::string& path : {DllPath(), FromBuildPath(VX_DLL_EVERY_PART_PATH)}) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) << path;
        unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        EXPECT_LE(size, kLimit) << path;
        EXPECT_GT(size, 64u * 1024) << path;
    }
    // The measuring DLL really holds more than the shipped one.
    HMODULE everyPart = LoadLibraryA(FromBuildPath(VX_DLL_EVERY_PART_PATH).c_str());
    ASSERT_NE(everyPart, nullptr);
    EXPECT_NE(GetProcAddress(everyPart, "vxEveryPart"), nullptr);
    FreeLibrary(everyPart);
}
