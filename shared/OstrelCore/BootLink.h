#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class SerialPort;
class TcpClient;
}

namespace ostrel {

// How one exchange ended, by kind: a lost link, silence, a frame that fails its checks, or the device's refusal.
struct TLinkReply {
    enum Kind {
        Ok,
        PortLost,     // the port vanished or a write failed: nothing more goes out
        NoReply,      // no reply within the time-out, or the interface says the device behind it gave none
        BadFrame,     // CRC, another address, another function, a length or an echo that does not fit
        Exception,    // the device refused the request with Modbus exception ExceptionCode
    };
    Kind Result = Ok;
    uint8_t ExceptionCode = 0;
    QByteArray Pdu;   // the reply PDU when Ok

    bool ok() const { return Result == Ok; }
};

// The reply's length as a medium needs it to find the end of an RTU frame.
inline constexpr int TunnelReplyLength = -1;   // the tunnel's length field (PDU bytes 1-2) gives it

// A transport for the boot-loader exchanges. The serial one is Modbus RTU; others (Modbus TCP) plug in here.
// Used on one thread at a time, the one that opened it.
class TBootMedium {
public:
    virtual ~TBootMedium() = default;
    // false with a message when the link cannot be opened.
    virtual bool Open(QString& error) = 0;
    virtual void Close() = 0;
    // One request PDU to slave and its reply. replyLength: the PDU length of a good reply, or TunnelReplyLength.
    // timeout: how long the device may take to answer once it has the whole request.
    virtual TLinkReply Exchange(uint8_t slave, const QByteArray& request, int replyLength,
                                std::chrono::milliseconds timeout) = 0;
    // The link's name for the log ("/dev/ttyUSB0, 38400 baud").
    virtual QString Describe() const = 0;
};

// Modbus RTU over a serial port: 8 data bits, one stop bit, DTR and RTS on. Parity 0 none, 1 odd, 2 even.
class TSerialBootMedium final : public TBootMedium {
public:
    TSerialBootMedium(QString portName, int32_t baudRate, int parity);
    ~TSerialBootMedium() override;

    bool Open(QString& error) override;
    void Close() override;
    TLinkReply Exchange(uint8_t slave, const QByteArray& request, int replyLength,
                        std::chrono::milliseconds timeout) override;
    QString Describe() const override;

private:
    // How long that many characters take on the line at its baud rate and character format.
    std::chrono::microseconds LineTime(int characters) const;

    QString m_portName;
    int32_t m_baudRate;
    int m_parity;
    std::unique_ptr<platform::SerialPort> m_port;
    bool m_lastFailed = false;
    std::chrono::steady_clock::time_point m_lastSend;
    std::chrono::microseconds m_lastWindow{0};   // from m_lastSend to the end of the last reply that could come
};

// Modbus TCP to a device or a gateway: one connection, transaction ids counted up, a reply of an earlier
// transaction passed over. A gateway's exceptions 10 and 11 (no path, no answer from the device) are silence.
class TTcpBootMedium final : public TBootMedium {
public:
    TTcpBootMedium(QString host, int port, std::chrono::milliseconds connectTimeout);
    ~TTcpBootMedium() override;

    bool Open(QString& error) override;
    void Close() override;
    TLinkReply Exchange(uint8_t slave, const QByteArray& request, int replyLength,
                        std::chrono::milliseconds timeout) override;
    QString Describe() const override;

private:
    QString m_host;
    int m_port;
    std::chrono::milliseconds m_connectTimeout;
    std::unique_ptr<platform::TcpClient> m_socket;
    uint16_t m_transaction = 0;
};

// Where the boot-loader requests of one device go: straight to its own address, or through the interface's tunnel
// (function 0x42) to the device of a group address and object code.
class TBootTarget {
public:
    static TBootTarget Direct(uint8_t address) { return TBootTarget(address, 0, 0, false); }
    static TBootTarget Tunnel(uint8_t interfaceAddress, uint8_t group, uint16_t objectCode)
    {
        return TBootTarget(interfaceAddress, group, objectCode, true);
    }

    // One boot-loader request (its PDU) and its reply PDU, the envelope taken off.
    TLinkReply Request(TBootMedium& medium, const QByteArray& request, int replyLength,
                       std::chrono::milliseconds timeout) const;
    bool tunnel() const { return m_tunnel; }
    QString Describe() const;

private:
    TBootTarget(uint8_t slave, uint8_t group, uint16_t objectCode, bool tunnel)
        : m_slave(slave), m_group(group), m_objectCode(objectCode), m_tunnel(tunnel)
    {
    }

    uint8_t m_slave;
    uint8_t m_group;
    uint16_t m_objectCode;
    bool m_tunnel;
};

} // namespace ostrel
