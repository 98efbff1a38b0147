// A hosting executable that offers the access service through its own exports and runs
// the product's client code inside itself. Usage:
//   accessHost export        GetVXAccessService answers a service; a second access
//                            service is registered in the running object table
//   accessHost export-null   GetVXAccessService answers null; the table has the service
//   accessHost workqueue     calls the three work-queue wrappers
// It prints "key=value" lines: results, "call=" for each export call, "rot=" for each
// call that reached the registered service, "service=" for the exported one, and
// "log=" for each log line (the part after " - ").
#include "testdoubles/accessService/accessHostState.h"
#include "access/installer/service/win/vxInstallerClient.h"
#include "access/libs/vxaccess/win/accessServiceApi.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include <cstdarg>
#include <cstring>

static int PrintLogLine(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    // The log calls us with "%s\n" and the line.
    const char* line = va_arg(ap, const char*);
    va_end(ap);
    const char* body = strstr(line, " - ");
    std::string text = body ? body + 3 : line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    printf("log=%s\n", text.c_str());
    return 0;
}

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    VXLogInit();
    VXLogSetLevel(false, true, 4);
    VXLogSetOutputCallback(PrintLogLine);

    AccessServiceDouble exported;
    AccessServiceDouble registered;
    {
        AccessServiceRegistration registration(registered);
        if (mode == "export" || mode == "export-null") {
            if (mode == "export")
                g_host.exportedService = NewFakeAccessService(exported);
            InstallerServiceClient client;
            printf("create=%d\n", client.CreateServiceInstance(GetModuleHandleW(nullptr)));
            printf("install=%d\n", client.Install(L"C:\\host.msi", -1));
            client.ReleaseInstance();
            if (g_host.exportedService)
                g_host.exportedService->Release();
        } else if (mode == "workqueue") {
            void* last = nullptr;
            g_host.expectedLast = &last;
            g_host.workQueueStatus = static_cast<HRESULT>(0x80070057);
            printf("ServiceCreateWorkQueue=%#lx\n", static_cast<unsigned long>(ServiceCreateWorkQueue(7, &last)));
            g_host.workQueueStatus = 3;
            printf("ServiceCreateNoLogWorkQueue=%#lx\n", static_cast<unsigned long>(ServiceCreateNoLogWorkQueue(8, &last)));
            g_host.workQueueStatus = S_OK;
            printf("ServiceCreateBoundedWorkQueue=%#lx\n",
                   static_cast<unsigned long>(ServiceCreateBoundedWorkQueue(9, 10, &last)));
            printf("last=%#lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(last)));
        } else {
            printf("unknown mode\n");
            return 2;
        }
    }
    for (const std::string& c : g_host.calls)
        printf("call=%s\n", c.c_str());
    for (const std::string& r : registered.Records())
        printf("rot=%s\n", r.c_str());
    for (const std::string& r : exported.Records())
        printf("service=%s\n", r.c_str());
    VXLogSetOutputCallback(nullptr);
    VXLogUninit();
    CoUninitialize();
    fflush(stdout);
    return 0;
}
