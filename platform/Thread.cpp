#include "platform/Thread.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <pthread.h>

#include <exception>
#include <memory>

namespace platform {

namespace {

std::atomic<int> g_running{0};

std::mutex g_watcherMutex;
Thread::Watcher g_watcher; // guarded by g_watcherMutex

} // namespace

Thread::~Thread()
{
    terminate();
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        thread = std::move(m_thread);
    }
    // A free-on-terminate thread deletes itself on its own thread, after it detached.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
    else if (thread.joinable())
        thread.detach();
}

bool Thread::start()
{
    std::lock_guard lock(m_mutex);
    if (m_started)
        return false;
    m_started = true;
    g_running.fetch_add(1, std::memory_order_acq_rel);
    m_thread = std::thread([this] { run(); });
    if (m_freeOnTerminate)
        m_thread.detach(); // the object ends with the thread: nobody joins it
    return true;
}

void Thread::synchronize(const std::function<void()>& fn)
{
    if (!fn)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    // The hand-over and the wait go through a standard mutex, so what either side wrote before is visible to the
    // other, also to ThreadSanitizer, which cannot see into Qt's own locks.
    struct Call {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto call = std::make_shared<Call>();
    std::unique_lock lock(call->mutex);
    QMetaObject::invokeMethod(
        app,
        [call, &fn] {
            {
                std::lock_guard taken(call->mutex);
            }
            fn();
            std::lock_guard finished(call->mutex);
            call->done = true;
            call->changed.notify_all();
        },
        Qt::QueuedConnection);
    call->changed.wait(lock, [&] { return call->done; });
}

void Thread::run()
{
    QString error;
    try {
        execute();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown exception");
    }
    if (m_freeOnTerminate) {
        // Its destructor still runs on this thread.
        delete this;
        g_running.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    // Before the waiters are told, so that a thread waited for no longer counts.
    g_running.fetch_sub(1, std::memory_order_acq_rel);
    std::lock_guard lock(m_mutex);
    m_fatalError = error;
    m_finished = true;
    m_changed.notify_all();
}

void Thread::terminate()
{
    {
        // Under the mutex so a sleeper between its check and its wait cannot miss the wake-up.
        std::lock_guard lock(m_mutex);
        m_terminated.store(true, std::memory_order_release);
    }
    m_changed.notify_all();
    onTerminate();
    notifyWatcher(Event::Terminate);
}

void Thread::wake()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_thread.get_id() == std::this_thread::get_id())
            return;
        m_woken = true;
    }
    m_changed.notify_all();
}

bool Thread::started() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

bool Thread::finished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

void Thread::waitFor()
{
    notifyWatcher(Event::Wait);
    std::unique_lock lock(m_mutex);
    if (!m_started)
        return;
    m_changed.wait(lock, [this] { return m_finished; });
    if (m_thread.joinable())
        m_thread.join(); // execute() has returned; this only reaps the thread
}

bool Thread::waitFor(std::chrono::milliseconds timeout)
{
    notifyWatcher(Event::Wait);
    std::unique_lock lock(m_mutex);
    if (!m_started)
        return true;
    if (!m_changed.wait_for(lock, timeout, [this] { return m_finished; }))
        return false;
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

void Thread::setFreeOnTerminate(bool free)
{
    std::lock_guard lock(m_mutex);
    if (!m_started)
        m_freeOnTerminate = free;
}

QString Thread::fatalError() const
{
    std::lock_guard lock(m_mutex);
    return m_fatalError;
}

void Thread::setWatcher(Watcher watcher)
{
    std::lock_guard lock(g_watcherMutex);
    g_watcher = std::move(watcher);
}

void Thread::notifyWatcher(Event event) const
{
    std::lock_guard lock(g_watcherMutex);
    if (g_watcher)
        g_watcher(*this, event);
}

int Thread::runningCount() { return g_running.load(std::memory_order_acquire); }

void Thread::setCurrentThreadName(const QString& name)
{
    // Linux keeps 15 bytes; cut whole characters so the name stays valid UTF-8.
    QString cut = name;
    while (cut.toUtf8().size() > 15)
        cut.chop(cut.size() >= 2 && cut.at(cut.size() - 1).isLowSurrogate() ? 2 : 1);
    const QByteArray bytes = cut.toUtf8();
    pthread_setname_np(pthread_self(), bytes.constData());
}

bool Thread::sleepUnlessTerminated(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return terminated(); });
}

bool Thread::sleepUntilWoken(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    const auto woken = [this] { return m_woken || terminated(); };
    if (timeout == std::chrono::milliseconds::max())
        m_changed.wait(lock, woken);
    else
        m_changed.wait_for(lock, timeout, woken);
    m_woken = false;
    return terminated();
}

bool Thread::sleepUntilTick(std::uint32_t tick)
{
    Clock& clock = currentClock();
    // Watched before the clock is read, so a move in between still wakes this sleep.
    clock.addSleeper(this);
    // Signed distance: a tick already passed, however the counter wrapped, means no sleep.
    const auto remaining = static_cast<std::int32_t>(tick - clock.tickCount());
    // A clock moved by hand wakes its sleepers itself; a real-time time-out would step the sleeper on a time
    // that has not moved, in the middle of the mover's next step.
    const auto timeout = remaining <= 0              ? std::chrono::milliseconds(0)
                         : clock.runsInRealTime() ? std::chrono::milliseconds(remaining)
                                                   : std::chrono::milliseconds::max();
    const bool terminating = sleepUntilWoken(timeout);
    clock.removeSleeper(this);
    return terminating;
}

} // namespace platform
