// The update notification record another program's window sends.

#include "shared/SwUpdatr.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    const auto record = TSoftwareUpdaterThread::TUpdateNotification::FromBytes(bytes);
    if (!record)
        return 0;
    record->ProductName();
    // A record that was accepted goes back to the same bytes, or to its name cut at the first zero.
    const auto again = TSoftwareUpdaterThread::TUpdateNotification::FromBytes(record->ToBytes());
    if (!again || again->ProductName() != record->ProductName() || again->state != record->state)
        std::abort();
    return 0;
}
