/*
 * Simulates a Modbus TCP gateway on a loopback port, served by its own thread: it accepts
 * connections, cuts frames out of each byte stream, logs each request and answers it from a fault,
 * the unit's meter, its register image or its configuration pages. Test threads change units,
 * faults and log under Impl::mutex and hand socket work (stopping, releasing held replies,
 * dropping connections) to the thread through ask(), which wakes poll through an eventfd.
 * waitForReplyTo and waitForReplyOn block until a given frame was handled and its reply
 * acknowledged; a process-wide list maps ports to live gateways.
 */
#include "tests/peers/ModbusGatewaySim.h"
#include "tests/peers/ModbusSlaveImage.h"

#include "tests/peers/Meter.h"

#include <QHash>

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Plain sockets, std::thread and std::mutex rather than Qt's event loop, so that ThreadSanitizer sees every
// hand-over between the test's threads and the gateway's.
namespace peers {

namespace {

using Clock = std::chrono::steady_clock;

// A unit's register image plus its configuration data, the reactions run after its successful
// writes and, when set, the meter that answers in its place.
struct Unit : ModbusSlaveImage {
    QByteArray configuration;
    QList<peers::ModbusGatewaySim::WriteReaction> reactions;
    std::shared_ptr<Meter> meter;   // a meter answers every request of its unit ids itself
};

uint16_t get16(const QByteArray& b, int at) { return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1])); }

// The gateways alive in this process, for waitForReplyOn. A wait holds the lock, so no gateway ends under it.
std::mutex simsMutex;
std::vector<const ModbusGatewaySim*> sims;  // guarded by simsMutex

// Overwrites two bytes big-endian in place; b must already reach at + 1.
void put16(QByteArray& b, int at, unsigned v)
{
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}

// Each value is cut to its low byte.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

QByteArray exceptionPdu(uint8_t function, uint8_t code) { return modbusExceptionPdu(function, code); }

} // namespace

class ModbusGatewaySim::Impl {
public:
    struct Connection {
        int fd = -1;
        QByteArray in;     // bytes of a frame not yet complete
        QByteArray out;    // reply bytes the socket did not take yet
    };
    struct Later {
        int connection;
        QByteArray bytes;
        Clock::time_point due;
    };

    int listenFd = -1;
    // wakeFd is an eventfd: ask() adds to its counter and one read clears it, so several asks
    // before the thread wakes are served in one pass.
    int wakeFd = -1;
    uint16_t port = 0;
    std::thread thread;
    std::map<int, Connection> connections;   // used on the gateway's thread only
    // Connection ids only grow, so a delayed or held reply for a closed connection finds no entry
    // in send() even when the kernel reuses its descriptor.
    int nextConnection = 1;                  // used on the gateway's thread only

    mutable std::mutex mutex;
    std::condition_variable done;
    std::map<int, Unit> units;      // guarded by mutex
    QList<Fault> faults;            // guarded by mutex
    QList<Request> log;             // guarded by mutex
    // held keeps replies until releaseHeld; timed holds replies sent once their due time has
    // passed.
    QList<Later> held;              // guarded by mutex
    QList<Later> timed;             // guarded by mutex
    // open counts the connections open now, accepted every connection ever accepted.
    int open = 0;                   // guarded by mutex
    int accepted = 0;               // guarded by mutex
    bool stopping = false;          // guarded by mutex
    bool releaseAsked = false;      // guarded by mutex
    bool dropAsked = false;         // guarded by mutex
    uint64_t asked = 0;             // guarded by mutex; requests to the gateway's thread
    uint64_t served = 0;            // guarded by mutex; of those, carried out
    uint64_t handled = 0;           // guarded by mutex; request frames answered (or not)
    QByteArray lastHandled;         // guarded by mutex; the last of them
    int lastConnection = 0;         // guarded by mutex; the connection it came on
    uint64_t replyWaitSeen = 0;     // guarded by mutex; handled at the end of the last waitForReplyTo

    void start()
    {
        // Non-blocking, so acceptAll can loop until accept4 finds nothing pending.
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Port 0 from the zeroed address lets the kernel choose; getsockname reads back the port
        // it chose.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listenFd, 64) != 0
            || ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            qFatal("ModbusGatewaySim: cannot listen on 127.0.0.1");
        port = ntohs(a.sin_port);
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // Started last, so the thread finds the sockets and the port in place.
        thread = std::thread([this] { run(); });
    }

    void stop()
    {
        // No waiting: the thread returns on stopping without setting served, so a wait would never
        // end.
        ask([this] { stopping = true; }, false);
        thread.join();
        // The sockets are closed only after the thread has ended, so it never polls a closed
        // descriptor.
        for (auto& [id, c] : connections)
            ::close(c.fd);
        ::close(listenFd);
        ::close(wakeFd);
    }

    // Hands a request to the gateway's thread and, when wait is set, waits until it has been carried out.
    template <typename F>
    void ask(F&& set, bool wait = true)
    {
        std::unique_lock lock(mutex);
        set();
        // Each ask takes a ticket; after one pass the thread sets served to asked, which covers
        // every ticket written before it.
        const uint64_t ticket = ++asked;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(wakeFd, &one, sizeof one);
        if (wait)
            done.wait(lock, [&] { return served >= ticket; });
    }

    void run()
    {
        for (;;) {
            // The eventfd and the listener always take the first two slots, so slot i belongs to
            // connection ids[i - 2].
            std::vector<pollfd> fds{{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
            std::vector<int> ids;
            for (const auto& [id, c] : connections) {
                // POLLOUT only while output is queued, else poll would return at once for every
                // writable socket.
                fds.push_back({c.fd, short(POLLIN | (c.out.isEmpty() ? 0 : POLLOUT)), 0});
                ids.push_back(id);
            }
            ::poll(fds.data(), fds.size(), msToNextTimer());

            std::unique_lock lock(mutex);
            if (fds[0].revents) {
                uint64_t count;
                [[maybe_unused]] const ssize_t r = ::read(wakeFd, &count, sizeof count);
                if (stopping)
                    return;
                // Pending connections are accepted first, so those still in the backlog are
                // dropped too.
                if (dropAsked)
                    acceptAll();
                if (releaseAsked) {
                    // Held replies are queued before any drop below, so they are written before
                    // their connection closes, as far as the socket takes them.
                    for (const Later& l : std::as_const(held))
                        send(l.connection, l.bytes);
                    held.clear();
                }
                if (dropAsked) {
                    while (!connections.empty())
                        closeConnection(connections.begin()->first);
                }
                releaseAsked = dropAsked = false;
                served = asked;
                done.notify_all();
            }
            if (fds[1].revents)
                acceptAll();
            for (size_t i = 2; i < fds.size(); ++i) {
                // Queued output is flushed before new requests are read.
                if (fds[i].revents & POLLOUT)
                    send(ids[i - 2], {});
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                    receive(ids[i - 2]);
            }
            const auto now = Clock::now();
            // Due replies go out in the order they were scheduled.
            for (qsizetype i = 0; i < timed.size();) {
                if (timed[i].due <= now) {
                    send(timed[i].connection, timed[i].bytes);
                    timed.removeAt(i);
                } else {
                    ++i;
                }
            }
        }
    }

    // How long the gateway's thread may sleep before a delayed reply is due; -1: no delayed reply.
    int msToNextTimer() const
    {
        std::lock_guard lock(mutex);
        if (timed.isEmpty())
            return -1;
        auto next = timed.first().due;
        for (const Later& l : timed)
            next = std::min(next, l.due);
        // Rounds up by a millisecond so poll does not wake just before the due time: 2.4 ms left
        // gives 2 + 1 = 3; a time already past gives 0.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1;
        return ms < 0 ? 0 : int(ms);
    }

    // Called with mutex held.
    void acceptAll()
    {
        for (;;) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            connections[nextConnection++].fd = fd;
            ++open;
            ++accepted;
        }
    }

    // Called with mutex held.
    void closeConnection(int id)
    {
        const auto it = connections.find(id);
        if (it == connections.end())
            return;
        ::close(it->second.fd);
        connections.erase(it);
        --open;
    }

    // Writes bytes after whatever is still queued on the connection; a gone connection takes nothing.
    // Called with mutex held.
    void send(int id, const QByteArray& data)
    {
        const auto it = connections.find(id);
        if (it == connections.end())
            return;
        QByteArray& out = it->second.out;
        // New bytes queue behind what is left and go out as far as the socket takes them; the rest
        // waits for POLLOUT. An error other than EAGAIN drops what is queued.
        out += data;
        while (!out.isEmpty()) {
            const ssize_t n = ::send(it->second.fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
            if (n > 0) {
                out.remove(0, n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    out.clear();
                return;
            }
        }
    }

    // Takes what has arrived on the connection and answers every whole frame. Called with mutex held.
    void receive(int id)
    {
        Connection& c = connections[id];
        char buf[4096];
        for (;;) {
            // Reads until the socket has nothing more; end of stream or an error closes the
            // connection.
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                c.in.append(buf, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                closeConnection(id);
                return;
            }
            break;
        }
        while (c.in.size() >= 7) {
            // The MBAP length in bytes 4 and 5 counts the unit id and the PDU, so a frame is 6 +
            // length bytes: a register read with length 6 is 12 bytes.
            const int length = get16(c.in, 4);
            if (length < 2 || length > 254) {
                // Not a frame we can resynchronise on.
                closeConnection(id);
                return;
            }
            if (c.in.size() < 6 + length)
                break;
            const QByteArray frame = c.in.left(6 + length);
            c.in.remove(0, 6 + length);
            const bool kept = answer(id, frame);
            // Recorded after the answer, so a waiter woken by notify_all finds the reply already
            // queued.
            lastHandled = frame;
            lastConnection = id;
            ++handled;
            done.notify_all();
            // When answer closed the connection, c refers to an erased entry, so the loop must
            // stop here.
            if (!kept)
                return;
        }
    }

    // False when the connection was closed. Called with mutex held.
    bool answer(int id, const QByteArray& frame)
    {
        const int unitId = uint8_t(frame[6]);
        const QByteArray pdu = frame.mid(7);
        // Every request is logged, even one that a fault silences or closes on.
        log.append(describe(unitId, pdu, frame));

        Fault fault;
        // The fault is taken first; a request it does not match is executed normally.
        const bool hit = takeFault(unitId, pdu, fault);
        QByteArray replyPdu;
        if (hit && fault.kind == FaultKind::Silence)
            return true;
        if (hit && fault.kind == FaultKind::Close) {
            closeConnection(id);
            return false;
        }
        if (hit && fault.kind == FaultKind::Exception)
            replyPdu = exceptionPdu(uint8_t(pdu[0]), fault.exceptionCode);
        else if (hit && fault.kind == FaultKind::ReplacePdu)
            replyPdu = fault.pdu;
        else
            replyPdu = execute(unitId, pdu);

        // The reply keeps the request's transaction and protocol ids; its length is the PDU plus
        // the unit id.
        QByteArray reply = frame.left(6);
        put16(reply, 4, unsigned(replyPdu.size() + 1));
        reply.append(char(unitId));
        reply.append(replyPdu);
        if (!hit) {
            send(id, reply);
            return true;
        }
        switch (fault.kind) {
        case FaultKind::WrongTransactionId:
            // Transaction id plus one, wrapping at 0xFFFF through put16.
            put16(reply, 0, get16(reply, 0) + 1u);
            break;
        case FaultKind::WrongProtocolId:
            put16(reply, 2, 1);
            break;
        case FaultKind::WrongUnitId:
            reply[6] = char(unitId + 1);
            break;
        case FaultKind::Trail:
            // Trail adds zero bytes the length does not count; Extend below counts them.
            reply.append(QByteArray(fault.bytes, '\0'));
            break;
        case FaultKind::Truncate:
            reply.chop(fault.bytes);
            break;
        case FaultKind::Extend:
            reply.append(QByteArray(fault.bytes, '\0'));
            put16(reply, 4, get16(reply, 4) + unsigned(fault.bytes));
            break;
        case FaultKind::Late:
            // Late sends the whole reply later; a delay of Hold keeps it until releaseHeld.
            later(id, reply, fault.delayMs);
            return true;
        case FaultKind::Split:
            // Split sends the first `bytes` bytes now and the rest after the delay.
            send(id, reply.left(fault.bytes));
            later(id, reply.mid(fault.bytes), fault.delayMs);
            return true;
        case FaultKind::Trickle:
            send(id, reply.left(1));
            for (int i = 1; i < reply.size(); ++i)
                later(id, reply.mid(i, 1), i * std::max(fault.delayMs, 0));
            return true;
        // Other kinds send the reply as built.
        default:
            break;
        }
        send(id, reply);
        return true;
    }

    // Called with mutex held.
    void later(int id, const QByteArray& data, int delayMs)
    {
        Later l{id, data, Clock::now() + std::chrono::milliseconds(delayMs)};
        // Hold marks a reply for releaseHeld rather than a time, so its due time goes unused.
        if (delayMs == Hold)
            held.append(l);
        else
            timed.append(l);
    }

    // Called with mutex held.
    bool takeFault(int unitId, const QByteArray& pdu, Fault& fault)
    {
        for (int i = 0; i < faults.size(); ++i) {
            Fault& f = faults[i];
            // unitId -1 matches every unit and an empty prefix every PDU; the first match in list
            // order wins, and times -1 never counts down.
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
        r.arrived = std::chrono::steady_clock::now();
        if (pdu.isEmpty())
            return r;
        r.function = uint8_t(pdu[0]);
        // Only functions up to 6, 15 and 16 carry address and count; shorter PDUs log neither.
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
        // A unit never set up answers exception 11.
        if (it == units.end())
            return exceptionPdu(fc, 11);
        Unit& u = it->second;
        if (u.meter)
            // A meter that stays silent behind the gateway: the gateway's own answer.
            return u.meter->answer(pdu).value_or(exceptionPdu(fc, 11));
        // The register image comes before the session and configuration handling below.
        if (std::optional<QByteArray> reply = u.execute(pdu)) {
            const bool write = fc == 5 || fc == 6 || fc == 15 || fc == 16;
            // Reactions run only after a write the image accepted (no exception bit 0x80), with
            // its address and count; single writes count as one.
            if (write && !reply->isEmpty() && !(uint8_t((*reply)[0]) & 0x80)) {
                const int address = get16(pdu, 1);
                const int count = fc == 5 || fc == 6 ? 1 : get16(pdu, 3);
                for (const ModbusGatewaySim::WriteReaction& reaction : u.reactions)
                    reaction(u, fc, address, count);
            }
            return *reply;
        }
        switch (fc) {
        case 100:
        case 104:
            // Function 104 sub-function 41 reads the configuration page given in byte 3.
            if (fc == 104 && pdu.size() == 4 && uint8_t(pdu[1]) == 41)
                return configurationPage(u, uint8_t(pdu[3]));
            // Other session requests are echoed when their flag is 0 or 1; anything else gets
            // exception 3.
            if (pdu.size() < 2 || uint8_t(pdu[1]) > 1)
                return exceptionPdu(fc, 3);
            return pdu.left(2);
        default:
            return exceptionPdu(fc, 1);
        }
    }

    static QByteArray configurationPage(const Unit& u, int page)
    {
        const int words = int(u.configuration.size()) / 2;
        // Pages round up and there is always at least one: with no data last is 1, and 2 *
        // ConfigPageWords + 1 words give 3 pages.
        const int last = words == 0 ? 1 : (words + ConfigPageWords - 1) / ConfigPageWords;
        // Function, sub-function, a status of 1, the page, the last page and the count of words on
        // this page.
        QByteArray reply = bytes({104, 41, 1, page, last, 0});
        if (page < 1 || page > last) {
            // A page out of range has status 0 and no data.
            reply[2] = 0;
            return reply;
        }
        // The last page may carry fewer words than ConfigPageWords.
        const QByteArray data = u.configuration.mid((page - 1) * ConfigPageWords * 2, ConfigPageWords * 2);
        reply[5] = char(data.size() / 2);
        return reply + data;
    }

    // unit() creates a unit on first use; findUnit() leaves the map unchanged, so the getters
    // create nothing.
    Unit& unit(int unitId) { return units[unitId]; }

    const Unit* findUnit(int unitId) const
    {
        const auto it = units.find(unitId);
        return it == units.end() ? nullptr : &it->second;
    }
};

ModbusGatewaySim::ModbusGatewaySim() : d(std::make_unique<Impl>())
{
    d->start();
    std::lock_guard lock(simsMutex);
    // Listed only once listening, so waitForReplyOn never finds a gateway without a port.
    sims.push_back(this);
}

ModbusGatewaySim::~ModbusGatewaySim()
{
    {
        std::lock_guard lock(simsMutex);
        // Removed before stopping and under simsMutex, so it waits for a waitForReplyOn that holds
        // the lock on this gateway.
        sims.erase(std::find(sims.begin(), sims.end(), this));
    }
    d->stop();
}

bool ModbusGatewaySim::waitForReplyTo(const QByteArray& frame, std::chrono::milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(d->mutex);
    // Matches only a frame handled since the last wait; the same frame handled again counts again.
    const bool answered = d->done.wait_until(
        lock, deadline, [&] { return d->handled > d->replyWaitSeen && d->lastHandled == frame; });
    // Taken even on timeout, so the next wait needs a newly handled frame.
    d->replyWaitSeen = d->handled;
    if (!answered)
        return false;
    // Sent bytes count as arrived once the client's side has acknowledged them; the kernel tells no one when, so
    // the socket is looked at until then.
    for (;;) {
        const auto it = d->connections.find(d->lastConnection);
        if (it == d->connections.end())
            return true;  // closed: nothing more to arrive
        int unacknowledged = 0;
        // SIOCOUTQ gives the bytes in the send queue not yet acknowledged by the peer; the reply
        // has arrived when nothing is queued here or there.
        if (it->second.out.isEmpty() && ::ioctl(it->second.fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0)
            return true;
        if (Clock::now() >= deadline)
            return false;
        // Sleeps at most 1 ms between looks; a newly handled frame also wakes it.
        d->done.wait_for(lock, std::chrono::milliseconds(1));
    }
}

bool ModbusGatewaySim::waitForReplyOn(uint16_t port, const QByteArray& frame, std::chrono::milliseconds timeout)
{
    // Only a whole request frame gets an answer to wait for.
    if (frame.size() < 7 || 6 + get16(frame, 4) != frame.size())
        return false;
    // simsMutex stays held for the whole wait, so this gateway cannot be destroyed meanwhile.
    std::lock_guard lock(simsMutex);
    for (const ModbusGatewaySim* sim : sims)
        if (sim->d->port == port)
            return sim->waitForReplyTo(frame, timeout);
    return false;
}

uint16_t ModbusGatewaySim::port() const { return d->port; }

void ModbusGatewaySim::addUnit(int unitId)
{
    std::lock_guard lock(d->mutex);
    // An empty unit sends requests on to execute instead of exception 11.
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
    // An unknown unit or an unset coil reads as false.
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
    // Addresses wrap past 0xFFFF back to 0.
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

void ModbusGatewaySim::addMeter(const Meter& meter)
{
    std::lock_guard lock(d->mutex);
    const auto shared = std::make_shared<Meter>(meter);
    // One shared copy goes to each id from 0 to 255 the meter answers to, so both ids of a
    // two-part meter share state; it replaces any meter already on those ids.
    for (int id = 0; id < 256; ++id)
        if (meter.answersTo(id))
            d->unit(id).meter = shared;
}

Meter ModbusGatewaySim::meter(int unitId) const
{
    std::lock_guard lock(d->mutex);
    const Unit* u = d->findUnit(unitId);
    // A copy as the meter stands now; a default meter when the unit has none.
    return u && u->meter ? *u->meter : Meter();
}

void ModbusGatewaySim::updateMeter(int unitId, const std::function<void(Meter&)>& change)
{
    std::lock_guard lock(d->mutex);
    // Runs under the gateway's lock, so the change never overlaps an answer.
    if (const Unit* u = d->findUnit(unitId); u && u->meter)
        change(*u->meter);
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
    // Padded with a zero byte to whole words, as the pages count words.
    if (c.size() % 2)
        c.append('\0');
}

void ModbusGatewaySim::onWrite(int unitId, WriteReaction reaction)
{
    std::lock_guard lock(d->mutex);
    d->unit(unitId).reactions.append(std::move(reaction));
}

void ModbusGatewaySim::addFault(const Fault& fault)
{
    std::lock_guard lock(d->mutex);
    // A count of 0 would never be removed by takeFault and so would act on every request; it is
    // dropped.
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
    // Held and timed replies not yet sent.
    return int(d->held.size() + d->timed.size());
}

void ModbusGatewaySim::releaseHeld()
{
    // Returns once the thread has sent the held replies.
    d->ask([this] { d->releaseAsked = true; });
}

QList<ModbusGatewaySim::Request> ModbusGatewaySim::requests() const
{
    // A deep copy: a list or frame that still shared its data with the log would be written by the gateway's
    // thread while the caller reads it.
    std::lock_guard lock(d->mutex);
    QList<Request> copy;
    copy.reserve(d->log.size());
    for (const Request& r : d->log) {
        copy.append(r);
        copy.back().raw = QByteArray(r.raw.constData(), r.raw.size());
    }
    return copy;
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

int ModbusGatewaySim::connectionCount() const
{
    std::lock_guard lock(d->mutex);
    return d->open;
}

int ModbusGatewaySim::acceptedCount() const
{
    std::lock_guard lock(d->mutex);
    return d->accepted;
}

void ModbusGatewaySim::dropConnections()
{
    // Returns once the thread has closed every connection, pending ones included.
    d->ask([this] { d->dropAsked = true; });
}

} // namespace peers
