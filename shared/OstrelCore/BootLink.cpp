/*
 * Carries boot-loader request PDUs to a device, either over Modbus RTU on a serial port or over
 * Modbus TCP, directly or wrapped in the interface's tunnel function. TBootTarget::Request picks
 * the addressing, calls the medium's Exchange, and then checks the reply PDU's length or takes the
 * tunnel envelope off. Each medium turns what happens on its transport into a TLinkReply kind:
 * PortLost for a missing or failing link, NoReply for silence, BadFrame for failed checks,
 * Exception for a refusal. Exchange reports PortLost until Open has succeeded. The serial medium
 * remembers whether its last exchange failed, so that the next one first waits out a late reply.
 */
#include "shared/OstrelCore/BootLink.h"

#include "platform/Crc16.h"
#include "platform/MbapFrame.h"
#include "platform/SerialPort.h"
#include "platform/SerialReplyGate.h"
#include "platform/TcpClient.h"

#include <algorithm>
#include <array>
#include <thread>

namespace ostrel {

namespace {

using std::chrono::milliseconds;

constexpr uint8_t TunnelFunction = 0x42;
constexpr uint8_t GatewayNoPath = 10;
// GatewayNoPath and GatewayNoAnswer are exception codes that the TCP medium reports as NoReply;
// Request does the same for GatewayNoAnswer from inside the tunnel.
constexpr uint8_t GatewayNoAnswer = 11;   // the interface's exception when the device behind it stays silent
// Buffer size for one RTU frame: address, at most 253 PDU bytes and two CRC bytes.
constexpr int MaxFrame = 256;

} // namespace

// ---- Modbus RTU on a serial port

TSerialBootMedium::TSerialBootMedium(QString portName, int32_t baudRate, int parity)
    : m_portName(std::move(portName)), m_baudRate(baudRate), m_parity(parity)
{
}

TSerialBootMedium::~TSerialBootMedium() { Close(); }

// The port is stored only after both opening and configuring have succeeded; on failure the
// temporary port is dropped and m_port keeps what it had.
bool TSerialBootMedium::Open(QString& error)
{
    auto port = std::make_unique<platform::SerialPort>();
    if (port->open(m_portName) != platform::SerialPort::OpenResult::Opened) {
        error = port->errorString();
        return false;
    }
    platform::SerialLineSettings line;
    line.baudRate = m_baudRate;
    // Any parity value other than 1 or 2 means none.
    line.parity = m_parity == 1 ? platform::SerialParity::Odd
                  : m_parity == 2 ? platform::SerialParity::Even
                                  : platform::SerialParity::None;
    line.dtr = line.rts = true;
    if (!port->configure(line)) {
        error = port->errorString();
        return false;
    }
    m_port = std::move(port);
    // A freshly opened link has no late reply to wait for.
    m_lastFailed = false;
    return true;
}

// Can be called repeatedly; afterwards every Exchange reports PortLost.
void TSerialBootMedium::Close()
{
    if (m_port)
        m_port->close();
    m_port.reset();
}

QString TSerialBootMedium::Describe() const { return QStringLiteral("%1, %2 baud").arg(m_portName).arg(m_baudRate); }

// Rounds up to whole microseconds. Example: 7 characters at 9600 baud without parity are 70 bits,
// 70,000,000 / 9600 = 7291.7, giving 7292 µs. A baud rate of 0 or below gives 0.
std::chrono::microseconds TSerialBootMedium::LineTime(int characters) const
{
    if (m_baudRate <= 0)
        return {};
    // Start bit, 8 data bits, the parity bit when there is one, one stop bit.
    const int64_t bits = int64_t(characters) * (m_parity == 1 || m_parity == 2 ? 11 : 10);
    return std::chrono::microseconds((bits * 1000000 + m_baudRate - 1) / m_baudRate);
}

TLinkReply TSerialBootMedium::Exchange(uint8_t slave, const QByteArray& request, int replyLength,
                                       milliseconds timeout)
{
    TLinkReply reply;
    // A PDU of more than 253 bytes would not fit MaxFrame together with the address and the CRC.
    if (!m_port || !m_port->isOpen() || request.size() > 253) {
        reply.Result = TLinkReply::PortLost;
        return reply;
    }
    if (m_lastFailed) {
        // A late reply to the failed request has crossed the line by the end of its window; the purge below drops
        // it, and the request itself has left the wire before the next one follows.
        const auto due = m_lastSend + m_lastWindow;
        if (std::chrono::steady_clock::now() < due)
            std::this_thread::sleep_until(due);
    }
    // Drops whatever is still pending on the port, including a late reply to an earlier request.
    m_port->purge();

    std::array<uint8_t, MaxFrame> frame;
    frame[0] = slave;
    std::copy(request.begin(), request.end(), frame.begin() + 1);
    const int length = int(request.size()) + 1;
    const uint16_t crc = platform::crc16Modbus(frame.data(), size_t(length));
    // The CRC is sent low byte first.
    frame[length] = uint8_t(crc);
    frame[length + 1] = uint8_t(crc >> 8);
    // write() only hands the frame to the system: the device's time-out starts once the frame has left the wire
    // (over a second for a block at 2400 baud), and each part of the reply is given the time it takes to cross it.
    const auto onWire = LineTime(length + 2);
    // A tunnel reply may be as long as a full frame. Otherwise the reply is the PDU plus address
    // and CRC, and never shorter than the 5 bytes of an exception frame.
    const int longestReply = replyLength == TunnelReplyLength ? MaxFrame : std::max(replyLength + 3, 5);
    m_lastSend = std::chrono::steady_clock::now();
    m_lastWindow = onWire + timeout + LineTime(longestReply);
    // The flag is set before the write and cleared only once a reply frame passes its checks, so
    // every early return below leaves it set and makes the next Exchange wait until m_lastSend +
    // m_lastWindow.
    m_lastFailed = true;
    // The write time-out is 50 ms plus 1 ms per frame byte.
    if (m_port->write(frame.data(), length + 2, milliseconds(50 + length)) != length + 2) {
        reply.Result = TLinkReply::PortLost;
        return reply;
    }
    platform::passSerialReplyGate(m_portName, frame.data(), length + 2);

    // Exact lengths, so a complete reply never waits for the time-out.
    std::array<uint8_t, MaxFrame> rx;
    // Reads 5 bytes first, the length of an exception frame (address, function with 0x80, code,
    // CRC). The wait covers the request on the wire, the device's time-out and those 5 characters
    // on the line.
    int64_t got = m_port->read(rx.data(), 5, std::chrono::ceil<milliseconds>(onWire + timeout + LineTime(5)));
    if (m_port->vanished() || got < 0) {
        reply.Result = TLinkReply::PortLost;
        return reply;
    }
    if (got < 5) {
        // Nothing at all is silence; 1 to 4 bytes are a cut-off frame.
        reply.Result = got == 0 ? TLinkReply::NoReply : TLinkReply::BadFrame;
        return reply;
    }
    int total = 5;
    if (!(rx[1] & 0x80))
        total = replyLength == TunnelReplyLength ? 6 + (rx[2] << 8 | rx[3]) : replyLength + 3;
    // Keeps the second read inside the rx buffer.
    if (total > MaxFrame) {
        reply.Result = TLinkReply::BadFrame;
        return reply;
    }
    if (total > got) {
        const int64_t rest = m_port->read(rx.data() + got, total - got,
                                          std::chrono::ceil<milliseconds>(timeout + LineTime(int(total - got))));
        if (m_port->vanished() || rest < 0) {
            reply.Result = TLinkReply::PortLost;
            return reply;
        }
        got += rest;
    }
    // The CRC-16/Modbus of a whole frame, including its own CRC bytes, is 0 when the frame is
    // intact. The address and the function (with the exception bit masked off) must echo the
    // request.
    if (got < total || platform::crc16Modbus(rx.data(), size_t(got)) != 0 || rx[0] != slave ||
        (rx[1] & 0x7F) != uint8_t(request[0])) {
        reply.Result = TLinkReply::BadFrame;
        return reply;
    }
    m_lastFailed = false;
    if (rx[1] & 0x80) {
        reply.Result = TLinkReply::Exception;
        reply.ExceptionCode = rx[2];
        return reply;
    }
    // The PDU is the frame without the leading address and the two trailing CRC bytes.
    reply.Pdu = QByteArray(reinterpret_cast<const char*>(rx.data() + 1), got - 3);
    return reply;
}

// ---- Modbus TCP

TTcpBootMedium::TTcpBootMedium(QString host, int port, milliseconds connectTimeout)
    : m_host(std::move(host)), m_port(port), m_connectTimeout(connectTimeout)
{
}

TTcpBootMedium::~TTcpBootMedium() { Close(); }

bool TTcpBootMedium::Open(QString& error)
{
    auto socket = std::make_unique<platform::TcpClient>();
    // The connect time-out is passed on as whole milliseconds.
    if (!socket->connectTo(m_host, m_port, int(m_connectTimeout.count()))) {
        error = QStringLiteral("no connection to %1:%2").arg(m_host).arg(m_port);
        return false;
    }
    m_socket = std::move(socket);
    return true;
}

void TTcpBootMedium::Close()
{
    if (m_socket)
        m_socket->disconnect();
    m_socket.reset();
}

QString TTcpBootMedium::Describe() const { return QStringLiteral("Modbus TCP %1:%2").arg(m_host).arg(m_port); }

TLinkReply TTcpBootMedium::Exchange(uint8_t slave, const QByteArray& request, int replyLength, milliseconds timeout)
{
    Q_UNUSED(replyLength);   // the header announces the length
    TLinkReply reply;
    // discardInput drops stale input before the request; if it fails, the link counts as lost.
    if (!m_socket || !m_socket->isConnected() || request.size() > 253 || !m_socket->discardInput()) {
        reply.Result = TLinkReply::PortLost;
        return reply;
    }
    // The 16-bit id wraps from 65535 to 0.
    const uint16_t transaction = ++m_transaction;
    const int length = int(request.size()) + 1;
    QByteArray frame;
    frame.append(char(transaction >> 8));
    frame.append(char(transaction));
    // Protocol id 0, then the length field, which counts the unit id plus the PDU.
    frame.append(2, '\0');
    frame.append(char(length >> 8));
    frame.append(char(length));
    frame.append(char(slave));
    frame.append(request);
    if (!m_socket->write(frame.constData(), frame.size(), int(timeout.count()) + 50)) {
        reply.Result = TLinkReply::PortLost;
        return reply;
    }

    // One deadline covers every read, so replies of other transactions that are passed over do not
    // lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::array<uint8_t, platform::MbapHeaderSize + MaxFrame> rx;
        const platform::MbapReadResult read = platform::readMbapFrame(*m_socket, rx.data(), int(rx.size()), deadline);
        if (read.status == platform::MbapReadStatus::TransportFailure) {
            reply.Result = TLinkReply::PortLost;
            return reply;
        }
        if (read.status != platform::MbapReadStatus::Complete) {
            reply.Result = read.received == 0 ? TLinkReply::NoReply : TLinkReply::BadFrame;
            return reply;
        }
        // A late reply to an earlier request: the one asked for may still come.
        if (uint16_t(rx[0] << 8 | rx[1]) != transaction)
            continue;
        const uint8_t* pdu = rx.data() + platform::MbapHeaderSize;
        const int pduLength = read.received - platform::MbapHeaderSize;
        // The protocol id must be 0, the PDU must hold at least a function and a byte, and the
        // unit id and the function must echo the request.
        if (rx[2] != 0 || rx[3] != 0 || read.received > int(rx.size()) || pduLength < 2 || rx[6] != slave ||
            (pdu[0] & 0x7F) != uint8_t(request[0])) {
            reply.Result = TLinkReply::BadFrame;
            return reply;
        }
        if (pdu[0] & 0x80) {
            if (pduLength != 2) {
                reply.Result = TLinkReply::BadFrame;
                return reply;
            }
            reply.ExceptionCode = pdu[1];
            // ExceptionCode stays set even when the gateway's 10 or 11 is reported as NoReply.
            reply.Result = pdu[1] == GatewayNoPath || pdu[1] == GatewayNoAnswer ? TLinkReply::NoReply
                                                                               : TLinkReply::Exception;
            return reply;
        }
        // The PDU is kept with its function code; only the MBAP header is dropped.
        reply.Pdu = QByteArray(reinterpret_cast<const char*>(pdu), pduLength);
        return reply;
    }
}

// ---- addressing

TLinkReply TBootTarget::Request(TBootMedium& medium, const QByteArray& request, int replyLength,
                                milliseconds timeout) const
{
    if (!m_tunnel) {
        TLinkReply reply = medium.Exchange(m_slave, request, replyLength, timeout);
        // A direct reply must have exactly the expected PDU length.
        if (reply.ok() && reply.Pdu.size() != replyLength)
            reply.Result = TLinkReply::BadFrame;
        return reply;
    }
    QByteArray envelope;
    // The tunnel length counts every byte after the length field: the zero, group, two object code
    // bytes, the zero and the request. An identify request of 3 bytes gives 8.
    const int rest = int(request.size()) + 5;
    envelope.append(char(TunnelFunction));
    envelope.append(char(rest >> 8));
    envelope.append(char(rest));
    envelope.append('\0');
    envelope.append(char(m_group));
    envelope.append(char(m_objectCode >> 8));
    envelope.append(char(m_objectCode));
    envelope.append('\0');
    envelope.append(request);
    TLinkReply reply = medium.Exchange(m_slave, envelope, TunnelReplyLength, timeout);
    // The serial medium passes an interface's exception 11 on as an Exception; here it becomes
    // silence.
    if (reply.Result == TLinkReply::Exception && reply.ExceptionCode == GatewayNoAnswer)
        reply.Result = TLinkReply::NoReply;
    if (!reply.ok())
        return reply;
    const QByteArray& outer = reply.Pdu;
    // The smallest valid reply is the 8 envelope bytes plus a 2-byte inner PDU. Bytes 4 to 6
    // (group and object code) must echo the request's.
    if (outer.size() < 10 || outer.mid(4, 3) != envelope.mid(4, 3)) {
        reply.Result = TLinkReply::BadFrame;
        return reply;
    }
    QByteArray inner = outer.mid(8);
    // The tunneled device's own refusal: its function with 0x80 and one code byte.
    if (uint8_t(inner[0]) == (uint8_t(request[0]) | 0x80) && inner.size() == 2) {
        reply.Result = TLinkReply::Exception;
        reply.ExceptionCode = uint8_t(inner[1]);
        reply.Pdu.clear();
        return reply;
    }
    if (inner.size() != replyLength || inner[0] != request[0]) {
        reply.Result = TLinkReply::BadFrame;
        reply.Pdu.clear();
        return reply;
    }
    reply.Pdu = inner;
    return reply;
}

QString TBootTarget::Describe() const
{
    // The object code is shown as four upper-case hexadecimal digits, 0x1A as "001A".
    return m_tunnel ? QStringLiteral("group %1, object code %2 through the interface at %3")
                          .arg(m_group)
                          .arg(QString::number(m_objectCode, 16).toUpper().rightJustified(4, u'0'))
                          .arg(m_slave)
                    : QStringLiteral("address %1").arg(m_slave);
}

} // namespace ostrel
