// A reader/writer lock in which a waiting writer holds back new readers, so that a
// steady stream of lookups cannot keep a change out for ever. Not recursive: a thread
// that holds the lock shared must not take it again while a writer may be waiting.
#pragma once
#include <windows.h>

class VXReaderWriterLock {
public:
    VXReaderWriterLock() noexcept = default;
    VXReaderWriterLock(const VXReaderWriterLock&) = delete;
    VXReaderWriterLock& operator=(const VXReaderWriterLock&) = delete;

    void LockShared() noexcept;
    // Fails while a writer holds or waits for the lock.
    bool TryLockShared() noexcept;
    void UnlockShared() noexcept;
    void LockExclusive() noexcept;
    void UnlockExclusive() noexcept;

private:
    // The state below is guarded by mutex_, held only for a few instructions.
    SRWLOCK mutex_ = SRWLOCK_INIT;
    CONDITION_VARIABLE readersMayEnter_ = CONDITION_VARIABLE_INIT;
    CONDITION_VARIABLE writerMayEnter_ = CONDITION_VARIABLE_INIT;
    unsigned activeReaders_ = 0;
    unsigned waitingWriters_ = 0;
    bool writerActive_ = false;
};

class VXSharedLockGuard {
public:
    explicit VXSharedLockGuard(VXReaderWriterLock& lock) noexcept : lock_(lock) { lock_.LockShared(); }
    ~VXSharedLockGuard() { lock_.UnlockShared(); }
    VXSharedLockGuard(const VXSharedLockGuard&) = delete;
    VXSharedLockGuard& operator=(const VXSharedLockGuard&) = delete;

private:
    VXReaderWriterLock& lock_;
};

class VXExclusiveLockGuard {
public:
    explicit VXExclusiveLockGuard(VXReaderWriterLock& lock) noexcept : lock_(lock) { lock_.LockExclusive(); }
    ~VXExclusiveLockGuard() { lock_.UnlockExclusive(); }
    VXExclusiveLockGuard(const VXExclusiveLockGuard&) = delete;
    VXExclusiveLockGuard& operator=(const VXExclusiveLockGuard&) = delete;

private:
    VXReaderWriterLock& lock_;
};
