/*
 * Writes debug lines to standard error when DEBUGPRINT was set at first use, one whole line at a
 * time.
 */
#include "platform/DebugPrint.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {

bool debugOutputEnabled()
{
    static const bool enabled = std::getenv("DEBUGPRINT") != nullptr;
    return enabled;
}

void debugOutput(const QString& line)
{
    if (!debugOutputEnabled())
        return;
    // One lock so lines of different threads never interleave.
    static std::mutex mutex;
    // Encoding happens before the lock so the lock covers only the writes.
    const QByteArray bytes = line.toUtf8();
    std::lock_guard lock(mutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace platform
