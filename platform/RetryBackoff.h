#pragma once

#include <algorithm>
#include <cstdint>

namespace platform {

// Pacing of attempts that may keep failing (connecting, opening a port), so that a peer or device that is gone is
// not tried in a tight loop: the first attempt at once; after a failure the next one first ms after the failed one,
// the pause doubling with each further failure up to longest; a success brings the next attempt back to at once.
// Ticks are platform::tickCount() readings. Used by one thread.
class RetryBackoff {
public:
    constexpr RetryBackoff(std::uint32_t firstMs, std::uint32_t longestMs) : m_first(firstMs), m_longest(longestMs) {}

    bool due(std::uint32_t now) const { return m_pause == 0 || now - m_last >= m_pause; }
    void attempted(std::uint32_t now, bool succeeded)
    {
        m_last = now;
        m_pause = succeeded ? 0 : std::clamp(m_pause * 2, m_first, m_longest);
    }
    // The next attempt at once.
    void reset() { m_pause = 0; }
    // True after a failed attempt, until a success or reset().
    bool failing() const { return m_pause != 0; }
    // The tick from which the next attempt is due.
    std::uint32_t nextTick() const { return m_last + m_pause; }

private:
    std::uint32_t m_first;
    std::uint32_t m_longest;
    std::uint32_t m_pause = 0;   // 0 while the next attempt may come at once
    std::uint32_t m_last = 0;    // the tick of the last attempt
};

} // namespace platform
