/*
 * Every state change happens under m_mutex, and each unlock that frees the lock for others wakes
 * all waiters on the one condition variable, which then recheck their predicates. Read levels are
 * kept per thread id, so re-entry and a writer that also reads are recognised by id rather than by
 * count.
 */
#include "platform/RwLock.h"

#include <QtGlobal>

namespace platform {

void RwLock::lockRead()
{
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(m_mutex);
    auto it = m_readDepth.find(self);
    if (it != m_readDepth.end()) {
        ++it->second; // already reading: a waiting writer must not hold us back, it waits for us
        return;
    }
    // The writing thread reads at once. Any other new reader waits while someone writes or waits
    // to write, which is what lets a waiting writer get in.
    if (m_writer != self) {
        ++m_waitingReaders;
        m_changed.wait(lock, [&] { return m_writeDepth == 0 && m_waitingWriters == 0; });
        --m_waitingReaders;
    }
    m_readDepth.emplace(self, 1);
}

void RwLock::unlockRead()
{
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(m_mutex);
    auto it = m_readDepth.find(self);
    if (it == m_readDepth.end())
        qFatal("RwLock: read lock released by a thread that does not hold it");
    if (--it->second == 0) {
        m_readDepth.erase(it);
        // Only the last reader's departure can let a writer in, so waiters are woken only then.
        if (m_readDepth.empty())
            m_changed.notify_all();
    }
}

void RwLock::lockWrite()
{
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(m_mutex);
    if (m_writer == self) {
        ++m_writeDepth;
        return;
    }
    // Checked before waiting, because this thread's own read level would keep m_readDepth
    // non-empty and the wait below would never end.
    if (m_readDepth.count(self))
        qFatal("RwLock: write lock requested by a thread that holds only the read lock");
    ++m_waitingWriters;
    m_changed.wait(lock, [&] { return m_writeDepth == 0 && m_readDepth.empty(); });
    --m_waitingWriters;
    m_writer = self;
    m_writeDepth = 1;
}

void RwLock::unlockWrite()
{
    std::lock_guard lock(m_mutex);
    if (m_writer != std::this_thread::get_id() || m_writeDepth == 0)
        qFatal("RwLock: write lock released by a thread that does not hold it");
    if (--m_writeDepth == 0) {
        // Clearing the id stops this thread from passing the writer check in lockRead once it no
        // longer writes.
        m_writer = std::thread::id();
        m_changed.notify_all();
    }
}

int RwLock::waitingWriters() const
{
    std::lock_guard lock(m_mutex);
    return m_waitingWriters;
}

int RwLock::waitingReaders() const
{
    std::lock_guard lock(m_mutex);
    return m_waitingReaders;
}

} // namespace platform
