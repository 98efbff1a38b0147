/*
 * Builds the security attributes for named events and mutexes shared between users. build() writes
 * the creating user's SID into SDDL text, converts that text and attaches the resulting access
 * list to its own descriptor. The list stays inside the converted descriptor, so that must live as
 * long as the attributes.
 */
#include "gbx1/Win32/include/gbx/gbxNamedObjectSecurity.h"
#include "gbx1/Win32/include/gbx/gbxNamedObjectCalls.h"
#include "gbx1/Win32/include/gbx/gbxSddl.h"
#include <sddl.h>
#include <stdio.h>

namespace gbx {

namespace {

// The user the object is created for: the impersonated user when the thread
// impersonates, else the process's user.
bool CreatorSid(UniqueLocal& sidText)
{
    UniqueHandle token;
    // Fails on a thread that does not impersonate, which leads on to the process token.
    if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, token.put()) &&
        !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return false;
    // The SID lies behind TOKEN_USER in the same buffer, hence room for the longest one.
    union {
        TOKEN_USER user;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } info;
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenUser, &info, sizeof info, &size))
        return false;
    return ::ConvertSidToStringSidA(info.user.User.Sid, reinterpret_cast<char**>(sidText.put())) != FALSE;
}

} // namespace

// SYSTEM, administrators and the creator: all access. Everyone: synchronise, read the
// descriptor, query and change the state (signal an event, release a mutex).
bool NamedObjectAccessList(NamedObjectKind kind, const char* creatorSid, char* text, size_t capacity)
{
    const char* all = kind == NamedObjectKind::Event ? "0x1f0003" : "0x1f0001";
    // Lacks 0xd0000 of the full mask: deleting, and changing the access list or owner.
    const char* everyone = kind == NamedObjectKind::Event ? "0x120003" : "0x120001";
    int n = snprintf(text, capacity, "D:(A;;%s;;;SY)(A;;%s;;;BA)(A;;%s;;;%s)(A;;%s;;;WD)", all, all, all,
                     creatorSid, everyone);
    return n > 0 && static_cast<size_t>(n) < capacity;
}

NamedObjectSecurity::Result NamedObjectSecurity::build(NamedObjectKind kind)
{
    if (!g_namedObjectCalls.initializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION))
        return Result::DescriptorFailed;

    UniqueLocal sid;
    char sddl[320];
    PACL accessList = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    // Without the check of present, a descriptor lacking a list would leave accessList null, and
    // setting a null list grants everyone full access.
    if (!CreatorSid(sid) || !NamedObjectAccessList(kind, static_cast<const char*>(sid.get()), sddl, sizeof sddl) ||
        !DescriptorFromSddl(sddl, accessListOwner_) ||
        !::GetSecurityDescriptorDacl(accessListOwner_.get(), &present, &accessList, &defaulted) || !present ||
        !g_namedObjectCalls.setSecurityDescriptorDacl(&descriptor_, TRUE, accessList, FALSE))
        return Result::AccessListFailed;

    attributes_.nLength = sizeof attributes_;
    // Points into this object, so moving it after build() would leave the pointer behind.
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    return Result::Ok;
}

} // namespace gbx
