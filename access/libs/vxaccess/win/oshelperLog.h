// The log call of the host services: one out-of-line call per line, which tests the
// level itself and keeps the thread's last error for the caller. A file names its
// level, source file and component once, in a site:
//     const HostLogSite kFailure = {VXLOG_ERROR, __FILE__, "oshelper"};
//     HOST_LOG(kFailure, "unable to get user ID, error %d", result);
#pragma once

struct HostLogSite {
    unsigned level;
    const char* sourceFile;
    const char* component;
};

void HostLog(const HostLogSite& site, int sourceLine, const char* format, ...);

#define HOST_LOG(site, ...) HostLog((site), __LINE__, __VA_ARGS__)
