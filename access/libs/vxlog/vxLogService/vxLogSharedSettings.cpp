// Mapping and locking of the shared settings block, and the operations that read and
// change it. The block is writable by other users' processes: what is read from it is
// not trusted (texts are read within their fields).
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "gbx1/Win32/include/gbx/gbxSddl.h"
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogSettingsCalls.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include <aclapi.h>
#include <sddl.h>
#include <cstring>

namespace {

constexpr size_t kPathField = gbx::kPathUnits;

} // namespace

// Returns the mapping handle and, in *view, the mapped block; the caller owns both. On failure it
// returns null and *view stays null. Service mode accepts nothing less than full access, while
// another process settles for a read-only view and learns of it from *writable.
HANDLE MapSettingsBlock(bool serviceMode, const char* name, DWORD size, VXLogSettings** view, bool* writable,
                        bool* created)
{
    *view = nullptr;
    *writable = false;
    *created = false;

    bool exists = false;
    {
        // The probe only picks the branch. Another process may create the block right after it, so
        // *created is decided by the creating call itself.
        gbx::UniqueHandle probe(OpenFileMappingA(FILE_MAP_READ, FALSE, name));
        exists = probe.valid();
    }

    gbx::SddlAttributes attributes(serviceMode ? VXLOG_BLOCK_SDDL_SERVICE : VXLOG_BLOCK_SDDL_SHARED, false);
    if (!attributes.valid())
        return nullptr;

    gbx::UniqueHandle mapping;
    bool mapWritable = false;
    if (serviceMode) {
        if (exists) {
            BOOL present = FALSE, defaulted = FALSE;
            PACL dacl = nullptr;
            // The presence check matters: a null list passed on as the new DACL would give
            // everyone full access.
            if (!GetSecurityDescriptorDacl(attributes.descriptor(), &present, &dacl, &defaulted) || !present)
                return nullptr;
            // An object that exists keeps the access list of whoever created it, so the service
            // puts its own list on the block before it opens it.
            if (g_logSettingsCalls.setNamedSecurityInfo(const_cast<char*>(name), SE_KERNEL_OBJECT,
                                                        DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                                        nullptr) != ERROR_SUCCESS)
                return nullptr;
            mapping.reset(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name));
            if (!mapping)
                return nullptr;
        } else {
            // The call also succeeds when the name already exists and then returns the existing
            // object; only the last error tells the two apart, so it must be read before any other
            // call.
            mapping.reset(CreateFileMappingA(INVALID_HANDLE_VALUE, attributes.get(), PAGE_READWRITE, 0, size, name));
            if (!mapping)
                return nullptr;
            *created = GetLastError() != ERROR_ALREADY_EXISTS;
        }
        mapWritable = true;
    } else {
        if (exists) {
            mapping.reset(OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name));
            mapWritable = mapping.valid();
            if (!mapping)
                mapping.reset(OpenFileMappingA(FILE_MAP_READ, FALSE, name));
            if (!mapping)
                return nullptr;
        } else {
            mapping.reset(CreateFileMappingA(INVALID_HANDLE_VALUE, attributes.get(), PAGE_READWRITE, 0, size, name));
            if (!mapping)
                return nullptr;
            *created = GetLastError() != ERROR_ALREADY_EXISTS;
            mapWritable = true;
        }
    }

    // The view may not ask for more than the handle was opened with. For a view,
    // FILE_MAP_ALL_ACCESS amounts to read and write, so the read and write handle opened above is
    // enough.
    void* v = MapViewOfFile(mapping.get(), mapWritable ? FILE_MAP_ALL_ACCESS : FILE_MAP_READ, 0, 0, size);
    if (!v)
        return nullptr;
    *view = static_cast<VXLogSettings*>(v);
    *writable = mapWritable;
    return mapping.release();
}

HANDLE CreateSettingsMutex(const char* name)
{
    gbx::SddlAttributes attributes(VXLOG_MUTEX_SDDL, true);
    if (!attributes.valid())
        return nullptr;
    // The mutex is created unowned. If it exists, it is opened with just these rights;
    // CreateMutexA would ask for full access and fail where the access list grants less.
    return CreateMutexExA(attributes.get(), name, 0, kSettingsMutexAccess);
}

bool WaitForSettingsMutex(HANDLE mutex)
{
    if (!mutex)
        return false;
    // After a timeout the next callers use the contested wait, so one stuck holder does not cost
    // each log call the normal wait. The first wait that ends otherwise restores it.
    DWORD wait = WaitForSingleObject(mutex, g_log.settingsMutexContested ? kSettingsMutexContestedWaitMs
                                                                         : kSettingsMutexWaitMs);
    // Threads may race on the flag: it only shortens the next waits.
    g_log.settingsMutexContested = wait == WAIT_TIMEOUT;
    // An abandoned mutex, whose owner ended without releasing it, now belongs to this thread.
    // Treating that as a failure would leave it held, as the caller would not release it.
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

bool LockSettings()
{
    HANDLE mutex = g_log.settingsMutex.get();
    if (!WaitForSettingsMutex(mutex))
        return false;
    // The service may have stopped while this thread waited, so the flag is read again under the
    // mutex. A caller that gets false does not call UnlockSettings, hence the release here.
    if (!InterlockedCompareExchange(&g_log.started, 0, 0)) {
        ReleaseMutex(mutex);
        return false;
    }
    return true;
}

void UnlockSettings()
{
    // Taken out before the release: once released, another thread may keep a handle.
    gbx::UniqueFile closed(g_log.closedAfterUnlock.release());
    // The file taken out above is closed when this function returns, after the release, so other
    // processes do not wait while the space of a deleted backup is freed.
    if (g_log.settingsMutex)
        ReleaseMutex(g_log.settingsMutex.get());
}

// Call it with the mutex held: the slot is shared by the process's threads, and UnlockSettings
// empties it before letting go.
void CloseAfterUnlock(gbx::UniqueFile file)
{
    g_log.closedAfterUnlock = static_cast<gbx::UniqueFile&&>(file);
}

namespace {

// The global block, mapped for reading and writing when this process may, else for
// reading. Only in a process that uses session-local names.
bool MapGlobalBlock(gbx::UniqueHandle& mapping, gbx::UniqueView& view, bool* writable)
{
    // For the callers false is not an error: the setters skip the second block, and the path query
    // lists the own path alone.
    if (g_log.globalNames)
        return false;
    *writable = true;
    mapping.reset(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, VXLOG_SETTINGS_BLOCK_GLOBAL));
    if (!mapping) {
        *writable = false;
        mapping.reset(OpenFileMappingA(FILE_MAP_READ, FALSE, VXLOG_SETTINGS_BLOCK_GLOBAL));
        if (!mapping)
            return false;
    }
    view.reset(MapViewOfFile(mapping.get(), *writable ? FILE_MAP_ALL_ACCESS : FILE_MAP_READ, 0, 0,
                             kVXLogSettingsSize));
    return view.valid();
}

} // namespace

VXLogSettings* OpenGlobalSettingsView()
{
    if (VXLogSettings* kept = g_log.globalView)
        return kept;
    gbx::UniqueHandle mapping;
    gbx::UniqueView view;
    bool writable = false;
    if (!MapGlobalBlock(mapping, view, &writable))
        return nullptr;
    // The path query reads the kept view without the mutex: it is published once and
    // released only at stop, so another thread never loses the view it is reading.
    void* published = InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&g_log.globalView),
                                                        view.get(), nullptr);
    // Two threads may both have mapped the block. The one that comes second drops its own view and
    // mapping through the scoped owners and uses the published view.
    if (published)
        return static_cast<VXLogSettings*>(published);
    g_log.globalViewMapping = static_cast<gbx::UniqueHandle&&>(mapping);
    g_log.globalViewWritable = writable;
    g_log.globalViewOwner = static_cast<gbx::UniqueView&&>(view);
    return static_cast<VXLogSettings*>(g_log.globalViewOwner.get());
}

void ReleaseGlobalView()
{
    // The pointer is cleared before the view is unmapped, so that a later call cannot pick up an
    // address that is about to vanish.
    g_log.globalView = nullptr;
    g_log.globalViewOwner.reset();
    g_log.globalViewMapping.reset();
    g_log.globalViewWritable = false;
}

bool VXLogGetLevel(DWORD* level)
{
    if (!level || !InterlockedCompareExchange(&g_log.started, 0, 0) || !g_log.block)
        return false;
    if (!LockSettings())
        return false;
    // The block was checked before the wait just to avoid a needless lock; this check under the
    // mutex is the one that counts.
    bool ok = g_log.block != nullptr;
    if (ok)
        InterlockedExchange(reinterpret_cast<volatile LONG*>(level), g_log.block->level);
    UnlockSettings();
    return ok;
}

bool VXLogSetLevel(bool writeRegistry, bool apply, DWORD level)
{
    if (!InterlockedCompareExchange(&g_log.started, 0, 0) || !LockSettings())
        return false;
    bool result = true;
    // The result reports the registry write alone. A block that this process may not change is
    // passed over without turning the result false.
    if (writeRegistry)
        result = VXLogWriteLevelToRegistry(level, !g_log.serviceMode && !g_log.writable);
    if (apply && g_log.block) {
        // A private block is this process's own, so it is always changed.
        if (g_log.writable || g_log.blockIsPrivate) {
            InterlockedExchange(&g_log.block->level, static_cast<LONG>(level));
            InterlockedIncrement(&g_log.block->levelChangeCount);
        }
        // A view of its own, not the kept one: the path query may be reading that.
        gbx::UniqueHandle mapping;
        gbx::UniqueView view;
        bool globalWritable = false;
        // A block mapped for reading only is skipped, since a write through such a view would
        // raise an access violation.
        if (MapGlobalBlock(mapping, view, &globalWritable) && globalWritable) {
            auto* global = static_cast<VXLogSettings*>(view.get());
            InterlockedIncrement(&global->levelChangeCount);
            InterlockedExchange(&global->level, static_cast<LONG>(level));
        }
    }
    // This process's own threshold follows the level even when apply is false or no block could be
    // changed.
    InterlockedExchange(&g_log.cachedThreshold, static_cast<LONG>(level));
    UnlockSettings();
    return result;
}

bool VXLogSetLogSize(bool writeRegistry, bool apply, DWORD sizeInMB)
{
    if (!InterlockedCompareExchange(&g_log.started, 0, 0) || !LockSettings())
        return false;
    bool result = true;
    if (writeRegistry)
        result = VXLogWriteLogSizeToRegistry(sizeInMB, !g_log.serviceMode && !g_log.writable);
    if (apply && g_log.block) {
        // Above 4095 MB the limit in bytes would wrap to a small number.
        DWORD bytes = (sizeInMB > 4095 ? 4095 : sizeInMB) * 1048576u;
        // 25 MB is stored as 26214400. A size of 0 is stored as 0, which SettingsBlockSizeLimit
        // reads as the default of 50 MB.
        if (g_log.writable || g_log.blockIsPrivate)
            InterlockedExchange(&g_log.block->sizeLimit, static_cast<LONG>(bytes));
        gbx::UniqueHandle mapping;
        gbx::UniqueView view;
        bool globalWritable = false;
        if (MapGlobalBlock(mapping, view, &globalWritable) && globalWritable)
            InterlockedExchange(&static_cast<VXLogSettings*>(view.get())->sizeLimit, static_cast<LONG>(bytes));
    }
    UnlockSettings();
    return result;
}

bool VXLogGetLogPath(char* destination, size_t capacity)
{
    VXLogSettings* block = g_log.block;
    if (!destination || !block)
        return false;
    char path[kPathField];
    // The path goes through a local copy, so the length checked belongs to the bytes handed out
    // even if another process changes the block meanwhile, and a destination that is too small
    // stays untouched.
    size_t n = SettingsBlockLogPath(block, sizeof *block, path, sizeof path);
    if (n >= capacity)
        return false;
    memcpy(destination, path, n + 1);
    return true;
}

// Writes the own path, a comma and the global path. *totalLength counts the characters without the
// terminator, also when they do not fit: paths of 20 and 30 give 51, and the destination needs 52.
// A null destination thus measures the length, with false as the result.
bool VXLogGetLogPaths(char* destination, size_t capacity, size_t* totalLength)
{
    if (!totalLength || !InterlockedCompareExchange(&g_log.started, 0, 0))
        return false;
    *totalLength = 0;
    bool result = true;
    size_t written = 0;
    bool firstCopied = true;
    if (VXLogSettings* block = g_log.block) {
        char path[kPathField];
        size_t n = SettingsBlockLogPath(block, sizeof *block, path, sizeof path);
        if (destination && n < capacity) {
            memcpy(destination, path, n + 1);
            written = n;
        } else {
            result = false;
            firstCopied = false;
        }
        *totalLength += n;
    }
    VXLogSettings* global = OpenGlobalSettingsView();
    if (!global)
        return result;
    char path[kPathField];
    size_t n = SettingsBlockLogPath(global, sizeof *global, path, sizeof path);
    size_t remaining = capacity - written;
    // The test for at least 1 keeps remaining - 1 from wrapping when the capacity is 0. If the
    // second path does not fit, the first one stays in the destination, terminated.
    if (firstCopied && destination && remaining >= 1 && n < remaining - 1) {
        destination[written] = ',';
        memcpy(destination + written + 1, path, n + 1);
    } else {
        result = false;
    }
    *totalLength += n + 1;
    return result;
}

bool VXLogSetDefaultLogPath(const char* path)
{
    if (!path)
        return false;
    // A path of 259 characters is the longest taken; a longer one is refused, not cut, because a
    // shortened path would name another file.
    size_t n = strnlen(path, kPathField);
    if (n >= kPathField)
        return false;
    memcpy(g_log.defaultPrivilegedLogPath, path, n + 1);
    return true;
}
