#pragma once

#include "tests/peers/Pty.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace peers {

// The slave side of a Modbus RTU line on a pseudo-terminal, for tests: it takes request frames off the line,
// logs them with their arrival times and the line settings in force, asks a responder for the reply PDU, frames
// it with its CRC and writes it back, through the faults a test asked for. The simulators of the slaves and
// meters on a line build on it; the code under test opens devicePath().
//
// A request ends where its function's length says (1-7, 15, 16), else at a silence of 3.5 characters (at least
// 2 ms). A frame with a bad CRC is logged and not answered, nor is the broadcast address 0.
// Runs a thread of its own; every method is thread-safe. A request is in the log before its reply is written.
class ModbusRtuLine {
public:
    static constexpr int Hold = -1;   // Fault::delayMs: keep the bytes until releaseHeld()

    enum class FaultKind {
        Exception,      // answer with exception exceptionCode; the request is not carried out
        Silence,        // no answer; the request is not carried out
        ReplacePdu,     // answer with pdu, framed correctly; the request is not carried out
        BadCrc,         // the answer's CRC is wrong
        OtherAddress,   // the answer comes from address `address`, with a correct CRC
        OtherFunction,  // the answer's function code is changed to `address`, with a correct CRC
        Truncate,       // the answer loses its last `bytes` bytes
        Extend,         // the answer's PDU gains `bytes` zero bytes, with a correct CRC
        Noise,          // `bytes` bytes of 0xFF go out before the answer
        Late,           // the answer goes out after delayMs (or on releaseHeld())
        Split,          // the first `bytes` bytes go out at once, the rest after delayMs (or on releaseHeld())
        AfterHeld,      // the bytes kept with Hold go out first, then the answer: a late reply as it reaches a
                        // master that sent its next request without waiting for the line to fall quiet
    };

    // A fault and the requests it hits; the setters chain, as with ModbusGatewaySim:
    //     line.addFault(Fault(FaultKind::Split).count(4).delay(50).unit(1));
    struct Fault {
        explicit Fault(FaultKind k = FaultKind::Exception) : kind(k) {}
        Fault& unit(int id) { unitId = id; return *this; }
        Fault& prefix(const QByteArray& p) { requestPrefix = p; return *this; }
        Fault& repeat(int n) { times = n; return *this; }
        Fault& code(uint8_t c) { exceptionCode = c; return *this; }
        Fault& count(int n) { bytes = n; return *this; }
        Fault& delay(int ms) { delayMs = ms; return *this; }
        Fault& reply(const QByteArray& p) { pdu = p; return *this; }
        Fault& to(int a) { address = a; return *this; }

        FaultKind kind;
        int unitId = -1;               // the slave address it hits; -1: any
        QByteArray requestPrefix;      // hits requests whose PDU starts with these bytes; empty: any
        int times = 1;                 // number of requests it hits; -1: every matching request
        uint8_t exceptionCode = 2;     // Exception
        int bytes = 1;                 // Truncate, Extend, Noise, Split
        int delayMs = Hold;            // Late, Split
        QByteArray pdu;                // ReplacePdu
        int address = 0;               // OtherAddress, OtherFunction
    };

    // One request frame as it arrived. address and count as the standard functions carry them (count 1 for 5
    // and 6), else 0. An M-Bus frame (mbus) carries its A field in unitId, its C field in function and its CI
    // field in address (-1 for a short frame); crcOk then tells whether checksum, stop byte and length held.
    struct Request {
        int unitId = 0;
        int function = 0;
        int address = 0;
        int count = 0;
        bool mbus = false;
        QByteArray raw;                                  // the whole frame, CRC or checksum included
        bool crcOk = true;
        std::chrono::steady_clock::time_point arrival;   // when its last byte was taken off the line
        SerialLine line;                                 // the settings in force at that moment
    };

    // The reply PDU for a well-formed request, or nullopt for none (nobody answers at that address). Called on
    // the line's thread without the line's lock.
    using Responder = std::function<std::optional<QByteArray>(const Request& request, const QByteArray& pdu)>;

    // The bytes an M-Bus frame gets back as they go on the line (empty: silence). Called on the line's thread
    // without the line's lock, for well-formed frames only.
    using MBusResponder = std::function<QByteArray(const Request& request)>;

    explicit ModbusRtuLine(Responder responder);
    ~ModbusRtuLine();
    ModbusRtuLine(const ModbusRtuLine&) = delete;
    ModbusRtuLine& operator=(const ModbusRtuLine&) = delete;

    QString devicePath() const;
    // The settings the code under test applied to the device.
    SerialLine line() const;

    // Wire-speed pacing: a reply goes out only when the request and the reply would have crossed a line of
    // baudRate (11 bits a character with parity, else 10); 0 turns it off (the default), -1 takes the rate
    // the device is set to at each request.
    void setPacing(int baudRate);

    // M-Bus beside Modbus RTU on the same line: frames starting 0x10 ... 0x16 or 0x68 L L 0x68 go to the responder
    // instead of the RTU framing. The faults above touch RTU replies only.
    void setMBusResponder(MBusResponder responder);

    void addFault(const Fault& fault);
    void clearFaults();
    // Replies (or their rests) waiting for their delay or for releaseHeld().
    int pendingReplies() const;
    // Writes every reply kept with Hold; they are on the line when this returns.
    void releaseHeld();
    // Waits until no timed reply is pending; true when none is.
    bool waitForPendingReplies(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Called on the line's thread with each request as it arrives, before any answer: the code under test waits
    // for the answer meanwhile. None by default.
    void setRequestObserver(std::function<void(const Request&)> observer);

    QList<Request> requests() const;
    int requestCount() const;
    void clearRequests();
    // Waits until at least n requests are in the log; true when they are.
    bool waitForRequests(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Waits until the line has taken frame off (the code under test just wrote it), answered it, and what the answer
    // wrote at once is all in the device's input, so that the code under test finds it there however slowly this
    // machine runs the line's thread; bytes a fault delays stay delayed. Frames answered before the previous call do
    // not count. True when so; false on the time-out or once the device is gone.
    bool waitForReplyTo(const QByteArray& frame, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until the device holds at least that many bytes the code under test has not read; false on the
    // time-out or once the device is gone.
    bool waitForDeviceInput(int bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // waitForReplyTo on the line of that device path, if one lives in this process; false when none does.
    static bool waitForReplyOn(const QString& devicePath, const QByteArray& frame,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Writes raw bytes to the line at once, outside any request.
    void inject(const QByteArray& bytes);
    // The device vanishes: the pseudo-terminal is closed under whoever has it open. Nothing is answered after.
    void hangUp();

    // The frame of a PDU for slave address unitId with its CRC (computed here, apart from the code under test).
    static QByteArray frame(int unitId, const QByteArray& pdu);
    static uint16_t crc(const QByteArray& bytes);

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

} // namespace peers
