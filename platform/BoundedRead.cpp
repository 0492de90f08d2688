/*
 * Reads the device in 16 KiB chunks until end of data, turning any read error or any byte past
 * limit into a flag with bytes emptied.
 */
#include "platform/BoundedRead.h"

#include <QIODevice>

#include <algorithm>

namespace platform {

BoundedRead readBounded(QIODevice& device, qint64 limit)
{
    BoundedRead result;
    if (!device.isSequential() && device.size() > limit) {
        result.tooLarge = true;
        return result;
    }
    if (!device.isSequential())
        result.bytes.reserve(device.size() - device.pos());
    char chunk[16 * 1024];
    for (;;) {
        // Asks for at most one byte past the limit: with limit 10 and 10 bytes held, want is 1,
        // and one more byte proves tooLarge.
        const qint64 want = std::min<qint64>(sizeof chunk, limit + 1 - result.bytes.size());
        const qint64 n = device.read(chunk, want);
        if (n < 0) {
            result.failed = true;
            result.bytes.clear();
            return result;
        }
        if (n == 0)
            return result;
        result.bytes.append(chunk, n);
        if (result.bytes.size() > limit) {
            result.tooLarge = true;
            result.bytes.clear();
            return result;
        }
    }
}

} // namespace platform
