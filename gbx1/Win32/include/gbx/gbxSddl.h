// Security descriptors written as SDDL text, owned by a scoped LocalAlloc owner.
#pragma once
#include <windows.h>
#include <sddl.h>
#include "gbxScopedHandle.h"

namespace gbx {

// True when the text was converted into a self-relative descriptor held by `descriptor`.
inline bool DescriptorFromSddl(const char* sddl, UniqueLocal& descriptor)
{
    return ConvertStringSecurityDescriptorToSecurityDescriptorA(
               sddl, SDDL_REVISION_1, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put()), nullptr) !=
           FALSE;
}

// Security attributes whose descriptor comes from SDDL text and lives as long as they do.
class SddlAttributes {
public:
    SddlAttributes(const SddlAttributes&) = delete;
    SddlAttributes& operator=(const SddlAttributes&) = delete;
    // valid() is false when the text could not be converted.
    SddlAttributes(const char* sddl, bool inheritHandle)
        : attributes_{sizeof attributes_, nullptr, inheritHandle ? TRUE : FALSE}
    {
        if (DescriptorFromSddl(sddl, descriptor_))
            attributes_.lpSecurityDescriptor = descriptor_.get();
    }

    bool valid() const noexcept { return descriptor_.valid(); }
    // The attributes, without a descriptor when the text could not be converted.
    SECURITY_ATTRIBUTES* get() noexcept { return &attributes_; }
    // The descriptor, or null.
    PSECURITY_DESCRIPTOR descriptor() const noexcept { return descriptor_.get(); }

private:
    UniqueLocal descriptor_;
    SECURITY_ATTRIBUTES attributes_;
};

} // namespace gbx
