#pragma once

#include "platform/MbapFrame.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class TcpClient;
}

namespace tolvane {

// Results of TModbusClient requests. The high byte groups them: 0x1xx the link failed, 0x2xx the frame is bad,
// 0x3xx the device answered with an exception (768 + code), 0x4xx the reply content is wrong. After a 0x2xx result
// for a reply of which bytes arrived the connection is dropped: the rest of it could spoil the next reply.
enum TModbusResult : int {
    mbOk = 0,
    mbNotConnected = 257,      // no open connection when the request is about to be sent
    mbTransportError = 258,    // sending, waiting or reading failed (the connection is dropped), or the request is
                               // longer than a server takes (nothing sent, the connection kept)
    mbTimeout = 259,           // no reply byte within the response time-out
    mbShortFrame = 513,        // reply shorter than the 7-byte header
    mbTransactionId = 514,     // reply transaction identifier is neither the request's nor a late reply's
    mbProtocolId = 515,        // reply protocol identifier is not 0
    mbIncompleteFrame = 516,   // the response time-out ended before the bytes the reply's length field announces
    mbReplyTooLong = 517,      // reply PDU longer than the caller's capacity
    mbFunction = 768,          // wrong function code, or an exception reply without its code; 768 + n: exception n
    mbLength = 1025,           // reply PDU length differs from the expected one
    mbContent = 1026,          // byte count, echoed address or value, or sub-function differs
    mbPageStatus = 1027,       // paged configuration read: page status is not 1
    mbPageNumber = 1028,       // paged configuration read: page number differs from the one asked
    mbPageFormat = 1029,       // paged configuration read: page too short or word count does not match
    mbCapacity = 1030,         // paged configuration read: the next page would pass the destination's capacity
};

// True for the results that mean the link to the gateway failed rather than a device answer.
constexpr bool IsLinkFailure(int result) { return (result & 0xFF00) == 0x100; }

// Modbus TCP master that talks to one gateway over one TCP connection and addresses the devices behind it by
// their unit id. It never throws: every request returns 0 or a TModbusResult. Owned and used by one communication
// thread only; it takes no locks.
class TModbusClient {
public:
    static constexpr int MaxPdu = 262;                 // function code and data of one request or reply
    static constexpr int MaxRequestPdu = 253;          // the protocol's own limit; a longer request is not sent
    static constexpr int MaxFrame = 7 + MaxPdu;        // MBAP header and PDU

    // Not connected at creation. Time-outs in ms; the workstation uses 3000 and 1500.
    TModbusClient(const QString& host, int port, int connectTimeout = 3000, uint32_t responseTimeout = 1500);
    ~TModbusClient();
    TModbusClient(const TModbusClient&) = delete;
    TModbusClient& operator=(const TModbusClient&) = delete;

    // Informational copy of the gateway's address; Connect takes the address to use.
    QString Host() const { return m_host; }
    int Port() const { return m_port; }
    int ConnectTimeout() const { return m_connectTimeout; }
    void SetConnectTimeout(int ms) { m_connectTimeout = ms; }
    // How long a transaction waits for its whole reply, which may come in pieces; 0: it takes only what has already
    // arrived.
    uint32_t ResponseTimeout() const { return m_responseTimeout; }
    void SetResponseTimeout(uint32_t ms) { m_responseTimeout = ms; }
    // Identifier of the next request; 0 after every successful connect, wraps after 65535.
    uint16_t TransactionCounter() const { return m_transactionCounter; }

    // True while the connection is open and the peer has not closed it.
    bool IsConnected();
    // Connects unless already connected, within the connect time-out; true when connected afterwards.
    bool Connect(const QString& host, int port);
    void Disconnect();

    // Sends one request PDU (function code first) to unitId and takes one reply; a PDU over MaxRequestPdu bytes is
    // not sent (258, the connection kept). On 0 the reply PDU is in reply and its length in replyLength;
    // replyCapacity bounds what is taken. A late reply to an earlier request of the connection is skipped.
    int Transaction(uint8_t unitId, const uint8_t* request, int requestLength, uint8_t* reply, int replyCapacity,
                    int& replyLength);

    // Functions 1 (coils) and 2 (discrete inputs): (count - 1) / 8 + 1 packed bytes into bits, first bit in bit 0.
    int ReadBits(uint8_t unitId, uint8_t function, uint16_t address, uint16_t count, uint8_t* bits);
    // Functions 3 (holding) and 4 (input): count registers (at most 127) into words.
    int ReadRegisters(uint8_t unitId, uint8_t function, uint16_t address, uint16_t count, uint16_t* words);
    // Function 7.
    int ReadExceptionStatus(uint8_t unitId, uint8_t& status);
    // Function 5 (one coil, on when bits[0] is non-zero) or 15 (count packed bits); other functions send nothing
    // and return 0.
    int WriteCoils(uint8_t unitId, uint8_t function, uint16_t address, uint16_t count, const uint8_t* bits);
    // Function 6 (words[0]) or 16 (count words); other functions send nothing and return 0.
    int WriteRegisters(uint8_t unitId, uint8_t function, uint16_t address, uint16_t count, const uint16_t* words);

    // Enters (exit false) or leaves a vendor session; the access code goes on the wire as single bytes.
    int SessionRequest(uint8_t unitId, uint8_t function, bool exit, const QString& accessCode = QString());
    int ServiceSession(uint8_t unitId, bool exit);       // function 100
    int DiagnosticSession(uint8_t unitId, bool exit);    // function 104
    // Reads the interface's configuration page by page (function 104, sub-function 41) into data, never past
    // capacity; totalLength counts the bytes taken, also when the read ends early.
    int ReadConfiguration(uint8_t unitId, uint8_t* data, int capacity, int& totalLength);

private:
    int Dropped(int result);
    // Sends a write request and checks the 5-byte echo: its first echoedBytes bytes after the function code must
    // match the request's.
    int WriteTransaction(uint8_t unitId, const std::vector<uint8_t>& request, int echoedBytes);

    QString m_host;
    int m_port;
    int m_connectTimeout;
    uint32_t m_responseTimeout;
    std::unique_ptr<platform::TcpClient> m_connection;
    uint16_t m_transactionCounter = 0;
    platform::MbapLateReplies m_lateReplies;   // of the open connection
};

} // namespace tolvane
