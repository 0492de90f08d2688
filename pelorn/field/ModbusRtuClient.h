#pragma once

#include "pelorn/field/Communic.h"
#include "platform/RtuLateReplies.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace platform {
class SerialPort;
}

namespace pelorn {

// Modbus RTU master on one serial port: line settings 8 data bits, 1 stop bit and the channel's parity, the
// silent interval between frames, CRC-16/MODBUS framing, and replies whose length is known or announced.
class TModbusRtuClient : public TModbusClient {
public:
    static constexpr int MaxRequestPdu = 253;
    static constexpr int MaxFrame = 256;

    // The port stays closed. replyTimeout in ms: the longest wait of one read.
    TModbusRtuClient(const QString& comPort, uint32_t baudRate, int32_t parity, uint32_t replyTimeout);
    ~TModbusRtuClient() override;

    bool Open() override;
    void Close() override;
    bool IsOpen() override;
    int Transaction(uint8_t unitId, const uint8_t* pdu, int pduLength, uint8_t* reply, int replySize,
                    int& replyLength, int lengthPos = 0, int lengthMul = 1) override;

    // 3.5 characters of 11 bits at the baud rate, in whole ms, at least 2.
    static uint32_t SilentIntervalFor(uint32_t baudRate);
    uint32_t SilentInterval() const { return m_silentInterval; }

    // The port's time-outs in force, in ms: a read waits up to readConstant (0: it takes what has arrived);
    // a write of n bytes may take n x writeMultiplier + writeConstant.
    struct PortTimeouts {
        uint32_t readConstant = 0;
        uint32_t writeMultiplier = 1;
        uint32_t writeConstant = 50;
    };
    PortTimeouts Timeouts() const { return m_timeouts; }
    uint32_t BaudRate() const { return m_baudRate; }
    const QString& ComPort() const { return m_comPort; }

protected:
    // Null while closed.
    platform::SerialPort* Port() const { return m_port.get(); }
    void SetTimeouts(const PortTimeouts& timeouts) { m_timeouts = timeouts; }
    // A new line speed of the open port: the silent interval follows it.
    void SetLineBaudRate(uint32_t baudRate);

private:
    using Clock = std::chrono::steady_clock;

    QString m_comPort;
    uint32_t m_baudRate;
    int32_t m_parity;
    uint32_t m_replyTimeout;
    uint32_t m_silentInterval = 0;
    PortTimeouts m_timeouts;
    std::unique_ptr<platform::SerialPort> m_port;
    // End of the last bus activity; empty while there is none.
    std::optional<Clock::time_point> m_lastActivity;
    platform::RtuLateReplies m_lateReplies;
};

} // namespace pelorn
