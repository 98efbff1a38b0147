// The log call: level test, the fixed line format, and the hand-over to storage under
// the settings mutex. A line costs no heap allocation.
#include "access/libs/vxlog/vxLogService/vxLog.h"
#include "access/libs/vxlog/vxLogService/vxConnectionTagLookup.h"
#include "access/libs/vxlog/vxLogService/vxLogFormatting.h"
#include "access/libs/vxlog/vxLogService/vxLogLineFormat.h"
#include "access/libs/vxlog/vxLogService/vxLogSharedSettings.h"
#include "access/libs/vxlog/vxLogService/vxLogState.h"
#include "access/libs/vxlog/vxLogService/vxLogStorage.h"
#include "access/libs/vxlog/vxLogService/vxLogWriteV.h"
#include <cstring>

LogTagCalls g_logTagCalls;

namespace {

constexpr size_t kLineBufferSize = kVXLogLineBufferSize;
constexpr size_t kLineLimit = kVXLogLineLimit;
constexpr size_t kTimeSize = 32;
constexpr int kBaseFieldCount = 8;

// Started, with shared settings, not stopped for good, and the level passes the
// shared threshold (copied into the cached one first). Suppressed lines pay for this
// alone, so the flags are read with acquire loads (atomic for an aligned LONG, no
// locked instruction); the threshold refresh is the one exchange.
inline __attribute__((always_inline)) bool PassesLevelTest(unsigned level)
{
    if (!__atomic_load_n(&g_log.started, __ATOMIC_ACQUIRE))
        return false;
    VXLogSettings* block = g_log.block;
    if (!block)
        return false;
    if (__atomic_load_n(&g_log.processState, __ATOMIC_ACQUIRE) == VXLOG_PROCESS_STOPPED_FOR_GOOD)
        return false;
    LONG shared = block->level;
    InterlockedExchange(&g_log.cachedThreshold, shared);
    return level <= static_cast<unsigned>(shared);
}

// A compiler on a Linux host writes slashes into __FILE__: the name follows the last
// separator of either kind.
const char* SourceFileName(const char* path)
{
    const char* back = strrchr(path, '\\');
    const char* slash = strrchr(path, '/');
    const char* last = back > slash ? back : slash;
    return last ? last + 1 : path;
}

// Appends the caller's message with legacy bounded formatting; a message that does not
// fit is cut at the line limit. Returns the new length.
size_t AppendMessage(char* line, size_t length, const char* format, va_list args)
{
    size_t space = kLineLimit - length;
    if (space == 0)
        return length;
    int n = VXLogFormatV(line + length, space, format, args);
    if (n >= 0)
        return length + static_cast<size_t>(n);
    // Cut (or a formatting error): keep what was written, terminated.
    length += strnlen(line + length, space);
    line[length] = '\0';
    return length;
}

// Line ending and record header.
size_t FinishLine(char* line, size_t length, int fieldCount, char (&recordHeader)[kVXLogRecordHeaderSize])
{
    line[length++] = '\r';
    line[length++] = '\n';
    line[length] = '\0';
    memset(recordHeader, 0, sizeof recordHeader);
    if (length <= 99999 && fieldCount >= 0 && fieldCount <= 99) {
        // "%05d,%02d " by hand: a formatter call would cost as much as a tenth of the line.
        size_t value = length;
        for (int i = 4; i >= 0; --i, value /= 10)
            recordHeader[i] = static_cast<char>('0' + value % 10);
        recordHeader[5] = ',';
        recordHeader[6] = static_cast<char>('0' + fieldCount / 10);
        recordHeader[7] = static_cast<char>('0' + fieldCount % 10);
        recordHeader[8] = ' ';
    } else {
        VXLogFormatTruncating(recordHeader, sizeof recordHeader, "%05d,%02d ", static_cast<int>(length),
                              fieldCount);
    }
    return length;
}

// Output hook, settings mutex and storage. Returns the stored length or 0; *badPath
// tells whether storage found the log path unusable.
int Store(const char* line, size_t length, const char* recordHeader, bool* badPath)
{
    if (VXLogOutputCallback hook = g_log.outputCallback)
        hook("%s\n", line);

    *badPath = false;
    // What the file needs is looked up and opened before the wait; a file opened that
    // storage did not take is closed after the release.
    LogRecordPreparation preparation;
    PrepareLogRecord(strlen(recordHeader) + length, &preparation);
    if (!LockSettings())
        return 0;
    bool stored = AppendLogRecord(recordHeader, line, length, badPath, &preparation);
    UnlockSettings();
    return stored ? static_cast<int>(length) : 0;
}

// Storage found the log path unusable: stop the log and start it again, which rebuilds
// a cleared block from the registry and the defaults. Threads that find the path
// unusable together would stop and start the log over each other (and close each
// other's mutex), so one restarts and the others leave it to that one.
void RestartAfterUnusablePath(bool clearBlock)
{
    if (InterlockedCompareExchange(&g_log.restarting, 1, 0) != 0)
        return;
    // The block that the restart builds keeps the level of the block it replaces, or the
    // machine's log would fall silent. Not the cached threshold: other threads' level tests
    // refresh it from the cleared block (level 0), also late, after the start.
    LONG threshold = InterlockedCompareExchange(&g_log.cachedThreshold, 0, 0);
    if (LockSettings()) {
        if (g_log.block && static_cast<DWORD>(g_log.block->magic) == kVXLogSettingsMagic)
            threshold = g_log.block->level;
        if (clearBlock && g_log.block)
            memset(static_cast<void*>(g_log.block), 0, sizeof(VXLogSettings));
        UnlockSettings();
    }
    g_log.thresholdBeforeRestart = threshold;
    VXLogUninit();
    InterlockedExchange(&g_log.cachedThreshold, threshold);
    VXLogInit();
    InterlockedExchange(&g_log.restarting, 0);
}

} // namespace

bool VXLogIsLevelEnabled(unsigned level)
{
    return PassesLevelTest(level);
}

void VXLogSetModuleName(const char* moduleName)
{
    if (!moduleName)
        return;
    VXLogFormatTruncating(g_log.moduleName, sizeof g_log.moduleName, "%s", moduleName);
    VXLogBlanksToUnderscores(g_log.moduleName);
}

void VXLogSetOutputCallback(VXLogOutputCallback callback)
{
    g_log.outputCallback = callback;
}

bool VXLogFormatLine(VXLogLine* out, const SYSTEMTIME& now, DWORD threadId, unsigned level,
                     const char* sourceFile, int sourceLine, const char* component, const char* tag,
                     const char* format, va_list args)
{
    char* line = out->text;
    memset(line, 0, sizeof out->text);
    int n = VXLogFormatTruncating(line, kLineLimit,
                                  "%04d/%02d/%02d %02d:%02d:%02d.%03d %1d %s %s %s p%04d t%-3X %s:%d - ",
                                  now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                                  now.wMilliseconds, static_cast<int>(level), g_log.userName,
                                  g_log.imageName, g_log.moduleName, static_cast<int>(g_log.processId),
                                  static_cast<unsigned>(threadId), SourceFileName(sourceFile), sourceLine);
    if (n < 0)
        return false;
    size_t length = static_cast<size_t>(n);
    int fieldCount = kBaseFieldCount;

    if (tag && tag[0]) {
        n = VXLogFormatTruncating(line + length, kLineLimit - length, "'%s' ", tag);
        if (n < 0)
            return false;
        length += static_cast<size_t>(n);
        ++fieldCount;
    }
    if (component && strcmp(component, g_log.moduleName) != 0) {
        n = VXLogFormatTruncating(line + length, kLineLimit - length, "'%s' ", component);
        if (n < 0)
            return false;
        length += static_cast<size_t>(n);
        ++fieldCount;
    }
    length = AppendMessage(line, length, format, args);
    out->length = FinishLine(line, length, fieldCount, out->recordHeader);
    out->fieldCount = fieldCount;
    return true;
}

namespace {

// Everything after the level test. Kept out of line so that a suppressed line does not
// pay for setting up (and probing) the 8 KB of tag and line buffers.
__attribute__((noinline)) int WritePassedLine(unsigned level, const char* sourceFile, int sourceLine,
                                              const char* component, unsigned connectionId,
                                              const char* format, va_list args)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    DWORD threadId = GetCurrentThreadId();

    char tag[kLineLimit];
    tag[0] = '\0';
    if (connectionId != 0 && !g_logTagCalls.copyConnectionTag(connectionId, tag, sizeof tag))
        tag[0] = '\0';

    VXLogLine line;
    if (!VXLogFormatLine(&line, now, threadId, level, sourceFile, sourceLine, component, tag, format, args))
        return 0;

    bool badPath = false;
    int result = Store(line.text, line.length, line.recordHeader, &badPath);

    // Only a process that may write the block clears it.
    if (badPath && g_log.writable)
        RestartAfterUnusablePath(true);
    return result;
}

} // namespace

int VXLogWriteV(unsigned level, const char* sourceFile, int sourceLine, const char* component,
                unsigned connectionId, const char* format, va_list args)
{
    if (!sourceFile || !format)
        return 0;
    if (!PassesLevelTest(level))
        return 0;
    return WritePassedLine(level, sourceFile, sourceLine, component, connectionId, format, args);
}

int VXLogWrite(unsigned level, const char* sourceFile, int sourceLine, const char* component,
               unsigned connectionId, const char* format, ...)
{
    // The same as VXLogWriteV, with the level test here so that a suppressed line costs
    // one call.
    if (!sourceFile || !format)
        return 0;
    if (!PassesLevelTest(level))
        return 0;
    va_list args;
    va_start(args, format);
    int n = WritePassedLine(level, sourceFile, sourceLine, component, connectionId, format, args);
    va_end(args);
    return n;
}

namespace {

// Letters a to z against the upper-case name, byte by byte: a locale-aware comparison
// would skip some characters (soft hyphens) and fold others by the user's locale.
bool EqualsLevelName(const char* text, const char* upperName)
{
    for (; *upperName; ++text, ++upperName) {
        char c = *text;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != *upperName)
            return false;
    }
    return *text == '\0';
}

unsigned LevelFromName(const char* name)
{
    static const char* const kNames[] = {"PANIC", "ERROR", "WARNING", "INFO", "VERBOSE"};
    if (name)
        for (unsigned i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
            if (EqualsLevelName(name, kNames[i]))
                return i;
    return 5;
}

// Appends one piece with legacy bounded formatting within the line limit; false when
// it did not fit.
bool AppendPiece(char* line, size_t* length, const char* format, ...)
{
    if (*length >= kLineLimit)
        return false;
    va_list args;
    va_start(args, format);
    int n = VXLogFormatV(line + *length, kLineLimit - *length, format, args);
    va_end(args);
    if (n < 0)
        return false;
    *length += static_cast<size_t>(n);
    return true;
}

} // namespace

int VXLogWriteByLevelNameV(const char* component, const char* levelName, unsigned connectionId,
                           const char* format, va_list args)
{
    if (!format)
        return 0;
    unsigned level = LevelFromName(levelName);
    if (!PassesLevelTest(level))
        return 0;

    SYSTEMTIME now;
    GetLocalTime(&now);
    char timeText[kTimeSize] = {};
    VXLogFormatTruncating(timeText, sizeof timeText, "%04d/%02d/%02d %02d:%02d:%02d.%03d", now.wYear,
                          now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);

    char line[kLineBufferSize];
    memset(line, 0, sizeof line);
    size_t length = 0;
    bool fits = AppendPiece(line, &length, "%s ", timeText) &&
                AppendPiece(line, &length, "%1d ", static_cast<int>(level)) &&
                AppendPiece(line, &length, "%s ", g_log.userName) &&
                AppendPiece(line, &length, "%s ", g_log.imageName) &&
                AppendPiece(line, &length, "%s ", g_log.moduleName) &&
                AppendPiece(line, &length, "p%04d ", static_cast<int>(g_log.processId)) &&
                AppendPiece(line, &length, "t%-3X ", static_cast<unsigned>(GetCurrentThreadId())) &&
                AppendPiece(line, &length, "id:%u - ", connectionId);
    if (!fits)
        return 0;
    int fieldCount = kBaseFieldCount;
    if (component) {
        if (!AppendPiece(line, &length, "'%s' ", component))
            return 0;
        ++fieldCount;
    }
    length = AppendMessage(line, length, format, args);

    char recordHeader[kVXLogRecordHeaderSize];
    length = FinishLine(line, length, fieldCount, recordHeader);
    bool badPath = false;
    int result = Store(line, length, recordHeader, &badPath);
    if (badPath)
        RestartAfterUnusablePath(false);
    return result;
}

int VXLogWriteByLevelName(const char* component, const char* levelName, unsigned connectionId,
                          const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = VXLogWriteByLevelNameV(component, levelName, connectionId, format, args);
    va_end(args);
    return n;
}

void VXLogHexDump(unsigned level, const char* component, const void* data, int length)
{
    if (!PassesLevelTest(level) || !data || length <= 0)
        return;
    static const char kDigits[] = "0123456789abcdef";
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (int offset = 0; offset < length; offset += 16) {
        int count = length - offset < 16 ? length - offset : 16;
        char text[100];
        int n = VXLogFormatChecked(text, sizeof text, "%4.4x  ", offset);
        if (n < 0)
            return;
        size_t pos = static_cast<size_t>(n);
        for (int i = 0; i < 16; ++i) {
            if (i < count) {
                text[pos++] = kDigits[bytes[offset + i] >> 4];
                text[pos++] = kDigits[bytes[offset + i] & 0xF];
                text[pos++] = i == 7 ? ':' : ' ';
            } else {
                text[pos++] = ' ';
                text[pos++] = ' ';
                text[pos++] = ' ';
            }
        }
        text[pos++] = ' ';
        for (int i = 0; i < count; ++i) {
            unsigned char c = bytes[offset + i];
            text[pos++] = (c >= 0x20 && c <= 0x7E && c != '%') ? static_cast<char>(c) : '.';
        }
        text[pos] = '\0';
        // The text holds no percent sign, so it is printed unchanged as the format.
        VXLogWrite(level, "<>", 0, component, 0, text);
    }
}
