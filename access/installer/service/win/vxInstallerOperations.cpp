// The package operations of InstallerServiceClient: one installer-service slot each,
// the service's status turned into the program's small result.
#include "access/installer/service/win/vxInstallerClient.h"
#include "gbx1/Win32/include/gbx/gbxTextConversion.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"

namespace {

constexpr size_t kMaxProductName = 207;

// Not negative: 0. Negative: the low 16 bits (setup scripts test for 1603 and the like),
// or the whole status when they are 0, so that a failure never reads as success.
int OperationResult(HRESULT status, const char* failureFormat)
{
    if (status >= 0)
        return 0;
    VXLogWrite(VXLOG_ERROR, __FILE__, __LINE__, "InstallerClient", 0, failureFormat, status);
    const int code = static_cast<int>(static_cast<DWORD>(status) & 0xFFFF);
    return code != 0 ? code : static_cast<int>(status);
}

} // namespace

// Without an instance the operation fails as a service would that cannot be reached.
#define SERVICE_CALL(call) (service_ ? service_->call : E_POINTER)

int InstallerServiceClient::Install(const wchar_t* packagePath, int value)
{
    return OperationResult(SERVICE_CALL(install(packagePath, L"", L"", value)), "install returned error %#x");
}

int InstallerServiceClient::Install(const char* packagePath, int value)
{
    gbx::WideText path = gbx::Utf8ToWide(packagePath);
    return Install(path.c_str(), value);
}

int InstallerServiceClient::Advertise(const wchar_t* packagePath)
{
    return OperationResult(SERVICE_CALL(advertise(packagePath)), "advertise returned error %#x");
}

int InstallerServiceClient::Advertise(const char* packagePath)
{
    gbx::WideText path = gbx::Utf8ToWide(packagePath);
    return Advertise(path.c_str());
}

int InstallerServiceClient::Unadvertise(const wchar_t* packagePath)
{
    return OperationResult(SERVICE_CALL(unadvertise(packagePath)), "unadvertise returned error %#x");
}

int InstallerServiceClient::Unadvertise(const char* packagePath)
{
    gbx::WideText path = gbx::Utf8ToWide(packagePath);
    return Unadvertise(path.c_str());
}

int InstallerServiceClient::Uninstall(const wchar_t* productName, int value)
{
    wchar_t name[kMaxProductName + 1] = {};
    for (size_t i = 0; productName && i < kMaxProductName && productName[i]; ++i)
        name[i] = productName[i];
    return OperationResult(SERVICE_CALL(uninstall(name, L"", L"", value)), "uninstall returned error %#x");
}

int InstallerServiceClient::Uninstall(const char* productName, int value)
{
    gbx::WideText name = gbx::Utf8ToWide(productName);
    return Uninstall(name.c_str(), value);
}

int InstallerServiceClient::Exec(const wchar_t* first, const wchar_t* second, int value)
{
    return OperationResult(SERVICE_CALL(exec(first, second, L"", L"", value)), "exec returned error %#x");
}

int InstallerServiceClient::Exec(const char* first, const char* second, int value)
{
    gbx::WideText wideFirst = gbx::Utf8ToWide(first);
    gbx::WideText wideSecond = gbx::Utf8ToWide(second);
    return Exec(wideFirst.c_str(), wideSecond.c_str(), value);
}
