/*
 * Joins the product's path rules into two answers, the second asking the first only for a nonempty
 * path in the product's folders.
 */
#include "fuzz/support/ownPaths.h"
#include "access/libs/vxlog/vxLogService/vxLogPathRules.h"
#include <cstring>

bool ProductIsOwnLogPath(const char* path, const OwnLogPaths& own)
{
    if (!path || !path[0])
        return false;
    if (!strcmp(path, "NonPrivShareLog.log"))
        return true;
    if (!IsLocalDrivePath(path))
        return false;
    char fields[8][260] = {};
    int count = 0;
    // Texts of 260 characters or more are left out, since a field needs room for the terminator.
    for (const std::string& p : own.gathered)
        if (count < 8 && p.size() < 260)
            memcpy(fields[count++], p.c_str(), p.size() + 1);
    return IsAmongLogPaths(path, fields, count) || IsLogPathOrItsFallback(path, own.defaultPath.c_str());
}

bool ProductUsesLogPath(const char* path, const OwnLogPaths& own)
{
    return path[0] && PathInProductFolder(path) && ProductIsOwnLogPath(path, own);
}
