// The shared log buffer: records of every logging process collect here and reach the
// log file in batches. Any authenticated user's process can write the mapping, so its
// used count is checked before every access into the text area.
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "gbx1/Win32/include/gbx/gbxSddl.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageState.h"
#include "access/libs/vxlog/vxLogService/vxLogConfig.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorageCalls.h"
#include "access/libs/vxlog/vxLogService/vxLogLineFormat.h"
#include "access/libs/vxlog/vxLogService/vxLogPrepared.h"
#include "gbx1/Win32/include/gbx/gbxScopedHandle.h"
#include "gbx1/Win32/include/gbx/gbxSharedLayout.h"
#include <sddl.h>
#include <cstring>

namespace {

struct LogBufferLayout {
    volatile DWORD used;
    char text[kLogBufferTextSize];
};
// 32-bit and 64-bit processes share the buffer: a 4-byte count and 16 KB of text.
GBX_SHARED_LAYOUT(LogBufferLayout, kLogBufferMappingSize);
GBX_SHARED_FIELD(LogBufferLayout, used, 0, 4);
GBX_SHARED_FIELD(LogBufferLayout, text, 4, 16384);

LogBufferLayout* BufferView() { return static_cast<LogBufferLayout*>(g_logStore.bufferView.get()); }

DWORD Capacity()
{
    DWORD c = g_logStore.bufferCapacity;
    return c > kLogBufferTextSize ? kLogBufferTextSize : c;
}

bool WriteAll(HANDLE file, const char* data, size_t length)
{
    while (length > 0) {
        DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!g_logStorageCalls.writeFile(file, data, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

bool UsableFile(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }

// Where the file ends before a write (the handle stands at the end, and every writer
// holds the settings mutex); -1 when it cannot be told.
LONGLONG WriteStart(HANDLE file)
{
    LARGE_INTEGER zero{}, at{};
    return SetFilePointerEx(file, zero, &at, FILE_CURRENT) ? at.QuadPart : -1;
}

// A write that failed or came up short (a full disk) is cut off again, so that the file
// only ever holds whole records and the next record does not run into a fragment.
void CutBackTo(HANDLE file, LONGLONG start)
{
    LARGE_INTEGER at{};
    at.QuadPart = start;
    if (start >= 0 && SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
        SetEndOfFile(file);
}

// Writes text[0 .. used) to the log file and empties the buffer; used < text size.
bool WriteBufferToFile(LogBufferLayout* buffer, DWORD used, bool* badPath,
                       LogRecordPreparation* preparation = nullptr)
{
    buffer->text[used] = 0;
    HANDLE file = GetLogFileHandle(badPath, preparation);
    if (!UsableFile(file))
        return false;
    const LONGLONG start = WriteStart(file);
    if (!WriteAll(file, buffer->text, used)) {
        CutBackTo(file, start);
        return false;
    }
    ZeroMemory(buffer, kLogBufferMappingSize);
    return true;
}

bool AppendDirect(const char* header, size_t h, const char* line, size_t n, bool* badPath,
                  LogRecordPreparation* preparation)
{
    if (!CheckLogFileSize())
        return false;
    HANDLE file = GetLogFileHandle(badPath, preparation);
    if (!UsableFile(file))
        return false;
    // Header and line in one write, so that a failed write or a process ended between
    // two writes cannot leave a header without its line in the shared file. Records
    // longer than any the log call builds go in two writes.
    char record[kVXLogRecordHeaderSize + kVXLogLineBufferSize];
    const LONGLONG start = WriteStart(file);
    bool written;
    if (h + n <= sizeof record) {
        memcpy(record, header, h);
        memcpy(record + h, line, n);
        written = WriteAll(file, record, h + n);
    } else {
        written = WriteAll(file, header, h) && WriteAll(file, line, n);
    }
    if (!written)
        CutBackTo(file, start);
    if (IsSettingsWriter())
        InterlockedIncrement(&StorageSettings()->lineCounter);
    return true;
}

} // namespace

DWORD ReadLogBufferCapacity()
{
    gbx::UniqueKey key;
    if (VXLogOpenConfigKey(KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
        return kLogBufferDefaultCapacity;
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueExA(key.get(), "LogBufferSizeInKB", nullptr, &type,
                         reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        size != sizeof value)
        return kLogBufferDefaultCapacity;
    return LogBufferCapacityFromKB(value);
}

bool MapLogBuffer(bool serviceMode, const char* name, DWORD size, bool* created, HANDLE* handle,
                  void** view)
{
    if (!name || !handle || !view)
        return false;
    if (*handle && *view)
        return true;
    if (created)
        *created = false;
    DWORD access = serviceMode ? FILE_MAP_ALL_ACCESS : (FILE_MAP_READ | FILE_MAP_WRITE);
    gbx::UniqueHandle mapping(OpenFileMappingA(access, FALSE, name));

    // The same access as the shared settings block.
    gbx::SddlAttributes sa(VXLOG_BLOCK_SDDL_SHARED, false);
    if (!sa.valid())
        return false;

    bool madeHere = false;
    if (!mapping) {
        // Only the log service creates the buffer; everybody else works without one.
        if (!serviceMode)
            return false;
        mapping.reset(CreateFileMappingA(INVALID_HANDLE_VALUE, sa.get(), PAGE_READWRITE, 0, size, name));
        if (!mapping) {
            return false;
        }
        madeHere = GetLastError() != ERROR_ALREADY_EXISTS;
    }
    if (*view)
        return false;
    gbx::UniqueView mapped(MapViewOfFile(mapping.get(), access, 0, 0, size));
    if (!mapped) {
        return false;
    }
    if (madeHere) {
        ZeroMemory(mapped.get(), size);
        if (created)
            *created = true;
    }
    *handle = mapping.release();
    *view = mapped.release();
    return true;
}

HANDLE AttachLogBuffer(const char* name, DWORD size, void** view)
{
    if (!g_logStore.bufferMapping) {
        // Every access into the view assumes the whole layout is mapped.
        if (size < kLogBufferMappingSize)
            return nullptr;
        HANDLE h = nullptr;
        void* v = nullptr;
        bool created = false;
        if (!MapLogBuffer(g_log.serviceMode, name, size, &created, &h, &v))
            return nullptr;
        g_logStore.bufferView.reset();
        g_logStore.bufferMapping.reset(h);
        g_logStore.bufferView.reset(v);
        g_logStore.bufferCapacity = ReadLogBufferCapacity();
    }
    if (view)
        *view = g_logStore.bufferView.get();
    return g_logStore.bufferMapping.get();
}

void DetachLogBuffer()
{
    if (!g_logStore.bufferMapping || !g_logStore.bufferView)
        return;
    g_logStore.bufferView.reset();
    g_logStore.bufferMapping.reset();
}

void PrepareLogRecord(size_t recordLength, LogRecordPreparation* preparation)
{
    preparation->path[0] = 0;
    if (!StorageSettings())
        return;
    PrepareReopen();
    // Read without the mutex, so only a forecast: the record goes to the file when
    // there is no buffer, or when it will not fit in what the buffer will hold once
    // this process has the mutex, after what others added while it waited last time.
    LogBufferLayout* buffer = BufferView();
    const DWORD capacity = Capacity();
    if (buffer && capacity != 0) {
        const DWORD used = buffer->used;
        preparation->usedSeen = used;
        if (used >= kLogBufferTextSize ||
            used + recordLength + g_logStore.bufferGrowthWhileWaiting <= capacity - 1)
            return;
    }
    PrepareLogFileLookup(preparation);
}

bool AppendLogRecord(const char* recordHeader, const char* line, size_t lineLength, bool* badPath,
                     LogRecordPreparation* preparation)
{
    const char* header = recordHeader ? recordHeader : "";
    if (!line) {
        line = "";
        lineLength = 0;
    }
    size_t h = strlen(header);
    size_t n = lineLength;

    // A private start has its own file alone: the machine's buffer is never joined
    // under a private mutex.
    if ((!g_logStore.bufferMapping || !g_logStore.bufferView) && g_log.globalNames && !g_log.blockIsPrivate)
        AttachLogBuffer(VXLOG_BUFFER_NAME, kLogBufferMappingSize, nullptr);

    LogBufferLayout* buffer = BufferView();
    DWORD capacity = Capacity();
    if (capacity == 0 || !buffer)
        return AppendDirect(header, h, line, n, badPath, preparation);

    // The count is read once and checked there; another process may change it at any time.
    const LogBufferAppend plan = PlanLogBufferAppend(buffer, sizeof *buffer, capacity, h + n);
    if (preparation && plan.count >= preparation->usedSeen)
        g_logStore.bufferGrowthWhileWaiting = plan.count - preparation->usedSeen;
    if (plan.discard)
        ZeroMemory(buffer, kLogBufferMappingSize);
    if (plan.checkSize && !CheckLogFileSize())
        return false;
    if (plan.flush != 0 && !WriteBufferToFile(buffer, plan.flush, badPath, preparation))
        return false;
    if (plan.direct)
        return AppendDirect(header, h, line, n, badPath, preparation);
    DWORD used = plan.at;
    memcpy(buffer->text + used, header, h);
    used += static_cast<DWORD>(h);
    memcpy(buffer->text + used, line, n);
    used += static_cast<DWORD>(n);
    buffer->text[used] = 0;
    buffer->used = used;
    return true;
}

bool FlushLogBuffer(bool* badPath)
{
    if (!CheckLogFileSize())
        return false;
    LogBufferLayout* buffer = BufferView();
    if (!buffer)
        return true;
    DWORD used = LogBufferFlushLength(buffer, sizeof *buffer, Capacity());
    if (used == 0)
        return true;
    return WriteBufferToFile(buffer, used, badPath);
}
