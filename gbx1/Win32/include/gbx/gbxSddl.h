// Security descriptors written as SDDL text, owned by a scoped LocalAlloc owner.
#pragma once
#include <windows.h>
#include <sddl.h>
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"

namespace gbx {

// Converts the text into a self-relative descriptor held by `descriptor`.
inline bool DescriptorFromSddl(const char* sddl, UniqueLocal& descriptor)
{
    return ConvertStringSecurityDescriptorToSecurityDescriptorA(
               sddl, SDDL_REVISION_1, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put()), nullptr) !=
           FALSE;
}

} // namespace gbx
