#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// Base of the suite's worker threads: a derived class overrides execute() and polls terminated().
//
// Contract:
// - Constructing never runs execute(); start() does. A class that should run at once calls start() at the end of
//   its own constructor (and is final, so no further constructor runs after the thread began).
// - terminate() only sets the flag; execute() decides when to return.
// - waitFor() blocks until execute() has returned. The destructor terminates and waits too, but by then the
//   derived part is gone: a derived class whose execute() uses its own members must terminate() and waitFor()
//   in its own destructor (or its owner must, before deleting it).
// - With freeOnTerminate set before start(), the thread deletes its object right after execute() returns;
//   nobody may then wait for it or touch the object once started.
// - An exception escaping execute() ends the thread normally; its text is kept in fatalError().
// Thread-safety: start, terminate, terminated, finished, waitFor and fatalError may be called from any thread.
class Thread {
public:
    Thread() = default;
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts execute() on a new thread; false when the thread was started before.
    bool start();

    // Asks execute() to return and wakes sleepUnlessTerminated() and the sleeps below; never waits for the thread,
    // so that an owner of several threads can ask them all before it waits for the first.
    void terminate();

    // Ends the current sleepUntilWoken() or sleepUntilTick() early, or the next one when the thread is awake, so
    // that a change made meanwhile is never slept through. Called on the thread itself it does nothing: the
    // thread looks at its work before it sleeps again.
    void wake();

    bool terminated() const { return m_terminated.load(std::memory_order_acquire); }
    bool started() const;
    // True once execute() has returned.
    bool finished() const;

    // Blocks until execute() has returned; returns at once when the thread was never started.
    void waitFor();
    // As waitFor(), for at most timeout; true when execute() has returned (or never started).
    bool waitFor(std::chrono::milliseconds timeout);

    // Must be set before start(); ignored afterwards.
    void setFreeOnTerminate(bool free);
    bool freeOnTerminate() const { return m_freeOnTerminate.load(std::memory_order_acquire); }

    // The message of an exception that escaped execute(); empty when none did. Meaningful once finished().
    QString fatalError() const;

    // Threads of this class started and not yet out of execute(), in the whole process: a program that has ended
    // in order has none left.
    static int runningCount();

    // What a watcher sees of every thread of the process, in the order it happens: a terminate() call, once the
    // thread was told, and the start of a waitFor().
    enum class Event { Terminate, Wait };
    using Watcher = std::function<void(const Thread& thread, Event event)>;
    // Installs the process-wide watcher (an empty one removes it); for tests of the order in which a program ends
    // its threads. It runs on the thread that terminates or waits, and must neither block nor call back here.
    static void setWatcher(Watcher watcher);

    // Names the calling thread for debuggers and tools (cut to the 15 bytes Linux keeps).
    static void setCurrentThreadName(const QString& name);

    // Runs fn on the main thread's event loop and waits until it has returned; on the main thread itself, or
    // without an application object, fn runs at once. The main thread must not be waiting for the caller.
    static void synchronize(const std::function<void()>& fn);

protected:
    // The thread body.
    virtual void execute() = 0;

    // Runs inside terminate(), on the caller's thread, once the flag is set: a thread whose execute() waits on
    // something the flag cannot wake (a thread of its own, a network request) breaks that wait off here. Must not
    // block. The base destructor's terminate() does not reach it: the derived part is gone by then.
    virtual void onTerminate() {}

    // Sleeps up to timeout, waking early when terminate() is called; true when the thread is to terminate.
    bool sleepUnlessTerminated(std::chrono::milliseconds timeout);
    // Sleeps up to timeout (for ever when it is max()), waking early on wake() or terminate(); true when the
    // thread is to terminate.
    bool sleepUntilWoken(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
    // Sleeps until the current clock's tick count reaches tick, or until wake() or terminate(); true when the
    // thread is to terminate. A clock driven by hand wakes the sleeper whenever it moves.
    bool sleepUntilTick(std::uint32_t tick);

private:
    void run();
    void notifyWatcher(Event event) const;

    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_freeOnTerminate{false}; // changed before start() only

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;  // guarded by m_mutex
    bool m_started = false;  // guarded by m_mutex
    bool m_finished = false; // guarded by m_mutex
    bool m_woken = false;    // guarded by m_mutex
    QString m_fatalError;    // guarded by m_mutex
};

} // namespace platform
