#include "access/libs/vxlog/vxLogService/vxReaderWriterLock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

namespace {

TEST(ReaderWriterLock, ReadersShareAndWriterExcludes)
{
    VXReaderWriterLock lock;
    lock.LockShared();
    EXPECT_TRUE(lock.TryLockShared());
    lock.UnlockShared();
    lock.UnlockShared();

    lock.LockExclusive();
    EXPECT_FALSE(lock.TryLockShared());
    lock.UnlockExclusive();
    EXPECT_TRUE(lock.TryLockShared());
    lock.UnlockShared();
}

// A reader holds the lock, a writer queues behind it, and a reader arriving after the
// writer must wait until the writer is done rather than join the first reader.
TEST(ReaderWriterLock, WaitingWriterHoldsBackNewReaders)
{
    VXReaderWriterLock lock;
    std::atomic<int> step{0};
    int writerStep = 0;
    int lateReaderStep = 0;

    lock.LockShared();

    std::thread writer([&] {
        lock.LockExclusive();
        writerStep = ++step;
        lock.UnlockExclusive();
    });
    // Wait until the writer is queued: from then on new readers are refused.
    for (int i = 0; i < 5000 && lock.TryLockShared(); ++i) {
        lock.UnlockShared();
        Sleep(1);
    }
    EXPECT_FALSE(lock.TryLockShared()) << "the writer never queued";

    HANDLE lateReaderDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread lateReader([&] {
        lock.LockShared();
        lateReaderStep = ++step;
        lock.UnlockShared();
        SetEvent(lateReaderDone);
    });
    // With the first reader still inside, the late reader must not get in.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(lateReaderDone, 100));
    EXPECT_EQ(0, step.load());

    lock.UnlockShared();
    writer.join();
    lateReader.join();
    CloseHandle(lateReaderDone);

    EXPECT_EQ(1, writerStep);
    EXPECT_EQ(2, lateReaderStep);
}

} // namespace
