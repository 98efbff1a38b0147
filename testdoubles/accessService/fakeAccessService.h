// The access service as a test plays it: a factory registered in the running object
// table under the item name the product looks for, a service whose createInstance
// answers as the test chooses, and the installer service it hands out.
#pragma once
#include <windows.h>
#include <mutex>
#include <string>
#include <vector>
#include "access/libs/vxaccess/win/vxServiceInterfaces.h"
#include "testdoubles/installerService/fakeInstallerService.h"

struct AccessServiceDouble {
    // getService's status; on success a service is handed out.
    HRESULT getService = S_OK;
    // createInstance's status. Not negative and not VX_LEGACY_PLUGIN_ANSWER: a plug-in
    // object is handed out, the installer service or, with pluginLacksInterface, an
    // object that has only IUnknown.
    HRESULT createInstance = S_OK;
    bool pluginLacksInterface = false;
    // The registered object offers no IVXAccessServiceFactory.
    bool notAFactory = false;
    FakeInstallerStatuses installer;

    // "getService", "createInstance\t<name>\t<value>", and the installer's lines.
    void Record(const std::string& line);
    std::vector<std::string> Records();
    void ClearRecords();

    std::mutex mutex;
    std::vector<std::string> records;
};

// New objects, one reference each. The double must outlive them.
IVXAccessService* NewFakeAccessService(AccessServiceDouble& behaviour);
IUnknown* NewFakeAccessServiceFactory(AccessServiceDouble& behaviour);

// Registers a factory of the double in the running object table for its lifetime.
class AccessServiceRegistration {
public:
    explicit AccessServiceRegistration(AccessServiceDouble& behaviour);
    ~AccessServiceRegistration();
    HRESULT status() const { return status_; }

private:
    DWORD cookie_ = 0;
    HRESULT status_ = E_FAIL;
};
