/*
 * Implements TcpClient over a non-blocking POSIX socket. connectTo resolves the host and tries
 * each address in turn against one shared deadline, and later reads and writes use MSG_DONTWAIT
 * with poll() for any waiting. Every transport failure goes through fail(), which closes the
 * socket and sets m_fd to -1, so the guarded calls then return false or -1 at once. write() sends
 * all bytes first and only then hands the peer's port and the bytes to the process-wide write
 * gate.
 */
#include "platform/TcpClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex writeGateMutex;
// Held by shared_ptr so write() can copy it under the lock and call it outside; a setTcpWriteGate
// meanwhile cannot destroy the function being run.
std::shared_ptr<const TcpWriteGate> writeGate;  // guarded by writeGateMutex

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped to poll's int range. A deadline 2.5 s ahead gives 2500; a passed one gives 0, so
    // poll returns at once instead of blocking, as a negative time-out would.
    return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : int(left);
}

// poll() that resumes after signals until the deadline; returns its revents, 0 on time-out, -1 on error.
int pollUntil(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, msLeft(deadline));
        if (r > 0)
            return p.revents;
        if (r == 0)
            return 0;
        // After EINTR the loop recomputes msLeft, so a retry never waits past the deadline.
        if (errno != EINTR)
            return -1;
    }
}

// A non-blocking connect to one resolved address, bounded by the deadline; the socket or -1.
int connectOne(const addrinfo* ai, Clock::time_point deadline)
{
    // Non-blocking, so connect returns EINPROGRESS instead of blocking past the deadline.
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0)
        return -1;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
        // POLLOUT only says the attempt has ended, not that it succeeded; SO_ERROR below holds the
        // outcome.
        if (errno != EINPROGRESS || pollUntil(fd, POLLOUT, deadline) <= 0) {
            ::close(fd);
            return -1;
        }
        int err = 0;
        socklen_t len = sizeof err;
        // A non-zero SO_ERROR (for example a refusal) fails this address, and connectTo moves on
        // to the next.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            ::close(fd);
            return -1;
        }
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

TcpClient::~TcpClient() { disconnect(); }

bool TcpClient::connectTo(const QString& host, int port, int timeoutMs)
{
    // Closed first, so a failed call leaves isConnected() false even when a connection was open
    // before.
    disconnect();
    if (host.isEmpty() || port <= 0 || port > 65535)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service string is the port number itself, so no service-name lookup happens.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &list) != 0)
        return false;
    // Stops at the first socket, the list's end or the deadline; every attempt shares one
    // deadline, so an address that hangs until it leaves no time for the rest.
    for (const addrinfo* ai = list; ai && m_fd < 0 && Clock::now() < deadline; ai = ai->ai_next)
        m_fd = connectOne(ai, deadline);
    ::freeaddrinfo(list);
    return m_fd >= 0;
}

void TcpClient::disconnect()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Returns false so that callers can end with return fail().
bool TcpClient::fail()
{
    disconnect();
    return false;
}

bool TcpClient::checkForGracefulDisconnect()
{
    if (m_fd < 0)
        return false;
    char c;
    // Peeks, so no byte is consumed; r == 0 is an orderly close by the peer and goes to fail().
    const ssize_t r = ::recv(m_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r > 0 || (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)))
        return true;
    return fail();
}

bool TcpClient::discardInput()
{
    if (m_fd < 0)
        return false;
    char buf[4096];
    for (;;) {
        // Reads until EAGAIN; r == 0 means the peer closed and falls through to fail().
        const ssize_t r = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (r > 0)
            continue;
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return fail();
    }
}

int64_t TcpClient::bytesAvailable()
{
    int n = 0;
    // FIONREAD yields the unread bytes in the receive buffer; any failure closes the connection.
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &n) != 0) {
        fail();
        return -1;
    }
    return n;
}

bool TcpClient::waitForData(int timeoutMs)
{
    if (m_fd < 0)
        return false;
    const int revents = pollUntil(m_fd, POLLIN, Clock::now() + std::chrono::milliseconds(timeoutMs));
    // A time-out is success without data; the caller checks bytesAvailable() or read().
    if (revents == 0)
        return true;
    if (revents < 0 || (revents & (POLLERR | POLLNVAL)))
        return fail();
    // Readable with nothing to read means the peer has closed the connection.
    const int64_t n = bytesAvailable();
    // n < 0 already failed inside bytesAvailable(); for n == 0 fail() closes the socket and yields
    // false.
    return n > 0 || (n == 0 && fail());
}

void setTcpWriteGate(TcpWriteGate gate)
{
    // Built outside the lock; an empty function becomes nullptr, so write() skips the gate with
    // one check.
    auto shared = gate ? std::make_shared<const TcpWriteGate>(std::move(gate)) : nullptr;
    std::lock_guard lock(writeGateMutex);
    writeGate = std::move(shared);
}

bool TcpClient::write(const void* data, int64_t size, int timeoutMs)
{
    if (!writeAll(data, size, timeoutMs))
        return false;
    std::shared_ptr<const TcpWriteGate> gate;
    {
        std::lock_guard lock(writeGateMutex);
        gate = writeGate;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // The gate runs only once the whole write succeeded and the peer address is known; ntohs turns
    // the port from network byte order.
    if (gate && ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        const quint16 port = peer.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port)
                                                        : ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port);
        (*gate)(port, QByteArray(static_cast<const char*>(data), qsizetype(size)));
    }
    return true;
}

bool TcpClient::writeAll(const void* data, int64_t size, int timeoutMs)
{
    if (m_fd < 0)
        return false;
    // One deadline for all chunks: after a partial send, a later wait gets only the time left.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of SIGPIPE. With size 0 the loop
        // is skipped and the call returns true.
        const ssize_t r = ::send(m_fd, p, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            p += r;
            size -= r;
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int revents = pollUntil(m_fd, POLLOUT, deadline);
            // A time-out or hang-up also fails the write and closes the socket, so a half-sent
            // message never stays on the connection.
            if (revents <= 0 || (revents & (POLLERR | POLLHUP | POLLNVAL)))
                return fail();
        } else {
            return fail();
        }
    }
    return true;
}

int64_t TcpClient::read(void* data, int64_t maxSize)
{
    if (m_fd < 0)
        return -1;
    if (maxSize <= 0)
        return 0;
    for (;;) {
        const ssize_t r = ::recv(m_fd, data, size_t(maxSize), MSG_DONTWAIT);
        if (r > 0)
            return r;
        if (r < 0 && errno == EINTR)
            continue;
        // 0 here means nothing has arrived yet; a peer's close (r == 0) goes to fail() and -1.
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        fail();
        return -1;
    }
}

} // namespace platform
