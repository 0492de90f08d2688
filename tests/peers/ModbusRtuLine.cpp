#include "tests/peers/ModbusRtuLine.h"

#include "tests/peers/ModbusSlaveImage.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Plain descriptors, std::thread and std::mutex rather than Qt's event loop, as the gateway simulator does.
namespace peers {

namespace {

using Clock = std::chrono::steady_clock;

uint16_t get16(const QByteArray& b, int at) { return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1])); }

// Bits one character takes on the line: start, data, parity, stop.
int characterBits(const SerialLine& line)
{
    return 1 + (line.dataBits > 0 ? line.dataBits : 8) + (line.parity == 'N' ? 0 : 1) + line.stopBits;
}

// The length of the request frame that starts the buffer, from its function code; 0 when the function does
// not tell (the silence ends the frame), -1 when more bytes are needed to tell.
int requestLength(const QByteArray& in)
{
    if (in.size() < 2)
        return -1;
    switch (uint8_t(in[1])) {
    case 1: case 2: case 3: case 4: case 5: case 6:
        return 8;
    case 7:
        return 4;
    case 15:
    case 16:
        return in.size() < 7 ? -1 : 9 + uint8_t(in[6]);
    default:
        return 0;
    }
}

// The length of the M-Bus frame that starts the buffer; 0 when none does, -1 when more bytes are needed to tell.
int mbusLength(const QByteArray& in)
{
    if (in.isEmpty())
        return -1;
    if (uint8_t(in[0]) == 0x10)
        return in.size() < 5 ? -1 : uint8_t(in[4]) == 0x16 ? 5 : 0;
    if (uint8_t(in[0]) == 0x68)
        return in.size() < 4 ? -1 : in[1] == in[2] && uint8_t(in[3]) == 0x68 ? uint8_t(in[1]) + 6 : 0;
    return 0;
}

uint8_t mbusSum(const QByteArray& b, int from, int to)
{
    uint8_t sum = 0;
    for (int i = from; i < to; ++i)
        sum = uint8_t(sum + uint8_t(b[i]));
    return sum;
}


// The lines alive in this process, for waitForReplyOn. A wait holds the lock, so no line ends under it.
std::mutex linesMutex;
std::vector<const ModbusRtuLine*> lines;  // guarded by linesMutex

} // namespace

class ModbusRtuLine::Impl {
public:
    struct Later {
        QByteArray bytes;
        Clock::time_point due;
    };

    explicit Impl(Responder r) : responder(std::move(r)) {}

    Responder responder;
    MBusResponder mbusResponder;     // guarded by mutex
    std::mutex observerMutex;
    std::function<void(const Request&)> observer;   // guarded by observerMutex
    PtyPair pair;
    QString path = pair.slavePath();
    int wakeFd = -1;
    std::thread thread;
    QByteArray in;                   // used on the line's thread only
    Clock::time_point lastByte;      // used on the line's thread only

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    QList<Fault> faults;             // guarded by mutex
    QList<Request> log;              // guarded by mutex
    QList<QByteArray> held;          // guarded by mutex
    QList<Later> timed;              // guarded by mutex; in the order they go out
    int pacing = 0;                  // guarded by mutex
    bool stopping = false;           // guarded by mutex
    bool releaseAsked = false;       // guarded by mutex
    bool hangUpAsked = false;        // guarded by mutex
    QList<QByteArray> injected;      // guarded by mutex
    uint64_t asked = 0;              // guarded by mutex
    uint64_t served = 0;             // guarded by mutex
    uint64_t sent = 0;               // bytes written to the line so far; guarded by mutex
    uint64_t handled = 0;            // frames taken off the line and answered (or not); guarded by mutex
    QByteArray lastHandled;          // the last of them; guarded by mutex
    uint64_t sentBeforeLast = 0;     // sent when it was taken; guarded by mutex
    uint64_t answeredAtOnce = 0;     // bytes its answer wrote before the next frame was looked at; guarded by mutex
    uint64_t pacedOwed = 0;          // bytes of the answer being made that wait only for wire-speed pacing; guarded by mutex
    uint64_t replyWaitSeen = 0;      // handled at the end of the last waitForReplyTo; guarded by mutex

    // Called with mutex held.
    bool writeAll(int fd, const QByteArray& bytes)
    {
        if (fd < 0)
            return false;
        sent += uint64_t(bytes.size());
        return peers::writeAll(fd, bytes.constData(), long(bytes.size()));
    }

    bool open() const
    {
        std::lock_guard lock(mutex);
        return pair.masterFd() >= 0;
    }

    // The bytes cross the pseudo-terminal on the kernel's own time, and the kernel tells no one when they are in,
    // so the device is looked at until they are. Called with mutex held (in lock).
    bool waitForDeviceInput(std::unique_lock<std::mutex>& lock, uint64_t bytes, Clock::time_point deadline)
    {
        for (;;) {
            const int fd = pair.slaveFd();
            int readable = 0;
            if (fd < 0 || ::ioctl(fd, FIONREAD, &readable) != 0)
                return false;
            if (uint64_t(readable) >= bytes)
                return true;
            if (Clock::now() >= deadline)
                return false;
            changed.wait_for(lock, std::chrono::milliseconds(1));
        }
    }

    // Frames are answered outside the lock; the count moves once the answer is on the line or queued.
    template <typename F>
    void handle(const QByteArray& frame, F&& answerIt)
    {
        {
            std::lock_guard lock(mutex);
            sentBeforeLast = sent;
            pacedOwed = 0;
        }
        answerIt();
        std::lock_guard lock(mutex);
        // Bytes held back only to keep wire speed come without fail: a reply wait counts them as answered at once.
        answeredAtOnce = sent - sentBeforeLast + pacedOwed;
        lastHandled = frame;
        ++handled;
        changed.notify_all();
    }

    void start()
    {
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        thread = std::thread([this] { run(); });
    }

    void stop()
    {
        ask([this] { stopping = true; }, false);
        thread.join();
        ::close(wakeFd);
    }

    template <typename F>
    void ask(F&& set, bool wait = true)
    {
        std::unique_lock lock(mutex);
        set();
        const uint64_t ticket = ++asked;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(wakeFd, &one, sizeof one);
        if (wait)
            changed.wait(lock, [&] { return served >= ticket; });
    }

    // Silence that ends a frame of unknown length: 3.5 characters, at least 2 ms.
    std::chrono::microseconds gap() const
    {
        const SerialLine l = pair.line();
        if (l.baudRate <= 0)
            return std::chrono::milliseconds(2);
        const auto us = std::chrono::microseconds(int64_t(3.5 * characterBits(l) * 1e6 / l.baudRate));
        return std::max<std::chrono::microseconds>(us, std::chrono::milliseconds(2));
    }

    int pollTimeout()
    {
        using namespace std::chrono;
        auto next = Clock::time_point::max();
        if (!in.isEmpty())
            next = lastByte + gap();
        {
            std::lock_guard lock(mutex);
            if (!timed.isEmpty())
                next = std::min(next, timed.first().due);
        }
        if (next == Clock::time_point::max())
            return -1;
        const auto ms = duration_cast<milliseconds>(next - Clock::now()).count() + 1;
        return ms < 0 ? 0 : int(ms);
    }

    void run()
    {
        for (;;) {
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {pair.masterFd(), POLLIN, 0}};
            ::poll(fds, 2, pollTimeout());
            if (fds[0].revents) {
                uint64_t count;
                [[maybe_unused]] const ssize_t r = ::read(wakeFd, &count, sizeof count);
                std::lock_guard lock(mutex);
                if (stopping)
                    return;
                for (const QByteArray& b : std::as_const(injected))
                    writeAll(pair.masterFd(), b);
                injected.clear();
                if (releaseAsked) {
                    for (const QByteArray& b : std::as_const(held))
                        writeAll(pair.masterFd(), b);
                    held.clear();
                }
                if (hangUpAsked) {
                    pair.hangUp();
                    in.clear();
                    timed.clear();
                    held.clear();
                }
                releaseAsked = hangUpAsked = false;
                served = asked;
                changed.notify_all();
            }
            if (fds[1].fd >= 0 && (fds[1].revents & POLLIN))
                receive();
            takeFrames();
            sendDue();
        }
    }

    void receive()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(pair.masterFd(), buf, sizeof buf);
            if (n > 0) {
                in.append(buf, n);
                lastByte = Clock::now();
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
    }

    void takeFrames()
    {
        bool mbusOn = false;
        {
            std::lock_guard lock(mutex);
            mbusOn = bool(mbusResponder);
        }
        while (!in.isEmpty()) {
            const bool silence = Clock::now() - lastByte >= gap();
            if (mbusOn) {
                const int m = mbusLength(in);
                if (m > 0 && in.size() >= m) {
                    const QByteArray frame = in.left(m);
                    in.remove(0, m);
                    handle(frame, [&] { answerMBus(frame); });
                    continue;
                }
                if (m != 0) {
                    if (!silence)
                        return;
                    const QByteArray frame = in;
                    in.clear();
                    handle(frame, [&] { answerMBus(frame); });   // cut short: logged, not answered
                    return;
                }
            }
            const int length = requestLength(in);
            QByteArray frame;
            if (length > 0 && in.size() >= length) {
                frame = in.left(length);
                in.remove(0, length);
            } else if (silence) {
                frame = in;   // unknown length, or a request cut short (logged, not answered)
                in.clear();
            } else {
                return;
            }
            handle(frame, [&] { answer(frame); });
        }
    }

    void answer(const QByteArray& frame)
    {
        Request r;
        r.raw = frame;
        r.arrival = lastByte;
        r.line = pair.line();
        r.unitId = uint8_t(frame[0]);
        r.crcOk = frame.size() >= 4 && ModbusRtuLine::crc(frame) == 0;
        const QByteArray pdu = frame.size() >= 4 ? frame.mid(1, frame.size() - 3) : QByteArray();
        if (!pdu.isEmpty()) {
            r.function = uint8_t(pdu[0]);
            const bool standard = r.function <= 6 || r.function == 15 || r.function == 16;
            if (standard && pdu.size() >= 5) {
                r.address = get16(pdu, 1);
                r.count = (r.function == 5 || r.function == 6) ? 1 : get16(pdu, 3);
            }
        }
        Fault fault;
        bool hit = false;
        int paceRate = 0;
        {
            std::lock_guard lock(mutex);
            log.append(r);
            changed.notify_all();
        }
        {
            std::lock_guard lock(observerMutex);
            if (observer)
                observer(r);
        }
        {
            std::lock_guard lock(mutex);
            if (!r.crcOk || r.unitId == 0 || pdu.isEmpty())
                return;
            hit = takeFault(r.unitId, pdu, fault);
            paceRate = pacing;
        }
        if (hit && fault.kind == FaultKind::Silence)
            return;

        std::optional<QByteArray> replyPdu;
        if (hit && fault.kind == FaultKind::Exception)
            replyPdu = modbusExceptionPdu(uint8_t(pdu[0]), fault.exceptionCode);
        else if (hit && fault.kind == FaultKind::ReplacePdu)
            replyPdu = fault.pdu;
        else
            replyPdu = responder(r, pdu);
        if (!replyPdu)
            return;

        QByteArray reply = ModbusRtuLine::frame(r.unitId, *replyPdu);
        if (hit) {
            switch (fault.kind) {
            case FaultKind::BadCrc:
                reply[reply.size() - 1] = char(reply[reply.size() - 1] ^ 0x5A);
                break;
            case FaultKind::OtherAddress:
                reply = ModbusRtuLine::frame(fault.address, *replyPdu);
                break;
            case FaultKind::OtherFunction: {
                QByteArray changedPdu = *replyPdu;
                changedPdu[0] = char(fault.address);
                reply = ModbusRtuLine::frame(r.unitId, changedPdu);
                break;
            }
            case FaultKind::Truncate:
                reply.chop(std::min<qsizetype>(fault.bytes, reply.size()));
                break;
            case FaultKind::Extend:
                reply = ModbusRtuLine::frame(r.unitId, *replyPdu + QByteArray(fault.bytes, '\0'));
                break;
            case FaultKind::Noise:
                reply.prepend(QByteArray(fault.bytes, '\xFF'));
                break;
            default:
                break;
            }
        }

        const auto due = dueTime(r, reply, paceRate);
        std::lock_guard lock(mutex);
        if (hit && (fault.kind == FaultKind::Late || fault.kind == FaultKind::Split)) {
            const qsizetype first = fault.kind == FaultKind::Split ? std::min<qsizetype>(fault.bytes, reply.size()) : 0;
            if (first > 0)
                queue(reply.left(first), due);
            const QByteArray rest = reply.mid(first);
            if (fault.delayMs == Hold)
                held.append(rest);
            else
                queue(rest, std::max(due, Clock::now()) + std::chrono::milliseconds(fault.delayMs), false);
        } else {
            if (hit && fault.kind == FaultKind::AfterHeld) {
                for (const QByteArray& b : std::as_const(held))
                    queue(b, Clock::now());
                held.clear();
            }
            queue(reply, due);
        }
        return;
    }

    // When a reply may go out: at once, or once request and reply would have crossed the paced line.
    static Clock::time_point dueTime(const Request& r, const QByteArray& reply, int paceRate)
    {
        if (paceRate == 0)
            return Clock::now();
        const SerialLine l = paceRate > 0 ? SerialLine{paceRate, 8, 'N', 1} : r.line;
        const int rate = l.baudRate > 0 ? l.baudRate : 38400;
        const double seconds = double(r.raw.size() + reply.size()) * characterBits(l) / rate;
        return r.arrival + std::chrono::microseconds(int64_t(seconds * 1e6));
    }

    void answerMBus(const QByteArray& frame)
    {
        Request r;
        r.mbus = true;
        r.raw = frame;
        r.arrival = lastByte;
        r.line = pair.line();
        const int n = int(frame.size());
        if (n >= 5 && uint8_t(frame[0]) == 0x10) {
            r.function = uint8_t(frame[1]);
            r.unitId = uint8_t(frame[2]);
            r.address = -1;
            r.crcOk = n == 5 && uint8_t(frame[3]) == mbusSum(frame, 1, 3) && uint8_t(frame[4]) == 0x16;
        } else if (n >= 9 && uint8_t(frame[0]) == 0x68) {
            r.function = uint8_t(frame[4]);
            r.unitId = uint8_t(frame[5]);
            r.address = uint8_t(frame[6]);
            r.crcOk = n == uint8_t(frame[1]) + 6 && uint8_t(frame[n - 2]) == mbusSum(frame, 4, n - 2)
                      && uint8_t(frame[n - 1]) == 0x16;
        } else {
            r.crcOk = false;
        }
        MBusResponder respond;
        int paceRate = 0;
        {
            std::lock_guard lock(mutex);
            log.append(r);
            changed.notify_all();
            respond = mbusResponder;
            paceRate = pacing;
        }
        if (!r.crcOk || !respond)
            return;
        const QByteArray reply = respond(r);
        if (reply.isEmpty())
            return;
        const auto due = dueTime(r, reply, paceRate);
        std::lock_guard lock(mutex);
        queue(reply, due);
    }

    // Called with mutex held. Paced: held back only for wire speed, not by a fault.
    void queue(const QByteArray& bytes, Clock::time_point due, bool paced = true)
    {
        if (timed.isEmpty() && due <= Clock::now()) {
            writeAll(pair.masterFd(), bytes);
            return;
        }
        // Behind bytes a fault delays, they come only with those.
        if (paced && timed.isEmpty())
            pacedOwed += uint64_t(bytes.size());
        // Never ahead of bytes queued before.
        if (!timed.isEmpty())
            due = std::max(due, timed.last().due);
        timed.append({bytes, due});
    }

    void sendDue()
    {
        std::lock_guard lock(mutex);
        const auto now = Clock::now();
        bool sent = false;
        while (!timed.isEmpty() && timed.first().due <= now) {
            writeAll(pair.masterFd(), timed.first().bytes);
            timed.removeFirst();
            sent = true;
        }
        if (sent)
            changed.notify_all();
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
};

ModbusRtuLine::ModbusRtuLine(Responder responder) : d(std::make_unique<Impl>(std::move(responder)))
{
    d->start();
    std::lock_guard lock(linesMutex);
    lines.push_back(this);
}

ModbusRtuLine::~ModbusRtuLine()
{
    {
        std::lock_guard lock(linesMutex);
        lines.erase(std::find(lines.begin(), lines.end(), this));
    }
    d->stop();
}

QString ModbusRtuLine::devicePath() const { return d->path; }

SerialLine ModbusRtuLine::line() const
{
    std::lock_guard lock(d->mutex);
    return d->pair.line();
}

void ModbusRtuLine::setPacing(int baudRate)
{
    std::lock_guard lock(d->mutex);
    d->pacing = baudRate;
}

void ModbusRtuLine::setRequestObserver(std::function<void(const Request&)> observer)
{
    std::lock_guard lock(d->observerMutex);
    d->observer = std::move(observer);
}

void ModbusRtuLine::setMBusResponder(MBusResponder responder)
{
    std::lock_guard lock(d->mutex);
    d->mbusResponder = std::move(responder);
}

void ModbusRtuLine::addFault(const Fault& fault)
{
    std::lock_guard lock(d->mutex);
    if (fault.times != 0)
        d->faults.append(fault);
}

void ModbusRtuLine::clearFaults()
{
    std::lock_guard lock(d->mutex);
    d->faults.clear();
}

int ModbusRtuLine::pendingReplies() const
{
    std::lock_guard lock(d->mutex);
    return int(d->held.size() + d->timed.size());
}

void ModbusRtuLine::releaseHeld()
{
    d->ask([this] { d->releaseAsked = true; });
}

bool ModbusRtuLine::waitForPendingReplies(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(d->mutex);
    return d->changed.wait_for(lock, timeout, [this] { return d->timed.isEmpty(); });
}

QList<ModbusRtuLine::Request> ModbusRtuLine::requests() const
{
    // A list of its own: a copy sharing the log's buffer would be detached by the reader while this thread
    // appends, a check ThreadSanitizer cannot see ordered.
    std::lock_guard lock(d->mutex);
    QList<Request> out;
    out.reserve(d->log.size());
    for (const Request& r : d->log)
        out.append(r);
    return out;
}

int ModbusRtuLine::requestCount() const
{
    std::lock_guard lock(d->mutex);
    return int(d->log.size());
}

void ModbusRtuLine::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->log.clear();
}

bool ModbusRtuLine::waitForRequests(int n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(d->mutex);
    return d->changed.wait_for(lock, timeout, [&] { return d->log.size() >= n; });
}

bool ModbusRtuLine::waitForReplyTo(const QByteArray& frame, std::chrono::milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(d->mutex);
    const bool answered = d->changed.wait_until(
        lock, deadline, [&] { return d->handled > d->replyWaitSeen && d->lastHandled == frame; });
    d->replyWaitSeen = d->handled;
    return answered && d->waitForDeviceInput(lock, d->answeredAtOnce, deadline);
}

bool ModbusRtuLine::waitForDeviceInput(int bytes, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(d->mutex);
    return d->waitForDeviceInput(lock, uint64_t(std::max(bytes, 0)), Clock::now() + timeout);
}

bool ModbusRtuLine::waitForReplyOn(const QString& devicePath, const QByteArray& frame,
                                   std::chrono::milliseconds timeout)
{
    std::lock_guard lock(linesMutex);
    // A hung-up line keeps its path, which the system may since have given to another pseudo-terminal.
    for (const ModbusRtuLine* line : lines)
        if (line->d->path == devicePath && line->d->open())
            return line->waitForReplyTo(frame, timeout);
    return false;
}

void ModbusRtuLine::inject(const QByteArray& bytes)
{
    d->ask([&] { d->injected.append(bytes); });
}

void ModbusRtuLine::hangUp()
{
    d->ask([this] { d->hangUpAsked = true; });
}

uint16_t ModbusRtuLine::crc(const QByteArray& bytes)
{
    uint16_t crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

QByteArray ModbusRtuLine::frame(int unitId, const QByteArray& pdu)
{
    QByteArray f;
    f.append(char(unitId));
    f.append(pdu);
    const uint16_t c = crc(f);
    f.append(char(c & 0xFF));
    f.append(char(c >> 8));
    return f;
}

} // namespace peers
