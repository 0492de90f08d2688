#include "pelorn/field/ModbusTcpClient.h"

#include "platform/MbapFrame.h"
#include "platform/TcpClient.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

namespace pelorn {

namespace {

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

void Put16(uint8_t* p, unsigned value)
{
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}

} // namespace

TModbusTcpClient::TModbusTcpClient(const QString& host, int32_t port, uint32_t readTimeout)
    : m_host(host), m_port(port), m_connectTimeout(std::max<uint32_t>(3000, readTimeout > UINT32_MAX / 2
                                                                                  ? UINT32_MAX
                                                                                  : 2 * readTimeout)),
      m_readTimeout(readTimeout)
{
}

TModbusTcpClient::~TModbusTcpClient() { Close(); }

bool TModbusTcpClient::Open()
{
    if (!m_connection)
        m_connection = std::make_unique<platform::TcpClient>();
    const int timeout = int(std::min<uint32_t>(m_connectTimeout, INT_MAX));
    if (m_connection->connectTo(m_host, int(uint16_t(m_port)), timeout)) {
        m_transactionCounter = 0;
        m_lateReplies.clear();
    }
    return IsOpen();
}

void TModbusTcpClient::Close()
{
    m_outOfStep = false;
    if (m_connection)
        m_connection->disconnect();
}

bool TModbusTcpClient::IsOpen() { return m_connection && m_connection->checkForGracefulDisconnect(); }

int TModbusTcpClient::Failed(int result)
{
    // The task never reconnects: a broken connection stays closed so that its retries end at once on 257.
    m_connection->disconnect();
    return result;
}

int TModbusTcpClient::Transaction(uint8_t unitId, const uint8_t* pdu, int pduLength, uint8_t* reply,
                                  int replySize, int& replyLength, int, int)
{
    // A stream left out of step by a broken reply would spoil this one's: a new connection starts clean.
    if (m_outOfStep) {
        m_outOfStep = false;
        Open();
    }
    if (!IsOpen())
        return mbNotOpen;
    if (pduLength > MaxRequestPdu)
        return mbRequestTooLong;
    pduLength = std::max(pduLength, 0);

    uint8_t frame[7 + MaxRequestPdu];
    const uint16_t id = m_transactionCounter++;
    m_lateReplies.take(id);
    Put16(frame, id);
    Put16(frame + 2, 0);
    Put16(frame + 4, unsigned(pduLength + 1));
    frame[6] = unitId;
    if (pduLength > 0)
        std::memcpy(frame + 7, pdu, size_t(pduLength));
    CommLogFrame("   -> ", frame, pduLength + 7);

    // Nothing waiting is cleared: the stream is in step, and a late reply to an earlier request is read whole and
    // skipped by its transaction id, also when it is still arriving.
    const int writeTimeout = int(std::min<uint32_t>(m_connectTimeout, INT_MAX));
    if (!m_connection->write(frame, pduLength + 7, writeTimeout))
        return Failed(mbNotOpen);

    // The reply is read until its announced length or the time-out; bytes that came with it beyond that length
    // belong to the reply, so the request operations see its wrong length.
    uint8_t in[MaxReplyFrame];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_readTimeout);
    const platform::MbapReadResult read =
        platform::readMbapReply(*m_connection, in, MaxReplyFrame, deadline, id, m_lateReplies);
    int n = read.received;
    if (read.status == platform::MbapReadStatus::Complete && n < MaxReplyFrame) {
        const int64_t more = m_connection->read(in + n, MaxReplyFrame - n);
        n += more > 0 ? int(more) : 0;
    }
    const int stored = std::min(n, MaxReplyFrame);
    CommLogFrame("   <- ", in, stored);
    if (read.status == platform::MbapReadStatus::TransportFailure)
        return Failed(mbNotOpen);
    // The rest of a frame cut by the time-out, or of one whose header is not to be trusted, is still to come.
    m_outOfStep = read.status == platform::MbapReadStatus::TimedOutInLateReply
                  || (read.status == platform::MbapReadStatus::TimedOut && n > 0) || (n >= 7 && Get16(in + 2) != 0);
    if (read.status == platform::MbapReadStatus::TimedOutInLateReply)
        return mbNoReply;
    if (n == 0) {
        m_lateReplies.add(id);
        if (m_readTimeout > 0)
            return mbNoReply;
    }
    if (n < 7)
        return mbShortReply;
    if (Get16(in) != id)
        return mbDamaged;
    if (Get16(in + 2) != 0)
        return mbFrame;
    if (n < int(Get16(in + 4)) + 6)
        return mbIncomplete;
    if (n - 7 > replySize || n > MaxReplyFrame)
        return mbUnitOrSize;

    replyLength = n - 7;
    if (replyLength == 0)
        return mbLength;
    std::memcpy(reply, in + 7, size_t(replyLength));
    if (pduLength > 0 && reply[0] == pdu[0])
        return mbOk;
    if (pduLength > 0 && (reply[0] & 0x7F) == pdu[0] && n >= 9)
        return mbFunction + reply[1];
    return mbFunction;
}

} // namespace pelorn
