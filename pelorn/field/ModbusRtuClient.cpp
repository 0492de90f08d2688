#include "pelorn/field/ModbusRtuClient.h"

#include "platform/Crc16.h"
#include "platform/SerialPort.h"
#include "platform/SerialReplyGate.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

namespace pelorn {

TModbusRtuClient::TModbusRtuClient(const QString& comPort, uint32_t baudRate, int32_t parity, uint32_t replyTimeout)
    : m_comPort(comPort), m_baudRate(baudRate), m_parity(parity), m_replyTimeout(replyTimeout)
{
}

TModbusRtuClient::~TModbusRtuClient() { Close(); }

uint32_t TModbusRtuClient::SilentIntervalFor(uint32_t baudRate)
{
    if (baudRate == 0)
        return 2;
    return std::max<uint32_t>(2, (77000 / baudRate) / 2);
}

bool TModbusRtuClient::Open()
{
    // The port object belongs to the thread that opens it: the communication thread, not the one that made us.
    m_port = std::make_unique<platform::SerialPort>();
    int code = 0;
    switch (m_port->open(m_comPort)) {
    case platform::SerialPort::OpenResult::OpenFailed:
        code = mbOpenFailed;
        break;
    case platform::SerialPort::OpenResult::SettingsUnreadable:
        code = mbReadSettings;
        break;
    case platform::SerialPort::OpenResult::Opened: {
        platform::SerialLineSettings line;
        line.baudRate = int32_t(std::min<uint32_t>(m_baudRate, INT32_MAX));
        line.parity = m_parity == 1   ? platform::SerialParity::Odd
                      : m_parity == 2 ? platform::SerialParity::Even
                                      : platform::SerialParity::None;
        line.dtr = false;
        line.rts = false;
        if (!m_port->configure(line))
            code = mbShortReply;
        break;
    }
    }
    if (code == 0) {
        m_silentInterval = SilentIntervalFor(m_baudRate);
        m_timeouts = {m_replyTimeout, 1, 50};
        m_lastActivity.reset();
        m_lateReplies.clear();
        CommLog("- Open COM port %s: OK", qUtf8Printable(m_comPort));
        return true;
    }
    const QString error = m_port->errorString();
    if (code != mbOpenFailed)
        Close();
    m_port.reset();
    CommLog("- Open COM port %s: ERROR 0x%04X: %s", qUtf8Printable(m_comPort), unsigned(code),
            qUtf8Printable(error));
    return false;
}

void TModbusRtuClient::Close()
{
    if (m_port && m_port->isOpen()) {
        CommLog("- Close COM port %s", qUtf8Printable(m_comPort));
        m_port->close();
    }
    m_port.reset();
}

bool TModbusRtuClient::IsOpen() { return m_port && m_port->isOpen(); }

void TModbusRtuClient::SetLineBaudRate(uint32_t baudRate)
{
    m_baudRate = baudRate;
    m_silentInterval = SilentIntervalFor(baudRate);
}

int TModbusRtuClient::Transaction(uint8_t unitId, const uint8_t* pdu, int pduLength, uint8_t* reply, int replySize,
                                  int& replyLength, int lengthPos, int lengthMul)
{
    if (!IsOpen())
        return mbNotOpen;
    if (pduLength > MaxRequestPdu)
        return mbRequestTooLong;
    pduLength = std::max(pduLength, 0);

    uint8_t frame[MaxFrame];
    frame[0] = unitId;
    if (pduLength > 0)
        std::memcpy(frame + 1, pdu, size_t(pduLength));
    const uint16_t crc = platform::crc16Modbus(frame, size_t(pduLength + 1));
    frame[pduLength + 1] = uint8_t(crc);
    frame[pduLength + 2] = uint8_t(crc >> 8);
    const int frameLength = pduLength + 3;

    // How long one read waits, and how long a failed exchange's late reply may still come.
    const std::chrono::milliseconds replyTimeout(m_timeouts.readConstant);
    m_lateReplies.waitOut(*m_port, frame, frameLength);
    if (m_lastActivity) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *m_lastActivity).count();
        if (elapsed < int64_t(m_silentInterval))
            std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(m_silentInterval) - elapsed));
    }
    // After the pause, so that nothing that came during it is read as the reply.
    m_port->purge();
    CommLogFrame("   -> ", frame, frameLength);
    // The end of the frame on the wire, estimated at 9600 baud whatever the line's speed.
    m_lastActivity = Clock::now() + std::chrono::microseconds(int64_t(frameLength) * 11 * 1000000 / 9600);
    const std::chrono::milliseconds writeTime(int64_t(frameLength) * m_timeouts.writeMultiplier
                                              + m_timeouts.writeConstant);
    if (m_port->write(frame, frameLength, writeTime) != frameLength) {
        m_lateReplies.exchanged(frame, frameLength, true, replyTimeout);
        return mbNoReply;
    }
    platform::passSerialReplyGate(m_comPort, frame, frameLength);

    const int expected = replyLength > 0 ? std::min(replyLength + 3, MaxFrame) : MaxFrame;
    uint8_t in[MaxFrame];
    // Each read waits up to the reply time-out: a reply may take up to three of them.
    const auto readInto = [&](int at, int count) {
        return int(std::max<int64_t>(m_port->read(in + at, count, replyTimeout), 0));
    };
    int got = readInto(0, 5);
    int wanted = 5;
    bool beyondFrame = false;
    if (got == 5 && !(in[1] & 0x80)) {
        int remaining = expected - 5;
        if (lengthPos > 0) {
            if (got < lengthPos && lengthPos <= MaxFrame)
                got += readInto(got, lengthPos - got);
            if (got >= lengthPos)
                remaining = lengthMul * in[lengthPos - 1] + lengthPos + 2 - got;
        }
        // An announced length past the largest frame is read up to that frame's end only.
        if (remaining > MaxFrame - got) {
            remaining = MaxFrame - got;
            beyondFrame = true;
        }
        wanted = got + std::max(remaining, 0);
        if (remaining > 0)
            got += readInto(got, remaining);
    }
    m_lastActivity = Clock::now();
    CommLogFrame("   <- ", in, got);

    // Unsettled: more of this exchange's reply, or all of it, may still be on its way.
    bool unsettled = true;
    int result = mbFunction;
    if (got < 5) {
        result = mbShortReply;
    } else if (beyondFrame || platform::crc16Modbus(in, size_t(got)) != 0) {
        result = mbDamaged;
    } else if (in[0] != unitId) {
        result = mbUnitOrSize;
    } else {
        const bool own = pduLength > 0 && in[1] == pdu[0];
        const bool exception = pduLength > 0 && !own && (in[1] & 0x7F) == pdu[0];
        // A frame short of its length, or another request's answer: this one's own may still come.
        unsettled = got != wanted || !(own || exception);
        if (got - 3 > replySize) {
            result = mbBufferTooSmall;
        } else {
            replyLength = got - 3;
            std::memcpy(reply, in + 1, size_t(replyLength));
            result = own ? mbOk : exception ? mbFunction + reply[1] : mbFunction;
        }
    }
    m_lateReplies.exchanged(frame, frameLength, unsettled, replyTimeout);
    return result;
}

} // namespace pelorn
