// Identifiers that this library shares with the product's services, their IPC
// library and the development peers. They are fixed: changing one breaks every peer
// built with the old value.
#pragma once
#include <windows.h>

#ifndef VX_DEFINE_GUID
#define VX_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    static constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#endif

// COM interfaces and classes.
// {9383E8DC-D966-4A51-83B0-30AA62A29288}
VX_DEFINE_GUID(IID_IInstallerService, 0x9383E8DC, 0xD966, 0x4A51, 0x83, 0xB0, 0x30, 0xAA, 0x62, 0xA2, 0x92, 0x88);
// {C964FB07-08BA-40B6-8767-8753448BE04E}
VX_DEFINE_GUID(CLSID_CompatibilityIpcFactory, 0xC964FB07, 0x08BA, 0x40B6, 0x87, 0x67, 0x87, 0x53, 0x44, 0x8B, 0xE0, 0x4E);
// {A889D7A6-7257-417D-A99F-D26049A89E37}
VX_DEFINE_GUID(IID_ICompatibilityIpcFactory, 0xA889D7A6, 0x7257, 0x417D, 0xA9, 0x9F, 0xD2, 0x60, 0x49, 0xA8, 0x9E, 0x37);
// {2686F57D-B010-4019-BC73-FBEB77B49860}
VX_DEFINE_GUID(IID_IVXAccessService, 0x2686F57D, 0xB010, 0x4019, 0xBC, 0x73, 0xFB, 0xEB, 0x77, 0xB4, 0x98, 0x60);
// {7C0B27BB-6366-46F5-A761-D735414F9615}
VX_DEFINE_GUID(IID_IVXAccessServiceFactory, 0x7C0B27BB, 0x6366, 0x46F5, 0xA7, 0x61, 0xD7, 0x35, 0x41, 0x4F, 0x96, 0x15);
// {3338649A-C378-42BF-A9D5-822BE3B8F044}
VX_DEFINE_GUID(IID_IServiceWorkQueue, 0x3338649A, 0xC378, 0x42BF, 0xA9, 0xD5, 0x82, 0x2B, 0xE3, 0xB8, 0xF0, 0x44);

// Name under which the access service registers its factory in the running object
// table, and the delimiter of the item moniker built from it.
#define VX_ACCESS_SERVICE_FACTORY_ITEM L"VorlaZarevu.AccessServiceFactory.1"
#define VX_ITEM_MONIKER_DELIMITER L"!"

// Event-tracing providers of the product's four drivers.
// {208C1561-0455-4F58-88D3-2C5BD10C07FC}
VX_DEFINE_GUID(ZolkVATraceGuid, 0x208C1561, 0x0455, 0x4F58, 0x88, 0xD3, 0x2C, 0x5B, 0xD1, 0x0C, 0x07, 0xFC);
// {F8B96CC6-2CFE-46D7-8C66-F6E5490FFE65}
VX_DEFINE_GUID(ZolkVAMgrTraceGuid, 0xF8B96CC6, 0x2CFE, 0x46D7, 0x8C, 0x66, 0xF6, 0xE5, 0x49, 0x0F, 0xFE, 0x65);
// {679789A2-4CDF-4A2A-A043-93E3F782BD8D}
VX_DEFINE_GUID(RavlenTraceGuid, 0x679789A2, 0x4CDF, 0x4A2A, 0xA0, 0x43, 0x93, 0xE3, 0xF7, 0x82, 0xBD, 0x8D);
// {CF5DC056-C433-468C-B6AC-96364300B579}
VX_DEFINE_GUID(VorlaSAMTraceGuid, 0xCF5DC056, 0xC433, 0x468C, 0xB6, 0xAC, 0x96, 0x36, 0x43, 0x00, 0xB5, 0x79);

// The same providers as logman expects them: registry form, upper case, in braces.
#define ZolkVATraceGuid_TEXT "{208C1561-0455-4F58-88D3-2C5BD10C07FC}"
#define ZolkVAMgrTraceGuid_TEXT "{F8B96CC6-2CFE-46D7-8C66-F6E5490FFE65}"
#define RavlenTraceGuid_TEXT "{679789A2-4CDF-4A2A-A043-93E3F782BD8D}"
#define VorlaSAMTraceGuid_TEXT "{CF5DC056-C433-468C-B6AC-96364300B579}"
