#include "tests/peers/Pty.h"

#include "platform/SerialPort.h"

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace peers {

namespace {

int baudOf(speed_t speed)
{
    static const struct {
        speed_t code;
        int rate;
    } rates[] = {{B300, 300},       {B600, 600},       {B1200, 1200},     {B2400, 2400},     {B4800, 4800},
                 {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
                 {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    for (const auto& r : rates)
        if (r.code == speed)
            return r.rate;
    return 0;
}

} // namespace

bool writeAll(int fd, const char* data, long size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n > 0) {
            data += n;
            size -= n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

PtyPair::PtyPair()
{
    // The system hands out a freed number at once, while the process that last had it may not yet have taken away
    // its serial lock file: the code under test could then not open the device. Such a pair is kept aside, so that
    // the next one gets another number, and let go once a free one is had.
    constexpr int kTries = 16;
    std::vector<std::pair<int, int>> aside;
    for (int attempt = 1;; ++attempt) {
        char name[128] = {};
        termios raw{};
        ::cfmakeraw(&raw);
        if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
            qFatal("PtyPair: no pseudo-terminal: %s", strerror(errno));
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
        m_slavePath = QString::fromLocal8Bit(name);
        platform::SerialPort probe;
        if (probe.open(m_slavePath) == platform::SerialPort::OpenResult::Opened || attempt == kTries)
            break;
        aside.emplace_back(m_master, m_slave);
    }
    for (const auto& [master, slave] : aside) {
        ::close(slave);
        ::close(master);
    }
}

PtyPair::~PtyPair()
{
    hangUp();
    if (m_reserved >= 0)
        ::close(m_reserved);
}

SerialLine PtyPair::line() const
{
    SerialLine line;
    termios t{};
    if (m_master < 0 || ::tcgetattr(m_master, &t) != 0)
        return line;
    line.baudRate = baudOf(::cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    default: line.dataBits = 8; break;
    }
    line.parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    line.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return line;
}

void PtyPair::hangUp()
{
    // The system hands a freed number to the next pseudo-terminal at once, in any process; a slave side still
    // open keeps it taken, while the closed master hangs up every opener and takes the path away.
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        m_reserved = m_slave;
    m_slave = m_master = -1;
}

NullModem::NullModem()
{
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_thread = std::thread([this] { run(); });
}

NullModem::~NullModem()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(m_wake, &one, sizeof one);
    m_thread.join();
    ::close(m_wake);
}

void NullModem::run()
{
    char buf[4096];
    for (;;) {
        pollfd fds[3] = {{m_wake, POLLIN, 0}, {m_a.masterFd(), POLLIN, 0}, {m_b.masterFd(), POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0 && errno != EINTR)
            return;
        if (fds[0].revents)
            return;
        for (int side = 1; side <= 2; ++side) {
            if (!(fds[side].revents & POLLIN))
                continue;
            const int from = fds[side].fd, to = side == 1 ? m_b.masterFd() : m_a.masterFd();
            const ssize_t n = ::read(from, buf, sizeof buf);
            if (n > 0)
                writeAll(to, buf, n);
        }
    }
}

} // namespace peers
