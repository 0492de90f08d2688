/*
 * Runs the background loop that reads module variables over a port and serves the writes and
 * requests that pages queue for it. VariablesLoop starts or stops a TCommThread that calls
 * VariablesLoopStep repeatedly. Each pass walks the sets and their modules, serving queued set and
 * LED requests, pending page writes and due block reads. It then sleeps until MsUntilNextDue says
 * something is due, or until WakeLoop interrupts it. SetPolling chooses the masks that switch
 * variables to their masked interval, and set-name writes are queued by WaitSetRequest and
 * answered through FinishSetRequest under m_loopMutex.
 */
#include "dravik/field/FieldSteps.h"

#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "platform/Clock.h"

#include <algorithm>

namespace dravik {

namespace {

// The bus and the interface get this much quiet after every request the loop sends for a variable.
constexpr int RequestPauseMs = 10;
// The longest sleep between passes; the tick count wraps, and a longer one would gain nothing.
constexpr uint32_t LongestIdleMs = 60000;

} // namespace

// ---- the loop's thread

void TModuleSets::VariablesLoop(bool start, uint8_t readOnce, uint8_t rereadAll, const QString& port)
{
    if (start) {
        // A second start while a thread exists is ignored, and the earlier settings stay in force.
        if (CommThread.load())
            return;
        // LoopFirstPass limits rereadAll to the first pass; VariablesLoopStep clears it once a
        // pass completes.
        LoopFirstPass = 1;
        LoopRereadAll = rereadAll;
        LoopReadOnce = readOnce;
        auto* thread = new TCommThread(&TModuleSets::VariablesLoopStep, this);
        CommThread = thread;
        CommLog("BEGIN VARIABLES LOOP (COM port: %s)", port);
        {
            std::lock_guard lock(m_loopMutex);
            // Set before the thread starts, so WaitSetRequest may queue requests from here on.
            m_loopRunning = true;
        }
        OpenWriteSlot();
        thread->SetPort(port);
        {
            std::lock_guard wake(m_wakeMutex);
            // Published under m_wakeMutex, so WakeLoop only reaches a live thread; the stop path
            // clears it before the thread is deleted.
            m_wakeTarget = thread;
        }
        thread->start();
        return;
    }

    {
        std::lock_guard lock(m_loopMutex);
        // Stopping a loop that is not running does nothing, so a repeated stop is harmless.
        if (!m_loopRunning)
            return;
    }
    TCommThread* thread = CommThread.load();
    {
        std::lock_guard wake(m_wakeMutex);
        m_wakeTarget = nullptr;
    }
    // The step functions check terminated() between sets, modules and variables, so the thread
    // leaves at its next check; it is deleted only after waitFor.
    thread->terminate();
    thread->waitFor();
    CommLog("END VARIABLES LOOP\n");
    CommThread = nullptr;
    delete thread;
    CloseWriteSlot();
    // Under m_loopMutex, any set request still unanswered gets result 2, so WaitSetRequest callers
    // wake and return false instead of blocking.
    std::lock_guard lock(m_loopMutex);
    m_loopRunning = false;
    for (TModuleSet* set : Sets) {
        set->Requests.Clear();
        if (set->RequestResult.load() == 0)
            set->RequestResult = 2;
    }
    m_setRequestDone.notify_all();
}

// Returns true only when a set's poll saw termination; a completed pass clears the first-pass flag
// and pauses before returning false.
bool TModuleSets::VariablesLoopStep(TCommThread* thread, void* data)
{
    auto* project = static_cast<TModuleSets*>(data);
    const bool readOnce = project->LoopReadOnce.load() != 0;
    // Rereading is applied only on the first pass of a loop started with rereadAll.
    const bool reread = project->LoopRereadAll.load() != 0 && project->LoopFirstPass.load() != 0;
    for (TModuleSet* set : project->Sets) {
        if (thread->terminated() || set->PollStep(thread, readOnce, reread))
            return true;
    }
    // A pass without any variable step would otherwise keep a page's write waiting.
    if (project->ServePendingWrite(thread))
        FieldPause(RequestPauseMs);
    project->LoopFirstPass = 0;
    // Until the next block is due or a page wakes the loop; a lost port is reopened meanwhile when due.
    const uint32_t now = platform::tickCount();
    const std::optional<uint32_t> wait =
        thread->Client->IsOpen() ? project->MsUntilNextDue(readOnce, now) : std::nullopt;
    // No value means nothing will become due, or the port is closed; a zero wait skips the pause
    // so the next pass starts at once. For example, a 300 s interval sleeps 60 s and is then
    // recomputed.
    if (!wait)
        thread->PauseUntil(std::nullopt);
    else if (*wait > 0)
        thread->PauseUntil(now + std::min(*wait, LongestIdleMs));
    return false;
}

void TModuleSets::WakeLoop()
{
    std::lock_guard lock(m_wakeMutex);
    if (m_wakeTarget)
        m_wakeTarget->Wake();
}

// Returns 0 when any write or request is queued, otherwise the smallest wait over all variables,
// for example 250 from waits of 4000 and 250; no value when no variable can become due.
std::optional<uint32_t> TModuleSets::MsUntilNextDue(bool readOnce, uint32_t now) const
{
    // A queued request or write waits for nothing.
    if (PendingWrite.load(std::memory_order_acquire))
        return 0;
    std::optional<uint32_t> soonest;
    for (const TModuleSet* set : Sets) {
        if (!set->Requests.Empty())
            return 0;
        for (const TModule* module : set->Modules) {
            if (!module->Requests.Empty())
                return 0;
            const uint32_t mask = module->PollMask.load();
            for (const auto& v : module->Variables)
                if (const std::optional<uint32_t> wait = v->MsUntilDue(mask, readOnce, now))
                    soonest = std::min(soonest.value_or(*wait), *wait);
        }
    }
    return soonest;
}

// A null set gives every module in every set the mask; otherwise only that set's modules get it
// and all others get 0. The wake lets the new intervals apply without waiting out the old sleep.
void TModuleSets::SetPolling(TModuleSet* set, uint32_t mask)
{
    {
        platform::ReadLockGuard guard(Lock);
        for (TModuleSet* s : Sets) {
            platform::ReadLockGuard setGuard(s->Lock);
            for (TModule* module : s->Modules)
                module->PollMask = !set || s == set ? mask : 0;
        }
    }
    WakeLoop();
}

void TModuleSets::FinishSetRequest(TModuleSet* set, uint32_t result)
{
    // Taking m_loopMutex keeps the result and the notify consistent with the predicate in
    // WaitSetRequest.
    std::lock_guard lock(m_loopMutex);
    set->RequestResult = result;
    m_setRequestDone.notify_all();
}

// Queuing under m_loopMutex after the running check means the stop path either sees this request
// and fails it, or this call sees the loop stopped. The result is true only for 1.
bool TModuleSets::WaitSetRequest(TModuleSet* set)
{
    std::unique_lock lock(m_loopMutex);
    if (!m_loopRunning)
        return false;
    set->QueueRequest(ecWriteSetName, false);
    m_setRequestDone.wait(lock, [&] { return set->RequestResult.load() != 0 || !m_loopRunning; });
    return set->RequestResult.load() == 1;
}

// ---- sets

bool TModuleSet::PollStep(TCommThread* thread, bool readOnce, bool reread)
{
    // Only one set request is taken per pass, and a code other than ecWriteSetName is dropped. A
    // nonzero WriteGroupNames answers 2, meaning failure.
    if (const std::optional<TExtCommRequest> code = Requests.Pop(); code == ecWriteSetName)
        ModuleSets.FinishSetRequest(this, ModuleSets.WriteGroupNames(this) != 0 ? 2 : 1);
    for (TModule* module : Modules) {
        if (thread->terminated() || module->Poll(thread, readOnce, reread))
            return true;
    }
    return false;
}

// Module requests go to every module's queue and carry no result. A set request first resets
// RequestResult to 0, so a waiter sees only this request's answer.
void TModuleSet::QueueRequest(TExtCommRequest code, bool toModules)
{
    if (toModules) {
        platform::ReadLockGuard guard(Lock);
        for (TModule* module : Modules)
            module->Requests.Push(code);
        return;
    }
    RequestResult = 0;
    Requests.Push(code);
}

bool TModuleSet::WriteName() { return ModuleSets.WaitSetRequest(this); }

// ---- modules

bool TModule::Poll(TCommThread* thread, bool readOnce, bool reread)
{
    // Clearing the marks makes read-once mode read every variable again.
    if (reread)
        for (const auto& v : Variables)
            v->ReadOnce = false;

    bool exchanged = false;
    if (const std::optional<TExtCommRequest> code = Requests.Pop();
        code && (*code == ecLedOn || *code == ecLedOff || *code == ecLedToggle)) {
        // A toggle inverts LedState: with LedState false it switches on. LedState changes only
        // when the switch succeeds.
        const bool on = *code == ecLedOn || (*code == ecLedToggle && !LedState.load());
        const bool failed = LightLed(on, thread);
        CommState = failed ? 2 : 1;
        exchanged = true;
        if (!failed)
            LedState = on;
    }

    for (uint32_t i = 0; i < Variables.size(); ++i) {
        if (thread->terminated())
            return true;
        // Serving pending writes before each block keeps a page's write from waiting on a whole
        // module.
        if (ModuleSets.ServePendingWrite(thread))
            FieldPause(RequestPauseMs);
        if (!thread->Client->IsOpen())
            break;
        const TVariable* v = Variables[i].get();
        // A due variable yields its whole block count, and ReadBlock reads that many variables
        // starting at i.
        const uint32_t n = v->DueCount(PollMask.load(), readOnce);
        if (n == 0)
            continue;
        ReadBlock(thread, i, n);
        exchanged = true;
    }
    // Back on the port, a module that nothing else reads would show the loss for good: one read of its first block
    // tells its own state; a module with nothing to read is not known again.
    if (m_showsLoss && !exchanged && thread->Client->IsOpen()) {
        if (thread->terminated())
            return true;
        const auto first =
            std::find_if(Variables.begin(), Variables.end(), [](const auto& v) { return v->Spec->BlockCount > 0; });
        if (first != Variables.end())
            ReadBlock(thread, uint32_t(first - Variables.begin()), uint32_t((*first)->Spec->BlockCount));
        else
            CommState = 0;
    }
    // Nothing is read on a lost port: every module shows the loss at once, and its reads wait for the port.
    m_showsLoss = !thread->Client->IsOpen();
    if (m_showsLoss)
        CommState = 2;
    return false;
}

void TModule::ReadBlock(TCommThread* thread, uint32_t first, uint32_t count)
{
    // Format 0 selects the bit read; any other format selects the register read. A nonzero result
    // marks the module's CommState 2, and every block is followed by the pause.
    const uint32_t result = Variables[first]->Spec->Format != 0 ? ReadRegisterBlock(this, thread, first, count)
                                                                : ReadBitBlock(this, thread, first, count);
    CommState = result != 0 ? 2 : 1;
    FieldPause(RequestPauseMs);
}

bool TModule::LightLed(bool on, TCommThread* thread)
{
    // True means the switch failed, since any nonzero status counts as failure.
    return SwitchModuleLed(*thread->Client, ModuleSets.InterfaceAddress, GetGroupAddress(), uint16_t(GetObjectCode()),
                           on, 0)
           != 0;
}

// ---- variables

uint32_t TVariable::DueCount(uint32_t pollMask, bool readOnce) const
{
    return MsUntilDue(pollMask, readOnce, platform::tickCount()) == 0u ? uint32_t(Spec->BlockCount) : 0;
}

// No value for a variable without blocks, with interval 0, or already read in read-once mode.
// Intervals are in seconds. With interval 5, a last read at tick 1000 and now 3500, since is 2500
// and the wait is 2500; unsigned subtraction keeps since right across tick wrap.
std::optional<uint32_t> TVariable::MsUntilDue(uint32_t pollMask, bool readOnce, uint32_t now) const
{
    const bool marked = ReadOnce.load();
    if (Spec->BlockCount <= 0 || (readOnce && marked))
        return std::nullopt;
    const int32_t interval =
        Spec->PollMask != 0 && (Spec->PollMask & pollMask) != 0 ? Spec->MaskedInterval : Spec->Interval;
    if (interval == 0)
        return std::nullopt;
    if (readOnce && !marked)
        return 0;
    const uint32_t period = uint32_t(interval) * 1000u;
    const uint32_t since = now - LastReadTick.load();
    return since >= period ? 0 : period - since;
}

} // namespace dravik
