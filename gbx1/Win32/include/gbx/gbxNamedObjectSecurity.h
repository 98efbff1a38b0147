// The security attributes of the named events and mutexes that every user of the
// machine shares. Every user may open, wait on and signal or release them; only
// SYSTEM, administrators and the creating user may change their access list or owner,
// or delete them, so that no user can take a stop event or an instance mutex away
// from the others.
#pragma once
#include <windows.h>
#include "gbxScopedHandle.h"

namespace gbx {

enum class NamedObjectKind { Event, Mutex };

class NamedObjectSecurity {
public:
    enum class Result { Ok, DescriptorFailed, AccessListFailed };

    // Builds the descriptor for a new object of the kind: Ok, or the step that failed. The
    // attributes stay valid as long as this object.
    Result build(NamedObjectKind kind);
    // The attributes to create the object with (meaningful after build() gave Ok).
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    SECURITY_DESCRIPTOR descriptor_ = {};
    UniqueLocal accessListOwner_;   // the converted descriptor that holds the access list
    SECURITY_ATTRIBUTES attributes_ = {};
};

// True and the SDDL text of the access list for the creating user's SID string; false when
// it does not fit.
bool NamedObjectAccessList(NamedObjectKind kind, const char* creatorSid, char* text, size_t capacity);

} // namespace gbx
