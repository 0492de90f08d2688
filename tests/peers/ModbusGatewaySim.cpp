#include "tests/peers/ModbusGatewaySim.h"

#include <QHash>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <map>
#include <mutex>

namespace peers {

namespace {

struct Unit {
    QHash<uint16_t, bool> coils;
    QHash<uint16_t, bool> discreteInputs;
    QHash<uint16_t, uint16_t> holding;
    QHash<uint16_t, uint16_t> input;
    uint8_t exceptionStatus = 0;
    QByteArray configuration;
};

uint16_t get16(const QByteArray& b, int at) { return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1])); }

void put16(QByteArray& b, int at, unsigned v)
{
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}

void append16(QByteArray& b, unsigned v)
{
    b.append(char(v >> 8));
    b.append(char(v));
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

QByteArray exceptionPdu(uint8_t function, uint8_t code) { return bytes({function | 0x80, code}); }

} // namespace

class ModbusGatewaySim::Impl {
public:
    struct Held {
        QPointer<QTcpSocket> socket;
        QByteArray bytes;
    };

    QThread thread;
    QObject* context = nullptr;          // lives on thread; owns the server and the sockets
    QTcpServer* server = nullptr;
    uint16_t port = 0;

    mutable std::mutex mutex;
    std::map<int, Unit> units;           // guarded by mutex
    QList<Fault> faults;                 // guarded by mutex
    QList<Request> log;                  // guarded by mutex
    QList<Held> held;                    // guarded by mutex
    int timed = 0;                       // delayed replies not yet sent; guarded by mutex
    // Atomics, not under mutex: a socket reports its close from inside calls made with mutex held.
    std::atomic<int> open = 0;
    std::atomic<int> accepted = 0;

    template <typename F>
    void runOnThread(F&& f)
    {
        QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::BlockingQueuedConnection);
    }

    void start()
    {
        context = new QObject;
        context->moveToThread(&thread);
        thread.setObjectName(QStringLiteral("ModbusGatewaySim"));
        thread.start();
        runOnThread([this] {
            server = new QTcpServer(context);
            QObject::connect(server, &QTcpServer::newConnection, context, [this] { acceptAll(); });
            server->listen(QHostAddress(QHostAddress::LocalHost), 0);
            port = server->serverPort();
        });
    }

    void stop()
    {
        runOnThread([this] {
            delete server;
            server = nullptr;
            const auto sockets = context->findChildren<QTcpSocket*>();
            for (QTcpSocket* s : sockets) {
                s->abort();
                delete s;
            }
        });
        thread.quit();
        thread.wait();
        delete context;
    }

    void acceptAll()
    {
        while (QTcpSocket* s = server->nextPendingConnection()) {
            s->setParent(context);
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            ++open;
            ++accepted;
            QObject::connect(s, &QTcpSocket::readyRead, context, [this, s] { serve(s); });
            QObject::connect(s, &QTcpSocket::disconnected, context, [this, s] {
                --open;
                s->deleteLater();
            });
        }
    }

    // Takes every whole frame that has arrived on s and answers it.
    void serve(QTcpSocket* s)
    {
        QByteArray buffer = s->property("pending").toByteArray() + s->readAll();
        while (buffer.size() >= 7) {
            const int size = 6 + get16(buffer, 4);
            if (get16(buffer, 4) < 2 || get16(buffer, 4) > 254) {
                // Not a frame we can resynchronise on.
                s->abort();
                return;
            }
            if (buffer.size() < size)
                break;
            const QByteArray frame = buffer.left(size);
            buffer.remove(0, size);
            if (!answer(s, frame))
                return;
        }
        s->setProperty("pending", buffer);
    }

    // False when the connection was closed.
    bool answer(QTcpSocket* s, const QByteArray& frame)
    {
        std::lock_guard lock(mutex);
        const int unitId = uint8_t(frame[6]);
        const QByteArray pdu = frame.mid(7);
        log.append(describe(unitId, pdu, frame));

        Fault fault;
        const bool hit = takeFault(unitId, pdu, fault);
        QByteArray replyPdu;
        if (hit && fault.kind == FaultKind::Silence)
            return true;
        if (hit && fault.kind == FaultKind::Close) {
            s->abort();
            return false;
        }
        if (hit && fault.kind == FaultKind::Exception)
            replyPdu = exceptionPdu(uint8_t(pdu[0]), fault.exceptionCode);
        else if (hit && fault.kind == FaultKind::ReplacePdu)
            replyPdu = fault.pdu;
        else
            replyPdu = execute(unitId, pdu);

        QByteArray reply = frame.left(6);
        put16(reply, 4, unsigned(replyPdu.size() + 1));
        reply.append(char(unitId));
        reply.append(replyPdu);
        if (!hit) {
            send(s, reply);
            return true;
        }
        switch (fault.kind) {
        case FaultKind::WrongTransactionId:
            put16(reply, 0, get16(reply, 0) + 1u);
            break;
        case FaultKind::WrongProtocolId:
            put16(reply, 2, 1);
            break;
        case FaultKind::Truncate:
            reply.chop(fault.bytes);
            break;
        case FaultKind::Extend:
            reply.append(QByteArray(fault.bytes, '\0'));
            put16(reply, 4, get16(reply, 4) + unsigned(fault.bytes));
            break;
        case FaultKind::Late:
            later(s, reply, fault.delayMs);
            return true;
        case FaultKind::Split:
            send(s, reply.left(fault.bytes));
            later(s, reply.mid(fault.bytes), fault.delayMs);
            return true;
        default:
            break;
        }
        send(s, reply);
        return true;
    }

    static void send(QTcpSocket* s, const QByteArray& bytes)
    {
        if (!s || bytes.isEmpty())
            return;
        s->write(bytes);
        s->flush();
    }

    // Called with mutex held.
    void later(QTcpSocket* s, const QByteArray& bytes, int delayMs)
    {
        if (delayMs == Hold) {
            held.append({QPointer<QTcpSocket>(s), bytes});
            return;
        }
        ++timed;
        QTimer::singleShot(delayMs, context, [this, socket = QPointer<QTcpSocket>(s), bytes] {
            std::lock_guard lock(mutex);
            --timed;
            send(socket, bytes);
        });
    }

    // Called with mutex held.
    bool takeFault(int unitId, const QByteArray& pdu, Fault& fault)
    {
        for (int i = 0; i < faults.size(); ++i) {
            Fault& f = faults[i];
            if ((f.unitId != -1 && f.unitId != unitId) || !pdu.startsWith(f.requestPrefix))
                continue;
            fault = f;
            if (f.times > 0 && --f.times == 0)
                faults.removeAt(i);
            return true;
        }
        return false;
    }

    static Request describe(int unitId, const QByteArray& pdu, const QByteArray& frame)
    {
        Request r;
        r.unitId = unitId;
        r.raw = frame;
        if (pdu.isEmpty())
            return r;
        r.function = uint8_t(pdu[0]);
        const bool standard = r.function <= 6 || r.function == 15 || r.function == 16;
        if (standard && pdu.size() >= 5) {
            r.address = get16(pdu, 1);
            r.count = (r.function == 5 || r.function == 6) ? 1 : get16(pdu, 3);
        }
        return r;
    }

    // The reply PDU of a request that no fault took. Called with mutex held.
    QByteArray execute(int unitId, const QByteArray& pdu)
    {
        if (pdu.isEmpty())
            return exceptionPdu(0, 1);
        const uint8_t fc = uint8_t(pdu[0]);
        const auto it = units.find(unitId);
        if (it == units.end())
            return exceptionPdu(fc, 11);
        Unit& u = it->second;
        switch (fc) {
        case 1:
        case 2:
            return readBits(fc, pdu, fc == 1 ? u.coils : u.discreteInputs);
        case 3:
        case 4:
            return readRegisters(fc, pdu, fc == 3 ? u.holding : u.input);
        case 5:
            if (pdu.size() != 5 || (get16(pdu, 3) != 0xFF00 && get16(pdu, 3) != 0))
                return exceptionPdu(fc, 3);
            u.coils[get16(pdu, 1)] = get16(pdu, 3) == 0xFF00;
            return pdu;
        case 6:
            if (pdu.size() != 5)
                return exceptionPdu(fc, 3);
            u.holding[get16(pdu, 1)] = get16(pdu, 3);
            return pdu;
        case 7:
            return pdu.size() == 1 ? bytes({7, u.exceptionStatus}) : exceptionPdu(fc, 3);
        case 15:
            return writeCoils(pdu, u);
        case 16:
            return writeRegisters(pdu, u);
        case 100:
        case 104:
            if (fc == 104 && pdu.size() == 4 && uint8_t(pdu[1]) == 41)
                return configurationPage(u, uint8_t(pdu[3]));
            if (pdu.size() < 2 || uint8_t(pdu[1]) > 1)
                return exceptionPdu(fc, 3);
            return pdu.left(2);
        default:
            return exceptionPdu(fc, 1);
        }
    }

    static QByteArray readBits(uint8_t fc, const QByteArray& pdu, const QHash<uint16_t, bool>& image)
    {
        if (pdu.size() != 5)
            return exceptionPdu(fc, 3);
        const int address = get16(pdu, 1), count = get16(pdu, 3);
        if (count < 1 || count > 2000)
            return exceptionPdu(fc, 3);
        if (address + count > 0x10000)
            return exceptionPdu(fc, 2);
        QByteArray reply(2 + (count + 7) / 8, '\0');
        reply[0] = char(fc);
        reply[1] = char((count + 7) / 8);
        for (int i = 0; i < count; ++i)
            if (image.value(uint16_t(address + i)))
                reply[2 + i / 8] = char(reply[2 + i / 8] | (1 << (i % 8)));
        return reply;
    }

    static QByteArray readRegisters(uint8_t fc, const QByteArray& pdu, const QHash<uint16_t, uint16_t>& image)
    {
        if (pdu.size() != 5)
            return exceptionPdu(fc, 3);
        const int address = get16(pdu, 1), count = get16(pdu, 3);
        if (count < 1 || count > 125)
            return exceptionPdu(fc, 3);
        if (address + count > 0x10000)
            return exceptionPdu(fc, 2);
        QByteArray reply = bytes({fc, 2 * count});
        for (int i = 0; i < count; ++i)
            append16(reply, image.value(uint16_t(address + i)));
        return reply;
    }

    static QByteArray writeCoils(const QByteArray& pdu, Unit& u)
    {
        if (pdu.size() < 6)
            return exceptionPdu(15, 3);
        const int address = get16(pdu, 1), count = get16(pdu, 3), bytes = uint8_t(pdu[5]);
        if (count < 1 || count > 1968 || bytes != (count + 7) / 8 || pdu.size() != 6 + bytes)
            return exceptionPdu(15, 3);
        if (address + count > 0x10000)
            return exceptionPdu(15, 2);
        for (int i = 0; i < count; ++i)
            u.coils[uint16_t(address + i)] = (uint8_t(pdu[6 + i / 8]) >> (i % 8)) & 1;
        return pdu.left(5);
    }

    static QByteArray writeRegisters(const QByteArray& pdu, Unit& u)
    {
        if (pdu.size() < 6)
            return exceptionPdu(16, 3);
        const int address = get16(pdu, 1), count = get16(pdu, 3), bytes = uint8_t(pdu[5]);
        if (count < 1 || count > 123 || bytes != 2 * count || pdu.size() != 6 + bytes)
            return exceptionPdu(16, 3);
        if (address + count > 0x10000)
            return exceptionPdu(16, 2);
        for (int i = 0; i < count; ++i)
            u.holding[uint16_t(address + i)] = get16(pdu, 6 + 2 * i);
        return pdu.left(5);
    }

    static QByteArray configurationPage(const Unit& u, int page)
    {
        const int words = int(u.configuration.size()) / 2;
        const int last = words == 0 ? 1 : (words + ConfigPageWords - 1) / ConfigPageWords;
        QByteArray reply = bytes({104, 41, 1, page, last, 0});
        if (page < 1 || page > last) {
            reply[2] = 0;
            return reply;
        }
        const QByteArray data = u.configuration.mid((page - 1) * ConfigPageWords * 2, ConfigPageWords * 2);
        reply[5] = char(data.size() / 2);
        return reply + data;
    }

    Unit& unit(int unitId) { return units[unitId]; }

    const Unit* findUnit(int unitId) const
    {
        const auto it = units.find(unitId);
        return it == units.end() ? nullptr : &it->second;
    }
};

ModbusGatewaySim::ModbusGatewaySim() : d(std::make_unique<Impl>()) { d->start(); }

ModbusGatewaySim::~ModbusGatewaySim() { d->stop(); }

uint16_t ModbusGatewaySim::port() const { return d->port; }

void ModbusGatewaySim::addUnit(int unitId)
{
    std::lock_guard lock(d->mutex);
    d->unit(unitId);
}

void ModbusGatewaySim::setCoil(int unitId, uint16_t address, bool value)
{
    std::lock_guard lock(d->mutex);
    d->unit(unitId).coils[address] = value;
}

bool ModbusGatewaySim::coil(int unitId, uint16_t address) const
{
    std::lock_guard lock(d->mutex);
    const Unit* u = d->findUnit(unitId);
    return u && u->coils.value(address);
}

void ModbusGatewaySim::setDiscreteInput(int unitId, uint16_t address, bool value)
{
    std::lock_guard lock(d->mutex);
    d->unit(unitId).discreteInputs[address] = value;
}

bool ModbusGatewaySim::discreteInput(int unitId, uint16_t address) const
{
    std::lock_guard lock(d->mutex);
    const Unit* u = d->findUnit(unitId);
    return u && u->discreteInputs.value(address);
}

void ModbusGatewaySim::setHoldingRegister(int unitId, uint16_t address, uint16_t value)
{
    setHoldingRegisters(unitId, address, {value});
}

void ModbusGatewaySim::setHoldingRegisters(int unitId, uint16_t address, const QList<uint16_t>& values)
{
    std::lock_guard lock(d->mutex);
    Unit& u = d->unit(unitId);
    for (int i = 0; i < values.size(); ++i)
        u.holding[uint16_t(address + i)] = values[i];
}

uint16_t ModbusGatewaySim::holdingRegister(int unitId, uint16_t address) const
{
    std::lock_guard lock(d->mutex);
    const Unit* u = d->findUnit(unitId);
    return u ? u->holding.value(address) : 0;
}

void ModbusGatewaySim::setInputRegister(int unitId, uint16_t address, uint16_t value)
{
    setInputRegisters(unitId, address, {value});
}

void ModbusGatewaySim::setInputRegisters(int unitId, uint16_t address, const QList<uint16_t>& values)
{
    std::lock_guard lock(d->mutex);
    Unit& u = d->unit(unitId);
    for (int i = 0; i < values.size(); ++i)
        u.input[uint16_t(address + i)] = values[i];
}

uint16_t ModbusGatewaySim::inputRegister(int unitId, uint16_t address) const
{
    std::lock_guard lock(d->mutex);
    const Unit* u = d->findUnit(unitId);
    return u ? u->input.value(address) : 0;
}

void ModbusGatewaySim::setExceptionStatus(int unitId, uint8_t status)
{
    std::lock_guard lock(d->mutex);
    d->unit(unitId).exceptionStatus = status;
}

void ModbusGatewaySim::setConfiguration(int unitId, const QByteArray& data)
{
    std::lock_guard lock(d->mutex);
    QByteArray& c = d->unit(unitId).configuration;
    c = data;
    if (c.size() % 2)
        c.append('\0');
}

void ModbusGatewaySim::addFault(const Fault& fault)
{
    std::lock_guard lock(d->mutex);
    if (fault.times != 0)
        d->faults.append(fault);
}

void ModbusGatewaySim::clearFaults()
{
    std::lock_guard lock(d->mutex);
    d->faults.clear();
}

int ModbusGatewaySim::pendingReplies() const
{
    std::lock_guard lock(d->mutex);
    return int(d->held.size()) + d->timed;
}

void ModbusGatewaySim::releaseHeld()
{
    d->runOnThread([this] {
        std::lock_guard lock(d->mutex);
        for (const Impl::Held& h : std::as_const(d->held))
            Impl::send(h.socket, h.bytes);
        d->held.clear();
    });
}

QList<ModbusGatewaySim::Request> ModbusGatewaySim::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->log;
}

int ModbusGatewaySim::requestCount() const
{
    std::lock_guard lock(d->mutex);
    return int(d->log.size());
}

void ModbusGatewaySim::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->log.clear();
}

int ModbusGatewaySim::connectionCount() const { return d->open; }

int ModbusGatewaySim::acceptedCount() const { return d->accepted; }

void ModbusGatewaySim::dropConnections()
{
    d->runOnThread([this] {
        // A client's connect may have completed before this thread took the connection.
        while (d->server->waitForNewConnection(0))
            d->acceptAll();
        const auto sockets = d->context->findChildren<QTcpSocket*>();
        for (QTcpSocket* s : sockets)
            s->abort();
    });
}

} // namespace peers
