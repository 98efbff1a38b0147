// The low-integrity label of the log folder, so that low-integrity processes can log.
// Advapi32 is loaded at run time, from the system folder only.
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxSystemLibrary.h"
#include <aclapi.h>
#include <sddl.h>
#include <cstdio>
#include <cstring>

void LabelFolderOf(const char* path, char folder[MAX_PATH])
{
    CopyPathText(folder, MAX_PATH, path);
    if (char* cut = strrchr(folder, '\\'))
        *cut = 0;
}

bool ApplyLowIntegrityLabel(const char* path)
{
    if (!path)
        return false;
    char folder[MAX_PATH];
    LabelFolderOf(path, folder);

    gbx::UniqueLibrary advapi(gbx::LoadSystemLibrary("Advapi32.dll"));
    if (!advapi)
        return false;
    auto convert = GBX_GET_FUNCTION(advapi.get(), ConvertStringSecurityDescriptorToSecurityDescriptorA);
    if (!convert)
        return false;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!convert("S:(ML;;NW;;;LW)", 1, &sd, nullptr))
        return false;
    gbx::UniqueLocal descriptor(sd);
    BOOL present = FALSE, defaulted = FALSE;
    PACL sacl = nullptr;
    if (!GetSecurityDescriptorSacl(sd, &present, &sacl, &defaulted) || !present || !sacl)
        return false;
    auto setNamed = GBX_GET_FUNCTION(advapi.get(), SetNamedSecurityInfoA);
    if (!setNamed)
        return false;
    return setNamed(folder, SE_FILE_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                    sacl) == ERROR_SUCCESS;
}
