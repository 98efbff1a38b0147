// The built plug-in as NSIS sees it: a loadable DLL with our version strings.
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string DllPath()
{
    // The build passes a Unix path; Wine maps the root as drive Z:.
    std::string p = "Z:" VX_DLL_PATH;
    for (char& c : p)
        if (c == '/')
            c = '\\';
    return p;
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

} // namespace
