#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

class SerialPort;

// Keeps the late reply of a failed Modbus RTU exchange from answering a later request to the same slave, which
// has no transaction id to tell the two apart: after an exchange whose reply was not taken whole (no reply in
// time, a damaged, cut, foreign or overlong frame), the next different request to that slave waits until the line
// has been quiet for the exchange's quiet time, counted from the failure or the last byte that came since, and
// drops what came. Requests to other slaves do not wait (a late reply carries its own slave's address), nor does a
// repeat of the failed request (a late reply to it answers the repeat truly; the wait moves to the request after).
// One serial master owns an instance and calls it on its own thread.
class RtuLateReplies {
public:
    using Clock = std::chrono::steady_clock;

    // Before frame (slave address first) goes to slave: waits out a late reply that could pass as its answer,
    // then leaves the line's input to the caller's purge. A line that never falls quiet is waited on for no longer
    // than three quiet times after the failure.
    void waitOut(SerialPort& port, const uint8_t* frame, int length);
    // After the exchange of frame: unsettled when its reply was not taken whole; quiet is how long the line must
    // stay silent before a late reply of it can no longer come (the reply time-out).
    void exchanged(const uint8_t* frame, int length, bool unsettled, std::chrono::milliseconds quiet);
    // A port opened anew carries nothing of the old one.
    void clear() { m_unsettled.clear(); }

    // Exchanges still waited out before a different request to their slave.
    int unsettledCount() const { return int(m_unsettled.size()); }

private:
    struct Unsettled {
        std::vector<uint8_t> frame;      // the request, slave address first
        Clock::time_point since;         // the failure, or the last late byte seen
        std::chrono::milliseconds quiet;
    };

    std::vector<Unsettled> m_unsettled;  // at most one per slave
};

// Called when a serial master begins to wait out a late reply (none unless set). Tests let a simulated line send
// a reply it held back at that moment, so that it comes during the wait however slowly this machine runs.
// Process-wide.
using LateReplyWaitGate = std::function<void()>;
void setLateReplyWaitGate(LateReplyWaitGate gate);

} // namespace platform
