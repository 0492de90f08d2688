#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace platform {

class TcpClient;

// Modbus TCP application header: transaction id, protocol id, length (unit id + PDU), unit id.
constexpr int MbapHeaderSize = 7;

enum class MbapReadStatus {
    Complete,             // the whole frame its header announces has been received
    TimedOut,             // the deadline came first; received tells how much of the frame arrived
    TransportFailure,     // the connection failed or the peer closed it; the TcpClient has closed it
    TimedOutInLateReply,  // readMbapReply: the deadline came inside a late reply; nothing of the awaited one came,
                          // and the stream is out of step
};

struct MbapReadResult {
    MbapReadStatus status;
    // Bytes of the frame received, header included, also those beyond the buffer.
    int received;
};

// Reads one frame from a byte stream that delivers it in pieces of any size: first the header, then exactly as
// many bytes as its length field announces, waiting until the deadline for each piece. Bytes after the frame stay
// unread for the next one. frame takes the first capacity bytes (at least MbapHeaderSize); the rest of a frame too
// long for it is read and dropped, so the stream stays in step. A deadline already past takes only what has arrived.
MbapReadResult readMbapFrame(TcpClient& connection, uint8_t* frame, int capacity,
                             std::chrono::steady_clock::time_point deadline);

// Transaction ids of a connection's requests whose replies were not taken in time. Those replies may still come,
// ahead of a later request's, and are then skipped rather than taken for it. Keeps the most recent ones; a new
// connection starts empty.
class MbapLateReplies {
public:
    static constexpr int Capacity = 16;

    void add(uint16_t id);
    bool contains(uint16_t id) const;
    // Forgets id; true when it was there. A request forgets its own id before it goes out: after a wrap of the
    // counter, an earlier request of the same id can no longer be told apart.
    bool take(uint16_t id);
    void clear() { m_count = 0; }

private:
    std::array<uint16_t, Capacity> m_ids{};
    int m_count = 0;   // the first m_count entries, oldest first
};

// Reads the reply to the request of transaction id `id`: frames that carry the id of a late reply are read whole
// and skipped, each forgotten as it passes (one reply per request). Any other frame is returned as readMbapFrame
// returns it, its id unchecked.
MbapReadResult readMbapReply(TcpClient& connection, uint8_t* frame, int capacity,
                             std::chrono::steady_clock::time_point deadline, uint16_t id, MbapLateReplies& late);

} // namespace platform
