// Starting and stopping the log: the settings mutex, the shared settings block (with
// its first set-up from the registry), the shared log buffer, and the crash objects.
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/gbxSddl.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogCrashState.h"
#include "access/libs/vxlog/vxLogService/vxLogFormatting.h"
#include "access/libs/vxlog/vxLogService/vxLogOwnPaths.h"
#include "access/libs/vxlog/vxLogService/vxLogSettingsMonitor.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxLogHook.h"
#include <sddl.h>
#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD kMB = 1048576u;

bool IsOpen(HANDLE file)
{
    return file != nullptr && file != INVALID_HANDLE_VALUE;
}

// A path field of the block, read within its field even when another process left it
// without a terminator.
void CopyPathField(char (&destination)[gbx::kPathUnits], const char* field)
{
    VXLogCopyBounded(destination, sizeof destination, field, gbx::kPathUnits - 1);
}

void StorePathField(char* field, const char* path)
{
    VXLogCopyBounded(field, gbx::kPathUnits, path, gbx::kPathUnits - 1);
}

// Unmaps and closes the settings block (or frees a private one) and detaches the
// shared log buffer. A restart keeps the block it replaces: other threads go on logging
// through it, and their level test reads the block without the mutex.
void ReleaseBlockObjects()
{
    // Storage may also have attached by itself: detaching is a no-op without a buffer.
    DetachLogBuffer();
    g_log.block = nullptr;
    const bool restarting = InterlockedCompareExchange(&g_log.restarting, 0, 0) != 0;
    constexpr unsigned kSlots = sizeof g_log.retiredViews / sizeof g_log.retiredViews[0];
    if (restarting && (g_log.blockView || g_log.privateBlock)) {
        const unsigned slot = g_log.retiredCount++ % kSlots;
        g_log.retiredViews[slot] = static_cast<gbx::UniqueView&&>(g_log.blockView);
        g_log.retiredPrivateBlocks[slot] = static_cast<gbx::UniqueHeapBlock&&>(g_log.privateBlock);
    } else if (!restarting) {
        for (unsigned i = 0; i < kSlots; ++i) {
            g_log.retiredViews[i].reset();
            g_log.retiredPrivateBlocks[i].reset();
        }
    }
    g_log.privateBlock.reset();
    g_log.blockView.reset();
    g_log.blockIsPrivate = false;
    g_log.blockMapping.reset();
}

void CreateCrashMutex()
{
    g_logCrash.mutex.reset();
    g_logCrash.mutex.reset(CreateMutexA(nullptr, FALSE, nullptr));
    memset(g_logCrash.callbacks, 0, sizeof g_logCrash.callbacks);
}

void CreateCrashEvent()
{
    g_logCrash.event.reset();
    g_logCrash.event.reset(CreateEventA(nullptr, FALSE, TRUE, nullptr));
}

void FillUserName()
{
    char name[gbx::kPathUnits] = {};
    DWORD size = sizeof name;
    if (!GetUserNameA(name, &size))
        name[0] = '\0';
    name[sizeof name - 1] = '\0';
    memcpy(g_log.userName, name, sizeof name);
    VXLogBlanksToUnderscores(g_log.userName);
}

// Image name, process id and crash-dump name, at every start.
void FillProcessIdentity()
{
    VXLogFillImageName();
    g_log.processId = GetCurrentProcessId();
    VXLogFillCrashDumpPath();
}

void InitialiseFreshBlock(VXLogSettings* block)
{
    memset(static_cast<void*>(block), 0, sizeof *block);
    block->size = kVXLogSettingsSize;
    block->magic = static_cast<LONG>(kVXLogSettingsMagic);
    block->fileState = VXLOG_FILE_NEVER_SET_UP;
    block->creatorProcessId = GetCurrentProcessId();
    StorePathField(block->creatorImagePath, VXLogExecutablePath());
    block->level = InterlockedCompareExchange(&g_log.restarting, 0, 0) ? g_log.thresholdBeforeRestart
                                                                       : g_log.cachedThreshold;
    block->sizeLimit = static_cast<LONG>(kVXLogDefaultSizeMB * kMB);
    StorePathField(block->logFilePath, g_log.defaultPrivilegedLogPath);
}

// Opens the log file at path, or else the fallback file; records the outcome in a
// writable block. False when neither opens; *opened names the file that did.
bool OpenLogFileOrFallback(VXLogSettings* block, const char* path, HANDLE* file, const char** opened = nullptr)
{
    if (opened)
        *opened = path;
    *file = OpenLogFile(path);
    if (IsOpen(*file)) {
        if (g_log.writable) {
            if (block->logFilePath != path)
                StorePathField(block->logFilePath, path);
            block->mode = VXLOG_MODE_CONFIGURED_FILE;
        }
    } else {
        // Storage writes only inside the product's folders, and the fallback is a bare
        // name in the current folder: a start on it would drop every line and restart
        // at each one, leaving a time-stamped file per start. The start fails instead
        // (session-local names next, then no shared settings: quiet).
        if (!PathInProductFolder(VXLOG_FALLBACK_LOG_FILE_NAME))
            return false;
        *file = OpenLogFile(VXLOG_FALLBACK_LOG_FILE_NAME);
        if (!IsOpen(*file))
            return false;
        if (opened)
            *opened = VXLOG_FALLBACK_LOG_FILE_NAME;
        if (g_log.writable) {
            StorePathField(block->logFilePath, VXLOG_FALLBACK_LOG_FILE_NAME);
            block->mode = VXLOG_MODE_FALLBACK_FILE;
        }
    }
    if (g_log.writable)
        block->fileState = VXLOG_FILE_READY;
    return true;
}

// Leftover temporary files of earlier runs in the folder of the log path that this
// process built and opened; every error is ignored.
void DeleteLeftovers(const char* logPath)
{
    char folder[260];
    CopyPathField(folder, logPath);
    char* cut = strrchr(folder, '\\');
    if (!cut)
        return;
    *cut = '\0';
    char pattern[260];
    if (VXLogFormatTruncating(pattern, sizeof pattern, "%s\\olg*.tmp", folder) < 0)
        return;
    WIN32_FIND_DATAA found;
    gbx::UniqueFind find(FindFirstFileA(pattern, &found));
    if (!find)
        return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        char path[gbx::kPathUnits];
        if (VXLogFormatTruncating(path, sizeof path, "%s\\%s", folder, found.cFileName) >= 0)
            DeleteFileA(path);
    } while (FindNextFileA(find.get(), &found));
}

// A block that another process initialised, used as it is.
bool UseExistingBlock(VXLogSettings* block, const char* blockPath, HANDLE* file)
{
    if (g_log.serviceMode && !g_log.sizeReadOnce) {
        InterlockedExchange(&block->sizeLimit, static_cast<LONG>(VXLogReadClampedSizeMB() * kMB));
        g_log.sizeReadOnce = true;
    }
    // A block of the wrong size is as unusable as one of the wrong magic.
    if (!SettingsBlockUsable(block, sizeof *block))
        return false;
    if (block->fileState == VXLOG_FILE_NEVER_SET_UP) {
        char defaultPath[gbx::kPathUnits];
        CopyPathField(defaultPath, g_log.defaultPrivilegedLogPath);
        return OpenLogFileOrFallback(block, defaultPath, file);
    }
    *file = OpenLogFile(blockPath);   // only a test; a failure is ignored
    return true;
}

// A block just created, or one whose log path is unusable: set up from the registry.
// Other users' processes may write the block meanwhile, so the fresh content and its
// path are built and used in this process's memory, and only stored into the block.
bool SetUpBlock(VXLogSettings* block, HANDLE* file)
{
    // A block that this process cannot write keeps a path that it did not derive.
    if (!g_log.writable)
        return false;
    VXLogSettings fresh;
    InitialiseFreshBlock(&fresh);
    VXLogBuildDebugLogPath(fresh.debugLogPath, sizeof fresh.debugLogPath);
    if (!VXLogReadFreshBlockConfiguration(&fresh, g_log.globalNames) || !IsLocalDrivePath(fresh.logFilePath))
        VXLogBuildDefaultSharedLogPath(fresh.logFilePath, sizeof fresh.logFilePath, g_log.globalNames);
    char path[260];
    CopyPathField(path, fresh.logFilePath);
    memcpy(static_cast<void*>(block), &fresh, sizeof fresh);
    if (!CreateLogFolders(path))
        return false;
    const char* opened = path;
    if (!OpenLogFileOrFallback(block, path, file, &opened))
        return false;
    DeleteLeftovers(opened);
    return true;
}

// Settings mutex held.
bool AttachSettingsBlock(const char* name)
{
    VXLogSettings* block = nullptr;
    bool writable = false;
    bool created = false;
    HANDLE mapping = MapSettingsBlock(g_log.serviceMode, name, kVXLogSettingsSize, &block, &writable, &created);
    if (!mapping)
        return false;
    g_log.blockMapping.reset(mapping);
    g_log.blockView.reset(block);
    g_log.block = block;
    g_log.blockIsPrivate = false;

    if (g_log.globalNames)
        AttachLogBuffer(VXLOG_BUFFER_NAME, kLogBufferMappingSize, nullptr);

    // The path is read once, and used from this copy.
    char blockPath[260];
    SettingsBlockLogPath(block, sizeof *block, blockPath, sizeof blockPath);
    if (g_log.serviceMode) {
        char path[gbx::kPathUnits];
        if (VXLogBuildServiceModeLogPath(path, sizeof path)) {
            StorePathField(g_log.defaultPrivilegedLogPath, path);
            StorePathField(block->logFilePath, path);
            CopyPathField(blockPath, path);
        }
    }
    g_log.writable = writable;

    gbx::UniqueFile testFile;
    HANDLE file = INVALID_HANDLE_VALUE;
    bool ok = (!created && IsLogPathAcceptable(blockPath)) ? UseExistingBlock(block, blockPath, &file)
                                                            : SetUpBlock(block, &file);
    if (IsOpen(file))
        testFile.reset(file);
    if (!ok)
        return false;
    testFile.reset();

    InterlockedExchange(&g_log.cachedThreshold, block->level);
    // Only the modes a block can hold are copied: the block is not trusted to put this
    // process into the stopped-for-good state.
    DWORD mode = SettingsBlockMode(block, sizeof *block);
    InterlockedExchange(&g_log.processState, mode ? static_cast<LONG>(mode) : VXLOG_PROCESS_NORMAL);

    VXLogLookUpProcessLevel();
    if (g_log.serviceMode)
        StartSettingsMonitor();
    return true;
}

} // namespace

bool VXLogInit()
{
    // The framework below the logging library writes through this from now on.
    gbx::g_logWrite = VXLogWrite;
    if (InterlockedCompareExchange(&g_log.processState, 0, 0) == VXLOG_PROCESS_STOPPED_FOR_GOOD)
        return false;
    if (InterlockedCompareExchange(&g_log.started, 0, 0))
        return true;

    FillProcessIdentity();

    // Left over from a stop that could not take the mutex, or from a private start.
    ReleaseBlockObjects();
    g_log.settingsMutex.reset();

    CollectOwnLogPaths();
    g_log.globalNames = true;
    for (;;) {
        const char* mutexName = g_log.globalNames ? VXLOG_SETTINGS_MUTEX_GLOBAL : VXLOG_SETTINGS_MUTEX_LOCAL;
        gbx::UniqueHandle mutex(CreateSettingsMutex(mutexName));
        g_log.settingsMutexContested = 0;
        if (!WaitForSettingsMutex(mutex.get())) {
            if (g_log.globalNames) {
                g_log.globalNames = false;
                continue;
            }
            return false;
        }
        g_log.settingsMutex = static_cast<gbx::UniqueHandle&&>(mutex);
        const char* blockName = g_log.globalNames ? VXLOG_SETTINGS_BLOCK_GLOBAL : VXLOG_SETTINGS_BLOCK_LOCAL;
        if (AttachSettingsBlock(blockName))
            break;
        // What the failed attempt mapped is released before the next one maps again.
        ReleaseBlockObjects();
        g_log.writable = false;
        if (g_log.globalNames) {
            ReleaseMutex(g_log.settingsMutex.get());
            g_log.settingsMutex.reset();
            g_log.globalNames = false;
            continue;
        }
        break;
    }

    CreateCrashMutex();
    ReleaseMutex(g_log.settingsMutex.get());
    if (!g_log.block)
        InterlockedExchange(&g_log.processState, VXLOG_PROCESS_NO_SHARED_SETTINGS);
    FillUserName();
    InterlockedExchange(&g_log.started, 1);
    CreateCrashEvent();
    return true;
}

bool VXLogUninit()
{
    bool result = true;
    if (InterlockedExchange(&g_log.started, 0)) {
        if (WaitForSettingsMutex(g_log.settingsMutex.get())) {
            // Storage may have attached the buffer by itself, so flush and detach are
            // always asked for; both do nothing without a buffer.
            FlushLogBuffer();
            DetachLogBuffer();
            // A stopped process holds no handle to the shared log: a setup keeps this DLL
            // loaded between calls, and the file must stay free to be rotated or removed.
            CloseLogFile();
            g_logCrash.event.reset();
            ReleaseBlockObjects();
            g_logCrash.mutex.reset();
            ReleaseGlobalView();
            g_log.writable = false;
            g_log.privateMode = false;
            UnlockSettings();   // also closes what the final flush kept for after the mutex
            g_log.settingsMutex.reset();
        } else {
            result = false;
        }
    }
    ShutdownLogStorage();
    return result;
}

int VXLogInitModule(void* ignored, const char* moduleName)
{
    VXLogInit();
    VXLogSetModuleName(moduleName);
    DWORD level = 0;
    return VXLogGetLevel(&level) ? static_cast<int>(level) : -1;
}

void VXLogEnableServiceMode()
{
    g_log.serviceMode = true;
}

bool VXLogIsServiceMode()
{
    return g_log.serviceMode;
}

bool VXLogInitWithFile(const char* path)
{
    gbx::g_logWrite = VXLogWrite;
    // The final stop is final for this start as well.
    if (!path || InterlockedCompareExchange(&g_log.processState, 0, 0) == VXLOG_PROCESS_STOPPED_FOR_GOOD)
        return false;
    size_t length = strnlen(path, 261);
    if (length == 0 || length > gbx::kPathUnits)
        return false;

    FillProcessIdentity();
    VXLogCopyBounded(g_log.privateLogPath, sizeof g_log.privateLogPath, path, length);

    // Private settings are not shared: an unnamed mutex serialises this process only.
    gbx::SddlAttributes attributes(VXLOG_MUTEX_SDDL, false);
    HANDLE previous = g_log.settingsMutex.get();
    gbx::UniqueHandle privateMutex(CreateMutexA(attributes.get(), FALSE, nullptr));
    bool wasStarted = InterlockedCompareExchange(&g_log.started, 0, 0) != 0;
    if (wasStarted) {
        // The shared objects are let go under the shared mutex, so that this process's
        // buffered lines reach the file before it detaches from the buffer.
        bool taken = WaitForSettingsMutex(previous);
        if (taken)
            FlushLogBuffer();
        CloseLogFile();
        ReleaseBlockObjects();
        if (taken)
            ReleaseMutex(previous);
    }
    // The shared mutex is closed only once the private one is in place.
    gbx::UniqueHandle replaced(g_log.settingsMutex.exchange(privateMutex.release()));
    replaced.reset();

    gbx::UniqueHeapBlock owner(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(VXLogSettings)));
    auto* block = static_cast<VXLogSettings*>(owner.get());
    if (!block)
        return false;
    block->size = kVXLogSettingsSize;

    gbx::UniqueStream file(fopen(path, "a+"));
    if (!file)
        return false;
    block->fileState = VXLOG_FILE_NEVER_SET_UP;
    block->magic = static_cast<LONG>(kVXLogSettingsMagic);
    if (g_log.privateMode || g_log.writable)
        VXLogBuildDebugLogPath(block->debugLogPath, sizeof block->debugLogPath);
    StorePathField(block->logFilePath, g_log.privateLogPath);
    block->sizeLimit = static_cast<LONG>(VXLogReadClampedSizeMB() * kMB);
    block->level = g_log.cachedThreshold;
    block->mode = VXLOG_MODE_PRIVATE;
    file.reset();

    g_log.privateBlock = static_cast<gbx::UniqueHeapBlock&&>(owner);
    g_log.block = block;
    g_log.blockIsPrivate = true;
    g_log.writable = false;
    InterlockedExchange(&g_log.processState, VXLOG_MODE_PRIVATE);

    if (!wasStarted) {
        CreateCrashMutex();
        FillUserName();
        InterlockedExchange(&g_log.started, 1);
        CreateCrashEvent();
    }
    // Also after a shared start: the private file is this process's to rotate.
    g_log.privateMode = true;
    return true;
}

bool VXLogReleasePrivate()
{
    if (!InterlockedExchange(&g_log.started, 0))
        return false;
    // Under the mutex, so that a log call past its lock is done with the file and the
    // block. The process never writes again: it keeps no handle to its log file.
    bool taken = WaitForSettingsMutex(g_log.settingsMutex.get());
    CloseLogFile();
    if (g_log.blockIsPrivate) {
        g_log.block = nullptr;
        g_log.privateBlock.reset();
        g_log.blockIsPrivate = false;
    }
    if (taken)
        UnlockSettings();
    InterlockedExchange(&g_log.processState, VXLOG_PROCESS_STOPPED_FOR_GOOD);
    g_log.privateMode = false;
    return true;
}

bool VXLogFlush()
{
    if (!LockSettings())
        return false;
    bool ok = FlushLogBuffer();
    UnlockSettings();
    return ok;
}
