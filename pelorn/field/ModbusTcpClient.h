#pragma once

#include "pelorn/field/Communic.h"
#include "platform/MbapFrame.h"

namespace platform {
class TcpClient;
}

namespace pelorn {

// Modbus TCP client of one server (a meter with a network interface, or a gateway). A task opens it once: a
// transport failure closes the connection and every later request gives 257. A reply cut short or with a header not
// to be trusted leaves the stream out of step; the next request then goes out on a new connection.
class TModbusTcpClient final : public TModbusClient {
public:
    static constexpr int MaxRequestPdu = 253;   // the protocol's own limit; a conforming server drops a longer one
    static constexpr int MaxReplyFrame = 269;   // MBAP header and PDU as stored

    // readTimeout in ms: the longest wait for a reply; 0 takes only what has already arrived.
    TModbusTcpClient(const QString& host, int32_t port, uint32_t readTimeout);
    ~TModbusTcpClient() override;

    bool Open() override;
    void Close() override;
    bool IsOpen() override;
    // The reply length on entry is not used: the reply announces its own. A late reply to an earlier request of the
    // connection is skipped.
    int Transaction(uint8_t unitId, const uint8_t* pdu, int pduLength, uint8_t* reply, int replySize,
                    int& replyLength, int lengthPos = 0, int lengthMul = 1) override;

    uint32_t ConnectTimeout() const { return m_connectTimeout; }
    uint32_t ReadTimeout() const { return m_readTimeout; }
    // Identifier of the next request; 0 after every successful Open, wraps after 65535.
    uint16_t TransactionCounter() const { return m_transactionCounter; }

private:
    int Failed(int result);

    QString m_host;
    int32_t m_port;
    uint32_t m_connectTimeout;
    uint32_t m_readTimeout;
    std::unique_ptr<platform::TcpClient> m_connection;
    uint16_t m_transactionCounter = 0;
    platform::MbapLateReplies m_lateReplies;   // of the open connection
    bool m_outOfStep = false;
};

} // namespace pelorn
