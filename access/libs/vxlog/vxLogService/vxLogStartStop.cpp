// Starting and stopping the log: the settings mutex, the shared settings block (with
// its first set-up from the registry), the shared log buffer, and the crash objects.
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "gbx1/Win32/include/gbx/gbxSddl.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogFormatting.h"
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
void CopyPathField(char (&destination)[260], const char* field)
{
    VXLogCopyBounded(destination, sizeof destination, field, 259);
}

void StorePathField(char* field, const char* path)
{
    VXLogCopyBounded(field, 260, path, 259);
}

// Unmaps and closes the settings block (or frees a private one) and detaches the
// shared log buffer.
void ReleaseBlockObjects()
{
    // Storage may also have attached by itself: detaching is a no-op without a buffer.
    DetachLogBuffer();
    g_log.logBufferMapping = nullptr;
    g_log.logBufferView = nullptr;
    if (g_log.block) {
        if (g_log.blockIsPrivate)
            HeapFree(GetProcessHeap(), 0, g_log.block);
        else
            UnmapViewOfFile(g_log.block);
    }
    g_log.block = nullptr;
    g_log.blockIsPrivate = false;
    if (g_log.blockMapping)
        CloseHandle(g_log.blockMapping);
    g_log.blockMapping = nullptr;
}

void CreateCrashMutex()
{
    if (g_log.crashMutex)
        CloseHandle(g_log.crashMutex);
    g_log.crashMutex = CreateMutexA(nullptr, FALSE, nullptr);
    memset(g_log.crashCallbacks, 0, sizeof g_log.crashCallbacks);
}

void CreateCrashEvent()
{
    if (g_log.crashEvent)
        CloseHandle(g_log.crashEvent);
    g_log.crashEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);
}

void FillUserName()
{
    char name[260] = {};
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
    block->level = g_log.cachedThreshold;
    block->sizeLimit = static_cast<LONG>(kVXLogDefaultSizeMB * kMB);
    StorePathField(block->logFilePath, g_log.defaultPrivilegedLogPath);
}

// Opens the log file at path, or else the fallback file; records the outcome in a
// writable block. False when neither opens.
bool OpenLogFileOrFallback(VXLogSettings* block, const char* path, HANDLE* file)
{
    *file = OpenLogFile(path);
    if (IsOpen(*file)) {
        if (g_log.writable) {
            if (block->logFilePath != path)
                StorePathField(block->logFilePath, path);
            block->mode = VXLOG_MODE_CONFIGURED_FILE;
        }
    } else {
        *file = OpenLogFile(VXLOG_FALLBACK_LOG_FILE_NAME);
        if (!IsOpen(*file))
            return false;
        if (g_log.writable) {
            StorePathField(block->logFilePath, VXLOG_FALLBACK_LOG_FILE_NAME);
            block->mode = VXLOG_MODE_FALLBACK_FILE;
        }
    }
    if (g_log.writable)
        block->fileState = VXLOG_FILE_READY;
    return true;
}

// Leftover temporary files of earlier runs in the log folder; every error is ignored.
void DeleteLeftovers(const VXLogSettings* block)
{
    // Storage reads a snapshot whose texts are terminated within their fields.
    VXLogSettings snapshot;
    memcpy(&snapshot, block, sizeof snapshot);
    snapshot.logFilePath[259] = '\0';
    snapshot.debugLogPath[259] = '\0';
    snapshot.creatorImagePath[259] = '\0';
    char folder[260] = {};
    GetLogFolder(&snapshot, folder, sizeof folder);
    folder[sizeof folder - 1] = '\0';
    if (!folder[0])
        return;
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
        char path[260];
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
    if (static_cast<DWORD>(block->magic) != kVXLogSettingsMagic ||
        static_cast<DWORD>(block->size) != kVXLogSettingsSize)
        return false;
    if (block->fileState == VXLOG_FILE_NEVER_SET_UP) {
        char defaultPath[260];
        CopyPathField(defaultPath, g_log.defaultPrivilegedLogPath);
        return OpenLogFileOrFallback(block, defaultPath, file);
    }
    *file = OpenLogFile(blockPath);   // only a test; a failure is ignored
    return true;
}

// A block just created, or one whose log path is unusable: set up from the registry.
bool SetUpBlock(VXLogSettings* block, HANDLE* file)
{
    if (g_log.writable) {
        InitialiseFreshBlock(block);
        // Only a writable view may be written; a read-only one would fault.
        VXLogBuildDebugLogPath(block->debugLogPath, sizeof block->debugLogPath);
        if (!VXLogReadFreshBlockConfiguration(block, g_log.globalNames))
            VXLogBuildDefaultSharedLogPath(block->logFilePath, sizeof block->logFilePath, g_log.globalNames);
    }
    char path[260];
    CopyPathField(path, block->logFilePath);
    if (!CreateLogFolders(path))
        return false;
    if (!OpenLogFileOrFallback(block, path, file))
        return false;
    DeleteLeftovers(block);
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
    g_log.blockMapping = mapping;
    g_log.block = block;
    g_log.blockIsPrivate = false;

    if (g_log.globalNames)
        g_log.logBufferMapping = AttachLogBuffer(VXLOG_BUFFER_NAME, kLogBufferMappingSize, &g_log.logBufferView);

    if (g_log.serviceMode) {
        char path[260];
        if (VXLogBuildServiceModeLogPath(path, sizeof path)) {
            StorePathField(g_log.defaultPrivilegedLogPath, path);
            StorePathField(block->logFilePath, path);
        }
    }
    g_log.writable = writable;

    char blockPath[260];
    CopyPathField(blockPath, block->logFilePath);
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
    LONG mode = block->mode;
    bool knownMode = mode == VXLOG_MODE_FALLBACK_FILE || mode == VXLOG_MODE_CONFIGURED_FILE ||
                     mode == VXLOG_MODE_PRIVATE;
    InterlockedExchange(&g_log.processState, knownMode ? mode : VXLOG_PROCESS_NORMAL);

    VXLogLookUpProcessLevel();
    if (g_log.serviceMode)
        StartSettingsMonitor();
    return true;
}

bool WaitTaken(HANDLE mutex)
{
    if (!mutex)
        return false;
    DWORD wait = WaitForSingleObject(mutex, INFINITE);
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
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
    if (g_log.settingsMutex)
        CloseHandle(g_log.settingsMutex);
    g_log.settingsMutex = nullptr;

    g_log.globalNames = true;
    for (;;) {
        const char* mutexName = g_log.globalNames ? VXLOG_SETTINGS_MUTEX_GLOBAL : VXLOG_SETTINGS_MUTEX_LOCAL;
        HANDLE mutex = CreateSettingsMutex(mutexName);
        if (!WaitTaken(mutex)) {
            if (mutex)
                CloseHandle(mutex);
            if (g_log.globalNames) {
                g_log.globalNames = false;
                continue;
            }
            return false;
        }
        g_log.settingsMutex = mutex;
        const char* blockName = g_log.globalNames ? VXLOG_SETTINGS_BLOCK_GLOBAL : VXLOG_SETTINGS_BLOCK_LOCAL;
        if (AttachSettingsBlock(blockName))
            break;
        // What the failed attempt mapped is released before the next one maps again.
        ReleaseBlockObjects();
        g_log.writable = false;
        if (g_log.globalNames) {
            ReleaseMutex(mutex);
            CloseHandle(mutex);
            g_log.settingsMutex = nullptr;
            g_log.globalNames = false;
            continue;
        }
        break;
    }

    CreateCrashMutex();
    ReleaseMutex(g_log.settingsMutex);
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
        if (WaitTaken(g_log.settingsMutex)) {
            // Storage may have attached the buffer by itself, so flush and detach are
            // always asked for; both do nothing without a buffer.
            FlushLogBuffer();
            DetachLogBuffer();
            g_log.logBufferMapping = nullptr;
            g_log.logBufferView = nullptr;
            // A stopped process holds no handle to the shared log: a setup keeps this DLL
            // loaded between calls, and the file must stay free to be rotated or removed.
            CloseLogFile();
            if (g_log.crashEvent)
                CloseHandle(g_log.crashEvent);
            g_log.crashEvent = nullptr;
            ReleaseBlockObjects();
            if (g_log.crashMutex)
                CloseHandle(g_log.crashMutex);
            g_log.crashMutex = nullptr;
            ReleaseGlobalView();
            g_log.writable = false;
            g_log.privateMode = false;
            ReleaseMutex(g_log.settingsMutex);
            CloseHandle(g_log.settingsMutex);
            g_log.settingsMutex = nullptr;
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
    // The final stop is final for this start as well.
    if (!path || InterlockedCompareExchange(&g_log.processState, 0, 0) == VXLOG_PROCESS_STOPPED_FOR_GOOD)
        return false;
    size_t length = strnlen(path, 261);
    if (length == 0 || length > 260)
        return false;

    FillProcessIdentity();
    VXLogCopyBounded(g_log.privateLogPath, sizeof g_log.privateLogPath, path, length);

    // Private settings are not shared: an unnamed mutex serialises this process only.
    gbx::UniqueLocal descriptor;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    if (gbx::DescriptorFromSddl(VXLOG_MUTEX_SDDL, descriptor))
        attributes.lpSecurityDescriptor = descriptor.get();
    HANDLE previous = g_log.settingsMutex;
    HANDLE privateMutex = CreateMutexA(&attributes, FALSE, nullptr);
    bool wasStarted = InterlockedCompareExchange(&g_log.started, 0, 0) != 0;
    if (wasStarted) {
        // The shared objects are let go under the shared mutex, so that this process's
        // buffered lines reach the file before it detaches from the buffer.
        bool taken = WaitTaken(previous);
        if (taken)
            FlushLogBuffer();
        CloseLogFile();
        ReleaseBlockObjects();
        if (taken)
            ReleaseMutex(previous);
    }
    g_log.settingsMutex = privateMutex;
    if (previous)
        CloseHandle(previous);

    auto* block = static_cast<VXLogSettings*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(VXLogSettings)));
    if (!block)
        return false;
    block->size = kVXLogSettingsSize;

    FILE* file = fopen(path, "a+");
    if (!file) {
        HeapFree(GetProcessHeap(), 0, block);
        return false;
    }
    block->fileState = VXLOG_FILE_NEVER_SET_UP;
    block->magic = static_cast<LONG>(kVXLogSettingsMagic);
    if (g_log.privateMode || g_log.writable)
        VXLogBuildDebugLogPath(block->debugLogPath, sizeof block->debugLogPath);
    StorePathField(block->logFilePath, g_log.privateLogPath);
    block->sizeLimit = static_cast<LONG>(VXLogReadClampedSizeMB() * kMB);
    block->level = g_log.cachedThreshold;
    block->mode = VXLOG_MODE_PRIVATE;
    fclose(file);

    g_log.block = block;
    g_log.blockIsPrivate = true;
    g_log.writable = false;
    InterlockedExchange(&g_log.processState, VXLOG_MODE_PRIVATE);

    if (!wasStarted) {
        CreateCrashMutex();
        FillUserName();
        InterlockedExchange(&g_log.started, 1);
        CreateCrashEvent();
        g_log.privateMode = true;
    }
    return true;
}

bool VXLogReleasePrivate()
{
    if (!InterlockedExchange(&g_log.started, 0))
        return false;
    // Under the mutex, so that a log call past its lock is done with the file and the
    // block. The process never writes again: it keeps no handle to its log file.
    bool taken = WaitTaken(g_log.settingsMutex);
    CloseLogFile();
    if (g_log.blockIsPrivate) {
        HeapFree(GetProcessHeap(), 0, g_log.block);
        g_log.block = nullptr;
        g_log.blockIsPrivate = false;
    }
    if (taken)
        ReleaseMutex(g_log.settingsMutex);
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
