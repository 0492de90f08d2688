#pragma once

#include "platform/TcpClient.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace peers {

struct Meter;
struct ModbusSlaveImage;

// A Modbus TCP gateway on 127.0.0.1 with devices behind it, for tests.
//
// It listens on a free port as soon as it is constructed and serves any number of connections on a thread of
// its own, so a test may talk to it synchronously from the main thread or from any other thread. Every method is
// thread-safe. A state read through this API already reflects every request that has been logged, and the reply
// to a logged request has been handed to its socket before the log shows it.
//
// Units (unit ids behind the gateway) come into being when a value is first set for them or with addUnit();
// a request for any other unit id is answered with exception 11 (gateway target failed to respond). Every
// address of a unit's four images exists and reads 0 until set.
//
// Meters added with addMeter() answer as tests/peers/Meter.h describes.
// Served: functions 1, 2, 3, 4 (reads), 5, 6, 15, 16 (writes), 7 (exception status), and the vendor sessions
// 100 and 104 (request fc, flag -> reply fc, flag), with the paged configuration read 104, 41, 0, page ->
// 104, 41, status 1, page, last page, word count w, 2 x w data bytes (pages of up to ConfigPageWords words;
// a page beyond the last gets status 0).
// Malformed or out-of-range requests get the standard exceptions 1, 2 or 3.
//
//     peers::ModbusGatewaySim sim;
//     sim.setHoldingRegisters(1, 100, {0x1234, 0x5678});
//     TModbusClient client(QStringLiteral("127.0.0.1"), sim.port());
//     ...
//     sim.addFault(peers::ModbusGatewaySim::Fault(peers::ModbusGatewaySim::FaultKind::Silence));
class ModbusGatewaySim {
public:
    static constexpr int ConfigPageWords = 120;
    static constexpr int Hold = -1;   // Fault::delayMs: keep the reply until releaseHeld()

    enum class FaultKind {
        Exception,            // answer with exception exceptionCode; the request is not carried out
        Silence,              // no answer; the request is not carried out
        Close,                // close the connection without an answer; the request is not carried out
        ReplacePdu,           // answer with pdu under a correct header; the request is not carried out
        Late,                 // the answer goes out after delayMs (or on releaseHeld())
        Split,                // the first `bytes` bytes go out at once, the rest after delayMs (or on releaseHeld())
        WrongTransactionId,   // the answer carries the request's transaction id + 1
        WrongProtocolId,      // the answer carries protocol id 1
        WrongUnitId,          // the answer carries the request's unit id + 1
        Truncate,             // the answer loses its last `bytes` bytes; its length field is kept
        Extend,               // the answer gains `bytes` zero bytes, counted in its length field
        Trail,                // the answer gains `bytes` zero bytes behind it, not counted in its length field
        Trickle,              // the answer goes out one byte at a time, delayMs apart
    };

    // A fault and the requests it hits; the setters chain:
    //     sim.addFault(Fault(FaultKind::Exception).code(2).unit(5).prefix(QByteArray("\x03\x10\x00", 3)));
    struct Fault {
        explicit Fault(FaultKind k = FaultKind::Exception) : kind(k) {}
        Fault& unit(int id) { unitId = id; return *this; }
        Fault& prefix(const QByteArray& p) { requestPrefix = p; return *this; }
        Fault& repeat(int n) { times = n; return *this; }
        Fault& code(uint8_t c) { exceptionCode = c; return *this; }
        Fault& count(int n) { bytes = n; return *this; }
        Fault& delay(int ms) { delayMs = ms; return *this; }
        Fault& reply(const QByteArray& p) { pdu = p; return *this; }

        FaultKind kind;
        int unitId = -1;               // the unit it hits; -1: any
        QByteArray requestPrefix;      // hits requests whose PDU starts with these bytes; empty: any
        int times = 1;                 // number of requests it hits; -1: every matching request
        uint8_t exceptionCode = 2;     // Exception
        int bytes = 1;                 // Split, Truncate, Extend, Trail
        int delayMs = Hold;            // Late, Split, Trickle (which needs a delay)
        QByteArray pdu;                // ReplacePdu
    };

    // One request as it arrived. address and count as the standard functions carry them (count 1 for 5 and 6),
    // 0 for functions 7, 100 and 104; raw is the whole frame with its header; arrived on the steady clock.
    struct Request {
        int unitId = 0;
        int function = 0;
        int address = 0;
        int count = 0;
        QByteArray raw;
        std::chrono::steady_clock::time_point arrived;  // when its last byte had been read
    };

    ModbusGatewaySim();
    ~ModbusGatewaySim();
    ModbusGatewaySim(const ModbusGatewaySim&) = delete;
    ModbusGatewaySim& operator=(const ModbusGatewaySim&) = delete;

    // The port it listens on, on 127.0.0.1.
    uint16_t port() const;

    void addUnit(int unitId);
    // Serves a simulated meter at its unit ids (tests/peers/Meter.h); it answers every request itself.
    void addMeter(const Meter& meter);
    // A copy of the meter at unitId as it stands now; a default meter when there is none.
    Meter meter(int unitId) const;
    // Changes the meter at unitId, under the gateway's lock; nothing when there is none.
    void updateMeter(int unitId, const std::function<void(Meter&)>& change);
    void setCoil(int unitId, uint16_t address, bool value);
    bool coil(int unitId, uint16_t address) const;
    void setDiscreteInput(int unitId, uint16_t address, bool value);
    bool discreteInput(int unitId, uint16_t address) const;
    void setHoldingRegister(int unitId, uint16_t address, uint16_t value);
    void setHoldingRegisters(int unitId, uint16_t address, const QList<uint16_t>& values);
    uint16_t holdingRegister(int unitId, uint16_t address) const;
    void setInputRegister(int unitId, uint16_t address, uint16_t value);
    void setInputRegisters(int unitId, uint16_t address, const QList<uint16_t>& values);
    uint16_t inputRegister(int unitId, uint16_t address) const;
    void setExceptionStatus(int unitId, uint8_t status);
    // The data of the paged configuration read (padded with a zero byte to whole words).
    void setConfiguration(int unitId, const QByteArray& data);

    // What a device does on its own after a write of the unit, such as an output state that follows the written
    // coils: reaction runs after every write (functions 5, 6, 15, 16) that the unit carried out, on the
    // simulator's thread under its lock, so the next request already sees what it changed. address and count
    // are the write's. Reactions of a unit run in the order they were added.
    using WriteReaction = std::function<void(ModbusSlaveImage& image, int function, int address, int count)>;
    void onWrite(int unitId, WriteReaction reaction);

    // Faults are tried in the order they were added; the first that matches a request takes it.
    void addFault(const Fault& fault);
    void clearFaults();

    // Replies waiting for their delay or for releaseHeld().
    int pendingReplies() const;
    // Sends every reply kept with Hold; they are on the wire when this returns.
    void releaseHeld();

    QList<Request> requests() const;
    int requestCount() const;
    void clearRequests();

    // Waits until the gateway has answered frame (a client just wrote it) and the client's side has taken in what
    // the answer sent at once, so that the client finds it there however slowly this machine runs the gateway's
    // thread; replies a fault delays stay delayed. Frames answered before the previous call do not count. True when
    // so; false on the time-out.
    bool waitForReplyTo(const QByteArray& frame, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // waitForReplyTo on the gateway listening on that port, if one lives in this process and frame is a whole
    // request frame; false else.
    static bool waitForReplyOn(uint16_t port, const QByteArray& frame,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Open connections, and connections accepted since construction.
    int connectionCount() const;
    int acceptedCount() const;
    // Closes every open connection; they are closed when this returns.
    void dropConnections();

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

// For the life of the object, every frame a TCP client writes to a simulated gateway waits until the gateway has
// answered it and the answer has arrived, before the client's response time-out starts: those time-outs are a few
// hundred milliseconds in tests, which a loaded machine can miss while the gateway's thread waits for a processor.
class ScopedGatewayReplyWait {
public:
    ScopedGatewayReplyWait()
    {
        platform::setTcpWriteGate(
            [](quint16 port, const QByteArray& bytes) { ModbusGatewaySim::waitForReplyOn(port, bytes); });
    }
    ~ScopedGatewayReplyWait() { platform::setTcpWriteGate({}); }
    ScopedGatewayReplyWait(const ScopedGatewayReplyWait&) = delete;
    ScopedGatewayReplyWait& operator=(const ScopedGatewayReplyWait&) = delete;
};

} // namespace peers
