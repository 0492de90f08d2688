/*
 * Holds the project's devices and runs the variables loop on a TCommThread whose step, LoopStep,
 * polls each device in list order and then sleeps until the next block is due. Other threads reach
 * the loop only through atomics: poll flags, the first-pass and running flags, and the
 * pending-write slot. In that slot a writer places a variable pointer, which the loop marks as
 * served, writes and clears between blocks. Writers and first-pass waiters block on one condition
 * variable, notified after each change of those atomics.
 */
#include "pelorn/field/Devices.h"

#include "pelorn/field/Device.h"
#include "pelorn/field/Variable.h"
#include "platform/Clock.h"

#include <algorithm>

namespace pelorn {

namespace {

// The pointer and this flag share one word, which needs every handed-over TVariable address to
// have bit 0 clear.
constexpr uintptr_t kServing = 1;
// The longest sleep between passes; the tick count wraps, and a longer one would gain nothing.
constexpr uint32_t kLongestPauseMs = 60000;

uintptr_t SlotOf(const TVariable* variable) { return reinterpret_cast<uintptr_t>(variable); }

} // namespace

TDevices Devices;

TDevices::TDevices()
{
    // No channel until a project is built or loaded.
    Channel.BaudRate = 0;
    Channel.RtuTimeout = 0;
    Channel.TcpPort = 0;
    Channel.TcpTimeout = 0;
}

TDevices::~TDevices()
{
    // The loop thread walks m_devices without Lock, so it is joined before the devices go.
    StopLoop();
    m_devices.clear();
}

void TDevices::AddDevice(TDevice* device, bool lock)
{
    if (lock)
        Lock.lockWrite();
    device->Owner = this;
    m_devices.emplace_back(device);
    Modified = true;
    if (lock)
        Lock.unlockWrite();
    WakeLoop();
}

void TDevices::ClearDevices(bool lock)
{
    // The loop is stopped before the write lock is taken, and it is not restarted here.
    StopLoop();
    if (lock)
        Lock.lockWrite();
    m_devices.clear();
    Modified = true;
    if (lock)
        Lock.unlockWrite();
}

TDevice* TDevices::FindByName(const QString& name, bool caseSensitive) const
{
    platform::ReadLockGuard guard(Lock);
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (const auto& d : m_devices)
        if (QString::compare(d->Name, name, cs) == 0)
            return d.get();
    return nullptr;
}

void TDevices::SetPollFlags(TDevice* device, uint32_t flags)
{
    {
        platform::ReadLockGuard guard(Lock);
        for (const auto& d : m_devices)
            d->PollFlags.store(!device || d.get() == device ? flags : 0u, std::memory_order_release);
    }
    WakeLoop();
}

void TDevices::SetVariablesLoop(bool start, bool readAllOnce, bool resetFirstPass)
{
    if (!start) {
        StopLoop();
        return;
    }
    std::lock_guard lock(m_loopMutex);
    if (m_loopThread)
        return;
    // Set before the thread exists, so a WaitForFirstPass right after this call already sees the
    // first pass pending and the loop running.
    m_firstPass.store(true, std::memory_order_release);
    m_readAllOnce.store(readAllOnce, std::memory_order_release);
    m_resetFirstPass.store(resetFirstPass, std::memory_order_release);
    CommLog("BEGIN VARIABLES LOOP (channel=%s)", qUtf8Printable(Channel.GetDescription()));
    m_loopRunning.store(true, std::memory_order_release);
    m_loopThread = new TCommThread(Channel, false, false, {}, nullptr,
                                   [this](TCommThread& thread, void*) { return LoopStep(thread); });
}

void TDevices::StopLoop()
{
    std::lock_guard lock(m_loopMutex);
    if (!m_loopThread)
        return;
    // Writers waiting on the slot see the stop at once and take back what the loop has not begun.
    m_loopRunning.store(false, std::memory_order_release);
    NotifyWaiters();
    m_loopThread->terminate();
    m_loopThread->waitFor();
    CommLog("END VARIABLES LOOP\n");
    delete m_loopThread;
    m_loopThread = nullptr;
}

bool TDevices::LoopStep(TCommThread& thread)
{
    for (const auto& device : m_devices) {
        if (thread.terminated())
            return true;
        // Marks are cleared only during the first pass and only when asked, each device at the
        // start of its own poll.
        const bool reset = m_resetFirstPass.load(std::memory_order_acquire) &&
                           m_firstPass.load(std::memory_order_acquire);
        if (device->Poll(thread, m_readAllOnce.load(std::memory_order_acquire), reset))
            return true;
    }
    // The exchange makes the first full pass notify exactly once; a pass cut short by termination
    // never clears the flag.
    if (m_firstPass.exchange(false, std::memory_order_acq_rel))
        NotifyWaiters();
    // Until the next block is due; a block due already gets the usual short pause.
    const uint32_t now = platform::tickCount();
    // With no value, time alone makes nothing due, so the thread waits for a wake. A value of 0
    // means no pause, and 90000 ms is capped to 60000.
    const std::optional<uint32_t> wait = MsUntilNextDue(now);
    if (!wait)
        thread.PauseUntil(std::nullopt);
    else if (*wait > 0)
        thread.PauseUntil(now + std::min(*wait, kLongestPauseMs));
    return false;
}

std::optional<uint32_t> TDevices::MsUntilNextDue(uint32_t now) const
{
    const bool allOnce = m_readAllOnce.load(std::memory_order_acquire);
    std::optional<uint32_t> soonest;
    // The first candidate is taken as it is, and later ones keep the minimum: waits of 300, 50 and
    // 120 give 50.
    for (const auto& device : m_devices) {
        const uint32_t flags = device->PollFlags.load(std::memory_order_acquire);
        for (const auto& v : device->Variables)
            if (const std::optional<uint32_t> wait = v->MsUntilDue(flags, allOnce, now))
                soonest = std::min(soonest.value_or(*wait), *wait);
    }
    return soonest;
}

void TDevices::WakeLoop()
{
    std::lock_guard lock(m_loopMutex);
    if (m_loopThread)
        m_loopThread->Wake();
}

void TDevices::NotifyWaiters()
{
    // Taken and let go, so that a waiter between its check and its wait cannot miss the change.
    { std::lock_guard lock(m_waitMutex); }
    m_waitChanged.notify_all();
}

bool TDevices::WaitForFirstPass()
{
    std::unique_lock lock(m_waitMutex);
    // False only when the loop stopped during its first pass. With no loop ever started, the flag
    // is false and this returns true at once.
    m_waitChanged.wait(lock, [this] { return !FirstPass() || !LoopRunning(); });
    return !FirstPass();
}

void TDevices::SetModbusTable(const TModbusClientParams& channel)
{
    CommLog("SET MODBUS TABLE (channel=%s)", qUtf8Printable(channel.GetDescription()));
    TCommThread thread(
        channel, false, false, [](TCommThread&, void*) { CommLog("END OF SET MODBUS TABLE\n"); }, nullptr,
        [this](TCommThread& t, void*) {
            for (const auto& device : m_devices) {
                if (t.terminated())
                    break;
                TVariable* table = device->GetVariable(QStringLiteral("Modbus table"));
                // Up to 3 tries per device, ended by the first success; a device without that
                // variable is skipped.
                for (int attempt = 0; table && attempt < 3; ++attempt)
                    if (table->WriteBits(0, 0xFFFFFFFFu, &t))
                        break;
            }
            return true;
        });
    thread.waitFor();
}

bool TDevices::HandOverWrite(TVariable* variable)
{
    const uintptr_t mine = SlotOf(variable);
    const auto refuse = [variable] {
        variable->SetWriteResult(mbNotOpen);
        return false;
    };
    if (!LoopRunning())
        return refuse();
    // One deadline covers both the wait for a free slot and the wait for the loop to take the
    // write.
    const auto deadline = std::chrono::steady_clock::now() + WriteHandOverBound;
    std::unique_lock lock(m_waitMutex);
    // One write at a time: another writer's write is awaited first, within the same bound.
    const auto slotFree = [this] { return m_pendingWrite.load(std::memory_order_acquire) == 0 || !LoopRunning(); };
    // A failed compare-exchange stores the slot's value into empty, so empty is reset to 0 before
    // each new try.
    for (uintptr_t empty = 0; !m_pendingWrite.compare_exchange_strong(empty, mine, std::memory_order_acq_rel);
         empty = 0) {
        if (!m_waitChanged.wait_until(lock, deadline, slotFree) || !LoopRunning())
            return refuse();
    }
    // m_waitMutex is released around WakeLoop. StopLoop holds m_loopMutex while NotifyWaiters
    // takes m_waitMutex, so taking them in the other order could deadlock.
    lock.unlock();
    WakeLoop();
    lock.lock();
    const auto settled = [&] {
        const uintptr_t slot = m_pendingWrite.load(std::memory_order_acquire);
        // Settled when the loop has finished the write (slot no longer ours, with or without the
        // serving bit), or when the loop stopped before taking it.
        return (slot & ~kServing) != mine || (slot == mine && !LoopRunning());
    };
    const bool inTime = m_waitChanged.wait_until(lock, deadline, settled);
    uintptr_t slot = m_pendingWrite.load(std::memory_order_acquire);
    // The write is taken back only while the slot holds the bare pointer. If the loop set the
    // serving bit in between, this compare-exchange fails and the write is awaited instead.
    if (slot == mine && (!inTime || !LoopRunning()) &&
        m_pendingWrite.compare_exchange_strong(slot, 0, std::memory_order_acq_rel)) {
        m_waitChanged.notify_all();   // the slot is free for the next writer
        return refuse();
    }
    // A write being served is always finished and awaited; its statuses are the loop's.
    m_waitChanged.wait(lock, [&] { return (m_pendingWrite.load(std::memory_order_acquire) & ~kServing) != mine; });
    return variable->GetState().WriteStatus == 1;
}

void TDevices::ServePendingWrite(TCommThread& thread, TDevice* polled)
{
    uintptr_t slot = m_pendingWrite.load(std::memory_order_acquire);
    // An empty slot or one already being served is left alone. Adding the serving bit by
    // compare-exchange means a writer's take-back and this cannot both win.
    if (slot == 0 || (slot & kServing) ||
        !m_pendingWrite.compare_exchange_strong(slot, slot | kServing, std::memory_order_acq_rel))
        return;
    auto* variable = reinterpret_cast<TVariable*>(slot);
    TDevice* device = variable->Device;
    // For another device's write, the polled one is closed first and the written one closed after,
    // so the polled device is reopened by its next Open. A write for the polled device keeps it
    // open.
    if (device != polled)
        polled->Close(thread);
    const int opened = device->Open(thread);
    if (opened == mbOk) {
        device->WriteVariable(thread, variable);
        if (device != polled)
            device->Close(thread);
    } else {
        variable->SetWriteResult(opened);
    }
    // Cleared only once the write result is set, then waiters are woken.
    m_pendingWrite.store(0, std::memory_order_release);
    NotifyWaiters();
}

} // namespace pelorn
