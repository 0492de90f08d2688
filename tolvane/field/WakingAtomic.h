#pragma once

#include <atomic>

namespace tolvane {

class TGateway;
class TSensor;

// The gateway whose communication thread serves the owner of a value; null when there is none yet.
TGateway* ServingGateway(TGateway* gateway);
TGateway* ServingGateway(TSensor* device);
// Wakes the gateway's communication thread if it sleeps (see TGateway::Wake).
void WakeGateway(TGateway* gateway);

// An atomic value that changes what a gateway's communication thread has to do (a mark, a focus, a handshake).
// Whoever changes it wakes that thread, which otherwise sleeps until its next read is due; a store of the value
// already held wakes nobody. Reads and writes otherwise behave as std::atomic's.
template <typename T, typename Owner>
class WakingAtomic {
public:
    WakingAtomic(Owner* owner, T initial) noexcept : m_owner(owner), m_value(initial) {}
    WakingAtomic(const WakingAtomic&) = delete;
    WakingAtomic& operator=(const WakingAtomic&) = delete;

    T load(std::memory_order order = std::memory_order_seq_cst) const noexcept { return m_value.load(order); }
    operator T() const noexcept { return load(); }

    void store(T desired, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        (void)exchange(desired, order);
    }
    T operator=(T desired) noexcept
    {
        store(desired);
        return desired;
    }
    T exchange(T desired, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        // The gateway is taken first: once a device's deleted mark is set, its thread may free it.
        TGateway* gateway = ServingGateway(m_owner);
        const T previous = m_value.exchange(desired, order);
        if (previous != desired)
            WakeGateway(gateway);
        return previous;
    }
    bool compare_exchange_strong(T& expected, T desired,
                                 std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        TGateway* gateway = ServingGateway(m_owner);
        const bool exchanged = m_value.compare_exchange_strong(expected, desired, order);
        if (exchanged && expected != desired)
            WakeGateway(gateway);
        return exchanged;
    }

private:
    Owner* const m_owner;
    std::atomic<T> m_value;
};

} // namespace tolvane
