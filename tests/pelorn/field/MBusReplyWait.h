#pragma once

#include "pelorn/field/ModbusMBusClient.h"
#include "tests/peers/ModbusRtuLine.h"

// For the life of the object, every M-Bus frame a client writes waits until the simulated line has answered it and
// the answer is in the device, before the client's reply window opens: the windows are tens of milliseconds at the
// rates tests use, which a loaded machine can miss while the line's thread waits for a processor.
class ScopedMBusReplyWait {
public:
    explicit ScopedMBusReplyWait(const peers::ModbusRtuLine& line)
    {
        pelorn::SetMBusReplyGate([&line](const QByteArray& frame) { line.waitForReplyTo(frame); });
    }
    ~ScopedMBusReplyWait() { pelorn::SetMBusReplyGate({}); }
    ScopedMBusReplyWait(const ScopedMBusReplyWait&) = delete;
    ScopedMBusReplyWait& operator=(const ScopedMBusReplyWait&) = delete;
};
