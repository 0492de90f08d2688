#pragma once

#include "platform/SerialReplyGate.h"
#include "tests/peers/ModbusRtuLine.h"

// For the life of the object, every frame a serial client writes to the device of a simulated line waits until the
// line has answered it and the answer is in the device, before the client's reply time-out starts: those time-outs
// are tens of milliseconds at the rates tests use, which a loaded machine can miss while the line's thread waits
// for a processor. Bytes a fault delays on purpose stay delayed.
class ScopedSerialReplyWait {
public:
    ScopedSerialReplyWait()
    {
        platform::setSerialReplyGate([](const QString& port, const QByteArray& frame) {
            peers::ModbusRtuLine::waitForReplyOn(port, frame);
        });
    }
    ~ScopedSerialReplyWait() { platform::setSerialReplyGate({}); }
    ScopedSerialReplyWait(const ScopedSerialReplyWait&) = delete;
    ScopedSerialReplyWait& operator=(const ScopedSerialReplyWait&) = delete;
};
