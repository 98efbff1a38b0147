// The hidden link marker in the log folder, and the folder check that places it.
#include "access/libs/vxlog/vxLogService/vxZidadeFileOps.h"
#include "access/libs/vxlog/vxLogService/vxLogPathText.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxSddl.h"
#include <sddl.h>
#include <cstdio>
#include <cstring>

namespace {

// The marker that was last created or adopted: the only state of these operations.
struct ZidadeMarkerState {
    char markerPath[MAX_PATH];
};
// Static storage starts zeroed, so an empty path means that no marker is remembered.
ZidadeMarkerState g_zidadeMarker;

void ForgetMarkerIfGone()
{
    char* remembered = g_zidadeMarker.markerPath;
    if (!remembered[0] || !IsRegularFile(remembered))
        return;
    // A file that vanished between the check and the delete counts as deleted. After another
    // failure, such as a sharing violation, the path is kept so that a later call can try again.
    if (DeleteFileA(remembered) || GetLastError() == ERROR_FILE_NOT_FOUND)
        ZeroMemory(remembered, sizeof g_zidadeMarker.markerPath);
}

} // namespace

const char* RememberedLinkMarker() { return g_zidadeMarker.markerPath; }

bool CreateLinkMarker(const char* folder)
{
    // Administrators, the system and the marker's creator only.
    gbx::SddlAttributes restricted("D:(A;OI;GA;;;BA)(A;OI;GA;;;SY)(A;OI;GA;;;CO)", false);

    char marker[MAX_PATH];
    // snprintf returns the length without the terminator, so with 260 bytes a result of 259 still
    // fits and 260 means the path was cut.
    int n = snprintf(marker, sizeof marker, "%s\\%s", folder ? folder : "", VXLOG_LINK_MARKER_NAME);
    if (!folder || n < 0 || n >= static_cast<int>(sizeof marker))
        return false;

    if (IsRegularFile(marker)) {
        CopyPathText(g_zidadeMarker.markerPath, sizeof g_zidadeMarker.markerPath, marker);
        return true;
    }
    // Just one path is remembered, so the previous marker has to be deleted before the new path
    // overwrites it.
    ForgetMarkerIfGone();
    // The handle closes on return, but the file stays.
    gbx::UniqueFile created(CreateFileA(marker, GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        restricted.valid() ? restricted.get() : nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!created) {
        return false;
    }
    CopyPathText(g_zidadeMarker.markerPath, sizeof g_zidadeMarker.markerPath, marker);
    return true;
}

void RemoveLinkMarker()
{
    if (g_log.serviceMode)
        ForgetMarkerIfGone();
}

// Links go before the marker is placed, since a marker created first would land in the link's
// target. Outside service mode the links are still removed, but no marker is made.
bool ZarevuLogFolder(const char* folder)
{
    char junction[MAX_PATH];
    if (FindJunctionInPath(folder, junction)) {
        // One junction per call: the deepest.
        if (!RemoveReparsePointAt(junction, kZidadeTagJunction))
            return false;
    } else if (IsSymbolicLink(folder)) {
        RemoveReparsePointAt(folder, kZidadeTagSymlink);
    }
    if (!g_log.serviceMode)
        return true;
    return CreateLinkMarker(folder);
}

// Cuts a local copy, so the caller's path stays unchanged; a path without a separator gives false.
bool ZarevuParentFolder(const char* path)
{
    char folder[MAX_PATH];
    CopyPathText(folder, sizeof folder, path);
    char* cut = FindLastSeparator(folder, '\\');
    if (!cut)
        return false;
    *cut = 0;
    return ZarevuLogFolder(folder);
}
