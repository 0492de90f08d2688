/*
 * Keeps the process-wide gate as a shared pointer behind a mutex. The call copies the pointer
 * under the lock and runs the gate outside it, so replacing the gate meanwhile cannot destroy it
 * mid-call.
 */
#include "platform/SerialReplyGate.h"

#include <memory>
#include <mutex>

namespace platform {

namespace {

std::mutex replyGateMutex;
std::shared_ptr<const SerialReplyGate> replyGate;  // guarded by replyGateMutex

} // namespace

void setSerialReplyGate(SerialReplyGate gate)
{
    // An empty function is stored as null, so no gate runs afterwards.
    auto shared = gate ? std::make_shared<const SerialReplyGate>(std::move(gate)) : nullptr;
    std::lock_guard lock(replyGateMutex);
    replyGate = std::move(shared);
}

void passSerialReplyGate(const QString& port, const uint8_t* frame, int length)
{
    std::shared_ptr<const SerialReplyGate> gate;
    {
        std::lock_guard lock(replyGateMutex);
        gate = replyGate;
    }
    if (gate)
        (*gate)(port, QByteArray(reinterpret_cast<const char*>(frame), length));
}

} // namespace platform
