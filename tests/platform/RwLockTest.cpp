/*
 * Exercises a recursive reader-writer lock by driving each thread through Actor, which runs queued
 * steps one at a time on its own thread and returns a future for each. A test waits for a step
 * with expectDone or checks with pending that it is still blocked. Before the next step it polls
 * the lock's waitingReaders and waitingWriters counters, so it knows a thread has really started
 * to block. The tests fix the rules: readers share, and a waiting writer holds back new readers
 * but not a thread re-entering its read. The write owner may nest writes and reads, and going from
 * read-only to write aborts. A stress run checks that a write is never seen half-done.
 */
#include "platform/RwLock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using platform::RwLock;
using namespace std::chrono_literals;

namespace {

// One test thread that runs the steps handed to it in order, so a test can play several threads against one lock
// and wait for each step with a bound.
class Actor {
public:
    // m_thread is declared last and so is constructed last, after the mutex, condition variable,
    // queue and flag it uses.
    Actor() : m_thread([this] { loop(); }) {}
    // The stop flag is set by a step on the actor's own thread, after every step queued before it;
    // the loop sees it once that step returns, and the flag needs no lock.
    ~Actor()
    {
        run([this] { m_stop = true; });
        m_thread.join();
    }

    std::future<void> run(std::function<void()> step)
    {
        // The packaged task makes the future ready when the step returns, and carries any
        // exception from the step to get().
        std::packaged_task<void()> task(std::move(step));
        auto done = task.get_future();
        {
            std::lock_guard lock(m_mutex);
            m_steps.push_back(std::move(task));
        }
        // Notifying after the mutex is released lets the woken thread take it at once.
        m_wake.notify_one();
        return done;
    }

private:
    void loop()
    {
        while (!m_stop) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(m_mutex);
                // The predicate covers spurious wakeups and a notify sent before the thread
                // started waiting.
                m_wake.wait(lock, [this] { return !m_steps.empty(); });
                task = std::move(m_steps.front());
                m_steps.pop_front();
            }
            // The step runs outside the mutex, so a step blocked on the lock under test does not
            // stop run() from queuing more.
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void()>> m_steps;
    bool m_stop = false; // only touched on the actor's thread
    std::thread m_thread;
};

// A step that does not finish in time means a deadlock: report it and end the process rather than hang the run.
void expectDone(std::future<void>& step, const char* what)
{
    // _Exit is used because a deadlocked actor cannot be joined, so the Actor destructors would
    // hang; stdio is flushed first because _Exit does not flush it.
    if (step.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "did not finish: " << what;
        std::fflush(nullptr);
        std::_Exit(1);
    }
    // get() rethrows an exception thrown by the step.
    step.get();
}

// A zero wait only looks at the state and never blocks.
bool pending(std::future<void>& step) { return step.wait_for(0s) != std::future_status::ready; }

bool waitUntil(const std::function<bool()>& pred) { return testsupport::waitFor(pred, 10s); }

} // namespace

TEST(RwLock, ReadersShareTheLock)
{
    RwLock lock;
    Actor a, b;
    auto aRead = a.run([&] { lock.lockRead(); });
    expectDone(aRead, "first reader");
    auto bRead = b.run([&] { lock.lockRead(); });
    expectDone(bRead, "second reader while the first reads");
    auto aDone = a.run([&] { lock.unlockRead(); });
    auto bDone = b.run([&] { lock.unlockRead(); });
    expectDone(aDone, "unlock");
    expectDone(bDone, "unlock");
}

TEST(RwLock, ReentrantReadWhileAWriterWaits)
{
    RwLock lock;
    Actor reader, writer;
    auto first = reader.run([&] { lock.lockRead(); });
    expectDone(first, "first read");

    auto write = writer.run([&] { lock.lockWrite(); });
    // Waiting for the counter, not for a time, makes sure the writer is queued before the
    // re-entrant read is tried.
    ASSERT_TRUE(waitUntil([&] { return lock.waitingWriters() == 1; }));

    auto again = reader.run([&] { lock.lockRead(); });
    // The reader already holds a read level, so it gets another past the queued writer; refusing
    // it would deadlock the reader against a writer that waits for it.
    expectDone(again, "re-entrant read while a writer waits");
    EXPECT_TRUE(pending(write));

    auto release = reader.run([&] {
        lock.unlockRead();
        lock.unlockRead();
    });
    // Both levels must be dropped; the writer gets in only when the reader's count reaches zero.
    expectDone(release, "release both read levels");
    expectDone(write, "writer after the reader left");
    auto writeDone = writer.run([&] { lock.unlockWrite(); });
    expectDone(writeDone, "unlock write");
}

TEST(RwLock, WaitingWriterHoldsBackNewReaders)
{
    RwLock lock;
    Actor first, writer, latecomer;
    auto r1 = first.run([&] { lock.lockRead(); });
    expectDone(r1, "first read");
    auto w = writer.run([&] { lock.lockWrite(); });
    ASSERT_TRUE(waitUntil([&] { return lock.waitingWriters() == 1; }));

    auto r2 = latecomer.run([&] { lock.lockRead(); });
    // The latecomer is counted as waiting, so it is blocked by the queued writer while only a
    // reader holds the lock.
    ASSERT_TRUE(waitUntil([&] { return lock.waitingReaders() == 1; }));

    auto u1 = first.run([&] { lock.unlockRead(); });
    expectDone(u1, "first reader leaves");
    // When the only reader leaves, the waiting writer goes first, and the latecomer stays blocked
    // until the write is released.
    expectDone(w, "writer goes before the latecomer");
    EXPECT_TRUE(pending(r2));

    auto uw = writer.run([&] { lock.unlockWrite(); });
    expectDone(uw, "writer leaves");
    expectDone(r2, "latecomer reads after the writer");
    auto u2 = latecomer.run([&] { lock.unlockRead(); });
    expectDone(u2, "latecomer leaves");
}

// A holder of the write lock keeps out readers and writers of other threads until it lets go.
TEST(RwLock, WriterExcludesOtherThreads)
{
    struct Case {
        const char* name;
        bool otherWrites;
    };
    for (const Case c : {Case{"reader", false}, Case{"writer", true}}) {
        SCOPED_TRACE(c.name);
        RwLock lock;
        Actor writer, other;
        std::atomic<bool> inside{false};
        auto w = writer.run([&] { lock.lockWrite(); });
        expectDone(w, "write lock");

        auto o = other.run([&] {
            // The other thread's step blocks here, and inside is set only once it holds the lock.
            c.otherWrites ? lock.lockWrite() : lock.lockRead();
            inside = true;
        });
        // The counter that matches the kind of lock asked for shows the other thread is blocked,
        // and not simply slow to start.
        ASSERT_TRUE(waitUntil([&] { return (c.otherWrites ? lock.waitingWriters() : lock.waitingReaders()) == 1; }));
        EXPECT_FALSE(inside);

        auto uw = writer.run([&] { lock.unlockWrite(); });
        expectDone(uw, "unlock write");
        expectDone(o, "other thread after the writer left");
        EXPECT_TRUE(inside);
        auto uo = other.run([&] { c.otherWrites ? lock.unlockWrite() : lock.unlockRead(); });
        expectDone(uo, "other thread leaves");
    }
}

TEST(RwLock, WriterWaitsForReaders)
{
    RwLock lock;
    Actor reader, writer;
    auto r = reader.run([&] { lock.lockRead(); });
    expectDone(r, "read");
    auto w = writer.run([&] { lock.lockWrite(); });
    ASSERT_TRUE(waitUntil([&] { return lock.waitingWriters() == 1; }));
    EXPECT_TRUE(pending(w));
    auto u = reader.run([&] { lock.unlockRead(); });
    expectDone(u, "unlock read");
    expectDone(w, "writer after the reader");
    auto uw = writer.run([&] { lock.unlockWrite(); });
    expectDone(uw, "unlock write");
}

TEST(RwLock, SameThreadWritesAgainAndReadsWhileWriting)
{
    RwLock lock;
    Actor owner, other;
    // Two writes and two reads, minus one of each, leave the owner with one write level and one
    // read level.
    auto nested = owner.run([&] {
        lock.lockWrite();
        lock.lockWrite();
        lock.lockRead();
        lock.lockRead();
        lock.unlockRead();
        lock.unlockWrite();
    });
    expectDone(nested, "write, write again, read twice while writing");

    // Still one write level and one read level: others stay out.
    auto otherRead = other.run([&] { lock.lockRead(); });
    ASSERT_TRUE(waitUntil([&] { return lock.waitingReaders() == 1; }));

    // Dropping the write lock first leaves the owner reading: other readers come in, writers still wait.
    auto dropWrite = owner.run([&] { lock.unlockWrite(); });
    expectDone(dropWrite, "drop the write lock");
    // Once the write is dropped only reads remain, the owner's among them, so the other reader is
    // let in.
    expectDone(otherRead, "another reader once only reads remain");

    Actor writer;
    auto w = writer.run([&] { lock.lockWrite(); });
    // The writer waits because reads are still held by both the owner and the other thread.
    ASSERT_TRUE(waitUntil([&] { return lock.waitingWriters() == 1; }));
    auto u1 = owner.run([&] { lock.unlockRead(); });
    auto u2 = other.run([&] { lock.unlockRead(); });
    expectDone(u1, "owner drops its read");
    expectDone(u2, "other drops its read");
    // The writer enters only after both threads have dropped their reads.
    expectDone(w, "writer once all reads are gone");
    auto uw = writer.run([&] { lock.unlockWrite(); });
    expectDone(uw, "unlock write");
}

TEST(RwLock, GuardsPairLockAndUnlock)
{
    RwLock lock;
    {
        platform::WriteLockGuard w(lock);
        // The guards are destroyed in reverse order: the read is released before the write.
        platform::ReadLockGuard r(lock);
    }
    Actor other;
    auto write = other.run([&] { platform::WriteLockGuard w(lock); });
    expectDone(write, "write lock free after the guards");
}

TEST(RwLockDeathTest, ReadToWriteUpgradeIsRefused)
{
    // The threadsafe style runs the death test in a freshly started copy of the test binary, which
    // gtest needs for death tests in a process with threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RwLock lock;
    // The abort message must contain "holds only the read lock".
    EXPECT_DEATH(
        {
            lock.lockRead();
            lock.lockWrite();
        },
        "holds only the read lock");
}

// Many threads mixing nested reads and writes: readers never see a half-done write. Run under ThreadSanitizer too.
TEST(RwLock, MixedLoadKeepsWritesWhole)
{
    RwLock lock;
    // A write increments a and b in two steps with nested locks taken between them, so a reader
    // seeing a != b would have seen a write half-done.
    int a = 0, b = 0; // guarded by lock; a write changes both
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // For each t, the 2000 values of i + t are consecutive, so exactly 400 are
                // multiples of 5; six threads make 2400 writes, the 6 * 2000 / 5 checked below.
                if ((i + t) % 5 == 0) {
                    platform::WriteLockGuard w(lock);
                    ++a;
                    // Writes nest a second write level and a read level, and reads nest two read
                    // levels, so recursion is tested under contention too.
                    platform::WriteLockGuard again(lock);
                    platform::ReadLockGuard r(lock);
                    ++b;
                } else {
                    platform::ReadLockGuard r(lock);
                    platform::ReadLockGuard again(lock);
                    if (a != b)
                        ++torn;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, 6 * 2000 / 5);
}
