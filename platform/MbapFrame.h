#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

class TcpClient;

// Modbus TCP application header: transaction id, protocol id, length (unit id + PDU), unit id.
constexpr int MbapHeaderSize = 7;

enum class MbapReadStatus {
    Complete,           // the whole frame its header announces has been received
    TimedOut,           // the deadline came first; received tells how much of the frame arrived
    TransportFailure,   // the connection failed or the peer closed it; the TcpClient has closed it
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

} // namespace platform
