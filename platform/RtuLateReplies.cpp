/*
 * Tracks, per slave address, the request of the last exchange whose reply was not taken whole.
 * Before a different request goes to that slave, it drains the line until the line falls quiet.
 * exchanged() records, refreshes or forgets an entry after each exchange. waitOut(), called before
 * sending, drops entries whose quiet time has passed, then removes the matching entry and discards
 * incoming bytes. A process-wide gate callback runs as each wait begins.
 */
#include "platform/RtuLateReplies.h"

#include "platform/SerialPort.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace platform {

namespace {

std::mutex waitGateMutex;
// The gate is held as a shared_ptr so that passWaitGate can call its own copy outside the lock
// while setLateReplyWaitGate replaces it.
std::shared_ptr<const LateReplyWaitGate> waitGate;  // guarded by waitGateMutex

void passWaitGate()
{
    std::shared_ptr<const LateReplyWaitGate> gate;
    {
        std::lock_guard lock(waitGateMutex);
        gate = waitGate;
    }
    // The gate runs after the mutex is released, so it may itself call setLateReplyWaitGate
    // without deadlocking.
    if (gate)
        (*gate)();
}

bool sameFrame(const std::vector<uint8_t>& kept, const uint8_t* frame, int length)
{
    return kept.size() == size_t(length) && std::equal(kept.begin(), kept.end(), frame);
}

} // namespace

void setLateReplyWaitGate(LateReplyWaitGate gate)
{
    // An empty function clears the gate.
    auto shared = gate ? std::make_shared<const LateReplyWaitGate>(std::move(gate)) : nullptr;
    std::lock_guard lock(waitGateMutex);
    waitGate = std::move(shared);
}

void RtuLateReplies::waitOut(SerialPort& port, const uint8_t* frame, int length)
{
    if (m_unsettled.empty() || length < 1)
        return;
    const auto now = Clock::now();
    // An entry whose quiet time has already passed since the failure or the last late byte needs
    // no wait.
    std::erase_if(m_unsettled, [&](const Unsettled& u) { return now - u.since >= u.quiet; });
    const auto it = std::find_if(m_unsettled.begin(), m_unsettled.end(),
                                 [&](const Unsettled& u) { return u.frame[0] == frame[0]; });
    // Without an entry for this slave nothing is waited for; a repeat of the same request is not
    // waited either, because a late reply answers it truly.
    if (it == m_unsettled.end() || sameFrame(it->frame, frame, length))
        return;

    const std::chrono::milliseconds quiet = it->quiet;
    // For example, with a quiet time of 100 ms the line must first stay silent until since + 100;
    // each byte that arrives moves this to now + 100, but never beyond since + 300.
    const auto limit = it->since + 3 * quiet;
    auto quietUntil = it->since + quiet;
    // The entry is erased before waiting, so it counts as settled however the wait ends.
    m_unsettled.erase(it);
    passWaitGate();
    uint8_t sink[256];
    for (auto t = Clock::now(); t < quietUntil; t = Clock::now()) {
        const int64_t n = port.read(sink, 1, std::chrono::ceil<std::chrono::milliseconds>(quietUntil - t));
        if (n < 0)
            return;   // the port failed; the request's own write reports it
        if (n > 0) {
            // After the single byte the wait took, whatever else is already buffered is drained,
            // up to 256 bytes per pass.
            port.readAvailable(sink, sizeof sink);
            quietUntil = std::min(Clock::now() + quiet, limit);
        }
    }
}

void RtuLateReplies::exchanged(const uint8_t* frame, int length, bool unsettled, std::chrono::milliseconds quiet)
{
    if (length < 1 || (m_unsettled.empty() && !unsettled))
        return;
    auto it = std::find_if(m_unsettled.begin(), m_unsettled.end(),
                           [&](const Unsettled& u) { return u.frame[0] == frame[0]; });
    if (!unsettled) {
        // A repeat answered: when the answer taken was the earlier request's, its own is still on its way.
        if (it != m_unsettled.end() && sameFrame(it->frame, frame, length))
            it->since = Clock::now();
        else if (it != m_unsettled.end())
            m_unsettled.erase(it);
        return;
    }
    // A quiet time of zero or less leaves nothing to wait for, so the slave's entry is forgotten.
    if (quiet <= std::chrono::milliseconds(0)) {
        if (it != m_unsettled.end())
            m_unsettled.erase(it);
        return;
    }
    if (it == m_unsettled.end())
        it = m_unsettled.insert(m_unsettled.end(), Unsettled{});
    // The slave's existing entry is reused, so a newer failure replaces the older request.
    it->frame.assign(frame, frame + length);
    it->since = Clock::now();
    it->quiet = quiet;
}

} // namespace platform
