/*
 * Counts readers and writers under a briefly held internal lock, and lets threads that cannot
 * enter sleep on one of two condition variables. The sleep gives up the internal lock, so the
 * holder can get in to unlock.
 */
#include "access/libs/vxlog/vxLogService/vxReaderWriterLock.h"

void VXReaderWriterLock::LockShared() noexcept
{
    AcquireSRWLockExclusive(&mutex_);
    // Tested again after each wake-up: wakes can be spurious, or another thread may have entered
    // first.
    while (writerActive_ || waitingWriters_ != 0)
        SleepConditionVariableSRW(&readersMayEnter_, &mutex_, INFINITE, 0);
    ++activeReaders_;
    ReleaseSRWLockExclusive(&mutex_);
}

bool VXReaderWriterLock::TryLockShared() noexcept
{
    AcquireSRWLockExclusive(&mutex_);
    bool entered = !writerActive_ && waitingWriters_ == 0;
    if (entered)
        ++activeReaders_;
    ReleaseSRWLockExclusive(&mutex_);
    return entered;
}

void VXReaderWriterLock::UnlockShared() noexcept
{
    AcquireSRWLockExclusive(&mutex_);
    // With two readers the count goes 2, 1, 0, and just the second exit wakes a writer.
    bool wakeWriter = --activeReaders_ == 0 && waitingWriters_ != 0;
    ReleaseSRWLockExclusive(&mutex_);
    if (wakeWriter)
        WakeConditionVariable(&writerMayEnter_);
}

void VXReaderWriterLock::LockExclusive() noexcept
{
    AcquireSRWLockExclusive(&mutex_);
    // Counted before the wait, so new readers are held back from here on.
    ++waitingWriters_;
    while (writerActive_ || activeReaders_ != 0)
        SleepConditionVariableSRW(&writerMayEnter_, &mutex_, INFINITE, 0);
    --waitingWriters_;
    writerActive_ = true;
    ReleaseSRWLockExclusive(&mutex_);
}

void VXReaderWriterLock::UnlockExclusive() noexcept
{
    AcquireSRWLockExclusive(&mutex_);
    writerActive_ = false;
    // The next waiting writer goes before any reader; readers enter only when no
    // writer is left waiting.
    bool wakeWriter = waitingWriters_ != 0;
    ReleaseSRWLockExclusive(&mutex_);
    if (wakeWriter)
        WakeConditionVariable(&writerMayEnter_);
    else
        WakeAllConditionVariable(&readersMayEnter_);
}
