#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace platform {

// Called with each frame a serial master wrote, before its reply time-out starts (none unless set). Tests let a
// simulated line in the same process answer first, so that a loaded machine cannot push the answer past a
// time-out of tens of milliseconds. Process-wide.
using SerialReplyGate = std::function<void(const QString& port, const QByteArray& frame)>;
void setSerialReplyGate(SerialReplyGate gate);
// Runs the gate, if one is set.
void passSerialReplyGate(const QString& port, const uint8_t* frame, int length);

} // namespace platform
