/*
 * Implements a Modbus TCP master over one TCP connection. Transaction wraps a request PDU in the
 * MBAP header, writes it, waits for the matching reply through the platform MBAP reader and
 * validates the frame. The read, write, session and configuration helpers build their PDUs through
 * it and check the reply's length and content. The transaction counter and the late-reply set
 * belong to the open connection and are reset on each successful connect. A failure that could
 * leave the byte stream out of step closes the connection, so the next Connect starts clean.
 */
#include "tolvane/field/Communic.h"

#include "platform/DebugPrint.h"
#include "platform/MbapFrame.h"
#include "platform/TcpClient.h"
#include "shared/MiscRout.h"
#include "tolvane/field/DebugRout.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace tolvane {

namespace {

// Big-endian, as are all two-byte Modbus fields.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

void Put16(uint8_t* p, unsigned value)
{
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}

void TraceFrame(const char* format, const uint8_t* bytes, int count)
{
    // The dump is built only when someone reads the trace: this runs on every poll.
    if (platform::debugOutputEnabled())
        DebugPrint(format, qUtf8Printable(HexDump(bytes, uint32_t(count))));
}

// Request PDU of the read functions: function, address, count.
void ReadRequest(uint8_t* pdu, uint8_t function, uint16_t address, uint16_t count)
{
    pdu[0] = function;
    Put16(pdu + 1, address);
    Put16(pdu + 3, count);
}

// The checks of a received reply frame of n bytes, in their order; on an accepted frame the PDU goes to reply.
int CheckFrame(const uint8_t* frame, int n, uint16_t id, const uint8_t* request, int requestLength, uint8_t* reply,
               int replyCapacity, int& replyLength)
{
    if (n < 7)
        return mbShortFrame;
    if (Get16(frame) != id)
        return mbTransactionId;
    if (Get16(frame + 2) != 0)
        return mbProtocolId;
    // The length field counts the unit id and the PDU, so a whole frame has length + 6 bytes; a
    // field of 5 needs 11 bytes.
    if (n < Get16(frame + 4) + 6)
        return mbIncompleteFrame;
    // Capacity is clamped to 0..MaxPdu, so a negative capacity refuses any PDU byte.
    if (n - 7 > std::clamp(replyCapacity, 0, TModbusClient::MaxPdu))
        return mbReplyTooLong;

    TraceFrame("  <- %s", frame + 6, int(n - 6));
    replyLength = int(n - 7);
    // A header without a PDU has no function code to check.
    if (n == 7)
        return mbLength;
    std::memcpy(reply, frame + 7, size_t(replyLength));

    // A matching function code is success. The same code with bit 7 set and an exception byte
    // gives 768 plus that byte, so 0x83 with code 2 gives 770. Anything else gives 768.
    if (requestLength > 0 && reply[0] == request[0])
        return mbOk;
    if (requestLength > 0 && (reply[0] & 0x7F) == request[0] && n >= 9)
        return mbFunction + reply[1];
    return mbFunction;
}

} // namespace

TModbusClient::TModbusClient(const QString& host, int port, int connectTimeout, uint32_t responseTimeout)
    : m_host(host), m_port(port), m_connectTimeout(connectTimeout), m_responseTimeout(responseTimeout),
      m_connection(std::make_unique<platform::TcpClient>())
{
}

TModbusClient::~TModbusClient() = default;

bool TModbusClient::IsConnected()
{
    // Checking for a peer close first lets a socket the peer has closed report not connected.
    return m_connection->checkForGracefulDisconnect() && m_connection->isConnected();
}

bool TModbusClient::Connect(const QString& host, int port)
{
    if (IsConnected())
        return true;
    // A leftover socket is closed first. A successful connect restarts ids at 0 and forgets the
    // old connection's late replies.
    m_connection->disconnect();
    if (m_connection->connectTo(host, port, m_connectTimeout)) {
        m_transactionCounter = 0;
        m_lateReplies.clear();
    }
    return IsConnected();
}

void TModbusClient::Disconnect() { m_connection->disconnect(); }

int TModbusClient::Dropped(int result)
{
    // A failed transport is closed so that the poll loop sees it disconnected and reconnects.
    m_connection->disconnect();
    return result;
}

int TModbusClient::Transaction(uint8_t unitId, const uint8_t* request, int requestLength, uint8_t* reply,
                               int replyCapacity, int& replyLength)
{
    if (!m_connection->checkForGracefulDisconnect())
        return mbNotConnected;
    // A conforming server closes the connection on a longer one.
    if (requestLength > MaxRequestPdu)
        return mbTransportError;

    requestLength = std::max(requestLength, 0);
    uint8_t frame[MaxFrame];
    const uint16_t id = m_transactionCounter++;
    m_lateReplies.take(id);
    // Frame layout is id, protocol 0, length, unit id, PDU, where length is the PDU plus one for
    // the unit id. A 5-byte read request gives a length field of 6 and a 12-byte frame.
    Put16(frame, id);
    Put16(frame + 2, 0);
    Put16(frame + 4, unsigned(requestLength + 1));
    frame[6] = unitId;
    if (requestLength > 0)
        std::memcpy(frame + 7, request, size_t(requestLength));
    TraceFrame("  -> %s", frame + 6, requestLength + 1);

    // The stream stays in step, so nothing waiting is cleared: a late reply to an earlier request is read whole
    // and skipped by its transaction id, also when it is still arriving.
    if (!m_connection->write(frame, requestLength + 7, m_connectTimeout))
        return Dropped(mbTransportError);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_responseTimeout);
    const platform::MbapReadResult got =
        platform::readMbapReply(*m_connection, frame, MaxFrame, deadline, id, m_lateReplies);
    if (got.status == platform::MbapReadStatus::TransportFailure)
        return Dropped(mbTransportError);
    if (got.status == platform::MbapReadStatus::TimedOutInLateReply)
        return Dropped(mbTimeout);
    // When nothing arrived, the id is remembered so that its reply, should it come later, is
    // skipped by a later transaction.
    if (got.received == 0)
        m_lateReplies.add(id);
    // With a zero response time-out an empty read falls through to CheckFrame and yields
    // mbShortFrame rather than mbTimeout.
    if (got.status == platform::MbapReadStatus::TimedOut && got.received == 0 && m_responseTimeout != 0)
        return mbTimeout;
    const int result = CheckFrame(frame, got.received, id, request, requestLength, reply, replyCapacity, replyLength);
    // The rest of a bad frame may still be on its way and would be taken for the next reply. With nothing taken
    // (no time to wait) the stream is still in step.
    return (result & 0xFF00) == 0x200 && got.received > 0 ? Dropped(result) : result;
}

// The reply is function, byte count, then the packed bytes: count 10 gives 2 bytes and an expected
// length of 4. The expected length is also the capacity, so a longer reply fails as
// mbReplyTooLong.
int TModbusClient::ReadBits(uint8_t unitId, uint8_t function, uint16_t address, uint16_t count, uint8_t* bits)
{
    const int byteCount = (int(count) - 1) / 8 + 1;
    const int expected = byteCount + 2;
    uint8_t request[5];
    ReadRequest(request, function, address, count);
    uint8_t reply[MaxPdu];
    int length = expected;
    const int result = Transaction(unitId, request, 5, reply, expected, length);
    if (result != mbOk)
        return result;
    if (length != expected)
        return mbLength;
    if (reply[1] != byteCount)
        return mbContent;
    std::memcpy(bits, reply + 2, size_t(byteCount));
    return mbOk;
}

int TModbusClient::ReadRegisters(uint8_t unitId, uint8_t function, uint16_t address, uint16_t count,
                                 uint16_t* words)
{
    // Count 3 expects 8 bytes: function, byte count 6 and three big-endian words.
    const int expected = 2 * int(count) + 2;
    uint8_t request[5];
    ReadRequest(request, function, address, count);
    uint8_t reply[MaxPdu];
    int length = expected;
    const int result = Transaction(unitId, request, 5, reply, expected, length);
    if (result != mbOk)
        return result;
    if (length != expected)
        return mbLength;
    if (reply[1] != 2 * int(count))
        return mbContent;
    for (int i = 0; i < count; ++i)
        words[i] = Get16(reply + 2 + 2 * i);
    return mbOk;
}

int TModbusClient::ReadExceptionStatus(uint8_t unitId, uint8_t& status)
{
    // The reply is the function code and one status byte.
    const uint8_t request[1] = {7};
    uint8_t reply[2];
    int length = 2;
    const int result = Transaction(unitId, request, 1, reply, 2, length);
    if (result != mbOk)
        return result;
    if (length != 2)
        return mbLength;
    status = reply[1];
    return mbOk;
}

int TModbusClient::WriteCoils(uint8_t unitId, uint8_t function, uint16_t address, uint16_t count,
                              const uint8_t* bits)
{
    std::vector<uint8_t> request;
    // Function 5 sends FF00 for on and 0000 for off; the echo check compares address and that
    // value, 4 bytes.
    if (function == 5) {
        request = {5, uint8_t(address >> 8), uint8_t(address), uint8_t(bits[0] ? 0xFF : 0x00), 0x00};
    } else if (function == 15) {
        // For function 15 the same 4 compared bytes are address and quantity.
        const size_t byteCount = size_t((int(count) - 1) / 8 + 1);
        const uint8_t header[] = {15, uint8_t(address >> 8), uint8_t(address), uint8_t(count >> 8), uint8_t(count),
                                  uint8_t(byteCount)};
        request.resize(sizeof header + byteCount);
        std::copy_n(header, sizeof header, request.begin());
        std::copy_n(bits, byteCount, request.begin() + sizeof header);
    } else {
        return mbOk;
    }
    return WriteTransaction(unitId, request, 4);
}

int TModbusClient::WriteRegisters(uint8_t unitId, uint8_t function, uint16_t address, uint16_t count,
                                  const uint16_t* words)
{
    std::vector<uint8_t> request;
    if (function == 6) {
        request = {6, uint8_t(address >> 8), uint8_t(address), uint8_t(words[0] >> 8), uint8_t(words[0])};
    } else if (function == 16) {
        request = {16, uint8_t(address >> 8), uint8_t(address), uint8_t(count >> 8), uint8_t(count),
                   uint8_t(2 * count)};
        for (int i = 0; i < count; ++i) {
            request.push_back(uint8_t(words[i] >> 8));
            request.push_back(uint8_t(words[i]));
        }
    } else {
        return mbOk;
    }
    // Only the address is compared: some devices echo a different quantity.
    return WriteTransaction(unitId, request, 2);
}

int TModbusClient::WriteTransaction(uint8_t unitId, const std::vector<uint8_t>& request, int echoedBytes)
{
    // Both single and multiple writes answer with 5 bytes: the function code and four echoed
    // bytes.
    uint8_t reply[5];
    int length = 5;
    const int result = Transaction(unitId, request.data(), int(request.size()), reply, 5, length);
    if (result != mbOk)
        return result;
    if (length != 5)
        return mbLength;
    if (std::memcmp(reply + 1, request.data() + 1, size_t(echoedBytes)) != 0)
        return mbContent;
    return mbOk;
}

int TModbusClient::SessionRequest(uint8_t unitId, uint8_t function, bool exit, const QString& accessCode)
{
    // The code is cut so the two leading bytes and the code fit in MaxPdu; a request longer than
    // MaxRequestPdu is still refused by Transaction.
    const QByteArray code = accessCode.toLatin1().left(MaxPdu - 2);
    uint8_t request[MaxPdu] = {function, uint8_t(exit ? 1 : 0)};
    std::memcpy(request + 2, code.constData(), size_t(code.size()));
    uint8_t reply[2];
    int length = 2;
    const int result = Transaction(unitId, request, 2 + int(code.size()), reply, 2, length);
    if (result != mbOk)
        return result;
    if (length != 2)
        return mbLength;
    // The reply must echo both the function code and the exit flag.
    if (reply[0] != request[0] || reply[1] != request[1])
        return mbContent;
    return mbOk;
}

int TModbusClient::ServiceSession(uint8_t unitId, bool exit) { return SessionRequest(unitId, 100, exit); }

int TModbusClient::DiagnosticSession(uint8_t unitId, bool exit) { return SessionRequest(unitId, 104, exit); }

// Pages are numbered from 1. Each reply is function, 41, status, page, last page, word count, then
// data. The loop returns mbOk once the page number reaches the last page the device reports, or
// returns the first error with what was copied counted in totalLength.
int TModbusClient::ReadConfiguration(uint8_t unitId, uint8_t* data, int capacity, int& totalLength)
{
    totalLength = 0;
    int page = 0;
    for (;;) {
        ++page;
        const uint8_t request[4] = {104, 41, 0, uint8_t(page)};
        uint8_t reply[253];
        int length = 0;
        const int result = Transaction(unitId, request, 4, reply, 253, length);
        if (result != mbOk)
            return result;
        if (length < 3 || reply[1] != 41)
            return mbContent;
        if (reply[2] != 1)
            return mbPageStatus;
        if (length > 3 && reply[3] != uint8_t(page))
            return mbPageNumber;
        // A word count of 10 needs a 26-byte reply.
        if (length < 6 || 2 * reply[5] + 6 != length)
            return mbPageFormat;
        const int bytes = 2 * reply[5];
        // Checked before copying, so data never receives part of a page.
        if (bytes > capacity - totalLength)
            return mbCapacity;
        if (bytes > 0)
            std::memcpy(data + totalLength, reply + 6, size_t(bytes));
        totalLength += bytes;
        // A last-page field of 0 or 1 ends after the first page.
        if (page >= reply[4])
            return mbOk;
    }
}

} // namespace tolvane
