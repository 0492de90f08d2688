/*
 * Reads Modbus TCP frames from a TcpClient that delivers bytes in pieces, and keeps the
 * transaction ids whose replies came too late. readMbapFrame first asks for the header, then for
 * the size that header announces, waiting until the deadline between reads. readMbapReply calls
 * readMbapFrame in a loop and skips each frame whose id is still in the MbapLateReplies list,
 * forgetting that id as the frame passes.
 */
#include "platform/MbapFrame.h"

#include "platform/TcpClient.h"

#include <algorithm>
#include <cassert>
#include <climits>

namespace platform {

namespace {

// The frame's size as its header tells it, never less than the header itself.
int announcedSize(const uint8_t* header)
{
    // The big-endian length in bytes 4 and 5 counts the unit id and PDU, which follow the first 6
    // bytes; a length of 6 gives 12 bytes, and a length of 0 still gives the 7-byte header.
    return std::max(MbapHeaderSize, 6 + (header[4] << 8 | header[5]));
}

int msUntil(std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    // A past deadline gives 0, which the caller treats as timed out; the upper clamp keeps the
    // value inside an int for waitForData.
    return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : int(left);
}

} // namespace

MbapReadResult readMbapFrame(TcpClient& connection, uint8_t* frame, int capacity,
                             std::chrono::steady_clock::time_point deadline)
{
    assert(capacity >= MbapHeaderSize);
    int received = 0;
    int wanted = MbapHeaderSize;
    for (;;) {
        while (received < wanted) {
            uint8_t overflow[512];
            uint8_t* into = overflow;
            int room = std::min<int>(wanted - received, sizeof overflow);
            // Once frame is full, the remaining bytes go into the stack buffer and are dropped, at
            // most 512 per read, so the stream ends up at the start of the next frame.
            if (received < capacity) {
                into = frame + received;
                room = std::min(wanted, capacity) - received;
            }
            const int64_t r = connection.read(into, room);
            if (r < 0)
                return {MbapReadStatus::TransportFailure, received};
            // Nothing is buffered right now, so the loop leaves the inner read and waits for more
            // data.
            if (r == 0)
                break;
            received += int(r);
            // With capacity at least 7, bytes 4 and 5 are always in frame by the time 6 bytes have
            // arrived.
            if (received >= 6)
                wanted = announcedSize(frame);
        }
        if (received >= wanted)
            return {MbapReadStatus::Complete, received};
        const int left = msUntil(deadline);
        if (left == 0)
            return {MbapReadStatus::TimedOut, received};
        if (!connection.waitForData(left))
            return {MbapReadStatus::TransportFailure, received};
    }
}

void MbapLateReplies::add(uint16_t id)
{
    take(id);
    if (m_count == Capacity) {
        std::copy(m_ids.begin() + 1, m_ids.end(), m_ids.begin());
        --m_count;
    }
    m_ids[size_t(m_count++)] = id;
}

bool MbapLateReplies::contains(uint16_t id) const
{
    return std::find(m_ids.begin(), m_ids.begin() + m_count, id) != m_ids.begin() + m_count;
}

bool MbapLateReplies::take(uint16_t id)
{
    const auto end = m_ids.begin() + m_count;
    const auto it = std::find(m_ids.begin(), end, id);
    if (it == end)
        return false;
    std::copy(it + 1, end, it);
    --m_count;
    return true;
}

MbapReadResult readMbapReply(TcpClient& connection, uint8_t* frame, int capacity,
                             std::chrono::steady_clock::time_point deadline, uint16_t id, MbapLateReplies& late)
{
    for (;;) {
        const MbapReadResult got = readMbapFrame(connection, frame, capacity, deadline);
        // Fewer than two bytes carry no transaction id to compare.
        if (got.received < 2 || got.status == MbapReadStatus::TransportFailure)
            return got;
        const uint16_t frameId = uint16_t(frame[0] << 8 | frame[1]);
        if (frameId == id || !late.contains(frameId))
            return got;
        // A late reply cut off by the deadline leaves its remaining bytes in the stream, so the
        // awaited reply cannot be read in step after it.
        if (got.status == MbapReadStatus::TimedOut)
            return {MbapReadStatus::TimedOutInLateReply, 0};
        late.take(frameId);
    }
}

} // namespace platform
