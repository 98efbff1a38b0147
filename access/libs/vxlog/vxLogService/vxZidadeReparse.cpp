// Removing junction and symbolic-link reparse points.
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include "access/libs/vxlog/vxLogService/vxZidadeCalls.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"

namespace {

#pragma pack(push, 1)
// A reparse header without data: 4 + 2 + 2 bytes, with dataLength zero, as a removal carries no
// payload.
struct ReparseRemovalRequest {
    DWORD tag;
    WORD dataLength;
    WORD reserved;
};
#pragma pack(pop)
static_assert(sizeof(ReparseRemovalRequest) == 8, "removal request is 8 bytes");

gbx::UniqueFile OpenForReparseRemoval(const char* path)
{
    // The reparse flag opens the link itself instead of its target, and backup semantics are
    // needed to open a directory. Share mode 0 makes the open fail while another handle has the
    // link open for reading or writing.
    gbx::UniqueFile h(g_zidadeCalls.createFileForReparse(
        path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return h;
}

bool SendRemoval(HANDLE h, DWORD tag)
{
    // The tag must match the one stored on the link, or the file system refuses the removal.
    ReparseRemovalRequest request{tag, 0, 0};
    DWORD returned = 0;
    if (!g_zidadeCalls.deviceIoControl(h, kZidadeDeleteReparsePoint, &request, sizeof request,
                                       nullptr, 0, &returned, nullptr)) {
        return false;
    }
    return true;
}

} // namespace

bool RemoveReparsePointAt(const char* path, DWORD tag)
{
    gbx::UniqueFile h = OpenForReparseRemoval(path);
    return h && SendRemoval(h.get(), tag);
}

// False means either no junction or a failed removal; found tells the two apart.
bool RemoveJunctionInPath(const char* path, bool* found)
{
    char junction[MAX_PATH];
    bool any = FindJunctionInPath(path, junction);
    if (found)
        *found = any;
    return any && RemoveReparsePointAt(junction, kZidadeTagJunction);
}

bool RemoveSymbolicLink(const char* path)
{
    return IsSymbolicLink(path) && RemoveReparsePointAt(path, kZidadeTagSymlink);
}

// With wasLink true, a false result means that the delete failed.
bool DeleteIfSymbolicLink(const char* path, bool* wasLink)
{
    bool link = IsSymbolicLink(path);
    if (wasLink)
        *wasLink = link;
    if (!link)
        return false;
    if (!g_zidadeCalls.deleteFile(path)) {
        return false;
    }
    return true;
}
