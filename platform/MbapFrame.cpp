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
    return std::max(MbapHeaderSize, 6 + (header[4] << 8 | header[5]));
}

int msUntil(std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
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
            if (received < capacity) {
                into = frame + received;
                room = std::min(wanted, capacity) - received;
            }
            const int64_t r = connection.read(into, room);
            if (r < 0)
                return {MbapReadStatus::TransportFailure, received};
            if (r == 0)
                break;
            received += int(r);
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

} // namespace platform
