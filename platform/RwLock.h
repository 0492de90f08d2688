#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace platform {

// Multi-reader single-writer lock with the re-entrancy the collections of the suite rely on:
// - many threads may hold the read lock at once;
// - the write lock excludes every other thread, readers and writers alike;
// - a thread may take the read lock again while it holds it, even while a writer waits
//   (a waiting writer only holds back threads that hold no read lock yet, so writers do not starve);
// - a thread may take the write lock again while it holds it;
// - a thread that holds the write lock may take the read lock too; if it then drops the write lock first it keeps
//   reading.
// Not supported: taking the write lock while holding only the read lock (it would wait for itself forever); that
// is a programming error and ends the process with a message.
// Every lock call must be paired with its unlock on the same thread. Built on std::mutex and
// std::condition_variable, so ThreadSanitizer follows it.
class RwLock {
public:
    RwLock() = default;
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    // Blocks until the calling thread may read; returns at once when it already reads or writes.
    void lockRead();
    // Releases one level of the calling thread's read lock.
    void unlockRead();
    // Blocks until the calling thread alone holds the lock; returns at once when it already writes.
    void lockWrite();
    // Releases one level of the calling thread's write lock.
    void unlockWrite();

    // For tests and diagnostics: threads blocked in lockWrite / lockRead right now.
    int waitingWriters() const;
    int waitingReaders() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unordered_map<std::thread::id, int> m_readDepth; // read levels per thread; guarded by m_mutex
    std::thread::id m_writer;                             // empty id when nobody writes; guarded by m_mutex
    int m_writeDepth = 0;                                 // guarded by m_mutex
    int m_waitingWriters = 0;                             // guarded by m_mutex
    int m_waitingReaders = 0;                             // guarded by m_mutex
};

// Holds the read lock for its lifetime.
class ReadLockGuard {
public:
    explicit ReadLockGuard(RwLock& lock) : m_lock(lock) { m_lock.lockRead(); }
    ~ReadLockGuard() { m_lock.unlockRead(); }
    ReadLockGuard(const ReadLockGuard&) = delete;
    ReadLockGuard& operator=(const ReadLockGuard&) = delete;

private:
    RwLock& m_lock;
};

// Holds the write lock for its lifetime.
class WriteLockGuard {
public:
    explicit WriteLockGuard(RwLock& lock) : m_lock(lock) { m_lock.lockWrite(); }
    ~WriteLockGuard() { m_lock.unlockWrite(); }
    WriteLockGuard(const WriteLockGuard&) = delete;
    WriteLockGuard& operator=(const WriteLockGuard&) = delete;

private:
    RwLock& m_lock;
};

} // namespace platform
