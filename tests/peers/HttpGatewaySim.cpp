/*
 * Runs a small blocking HTTP/1.1 responder on loopback. The constructor binds with port 0, reads
 * back the port the system chose and starts a thread. That thread polls the listening socket and a
 * wake pipe and serves each accepted connection to the end before accepting the next. The test
 * thread changes the reply table, handler and silent mode and reads the request log, all under
 * State::mutex. The destructor sets stopping, ends silent mode and writes to the pipe so that poll
 * returns, then joins the thread before closing the descriptors.
 */
#include "tests/peers/HttpGatewaySim.h"

#include <QHash>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace peers {

struct HttpGatewaySim::State {
    int listenFd = -1;
    // The pipe's read end is polled beside the listening socket; one byte written to the write end
    // wakes the thread for shutdown.
    int wakeFd[2] = {-1, -1};
    quint16 port = 0;
    std::thread thread;
    // Atomic because the destructor sets it without the mutex while run and the silent wait read
    // it.
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;
    std::condition_variable silentChanged;
    QHash<QByteArray, Reply> table;  // guarded by mutex
    Handler handler;                 // guarded by mutex
    bool silent = false;             // guarded by mutex
    QList<QByteArray> lines;         // guarded by mutex
    QList<QByteArray> heads;         // guarded by mutex

    void run();
    void serve(int fd);
    Reply replyFor(const QByteArray& target);
};

namespace {

// Reason phrases for the statuses the tests use; any other status goes out with the word "Status".
QByteArray statusText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Loops over partial sends. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and an error or
// a zero result ends the write quietly.
void sendAll(int fd, const QByteArray& data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += n;
    }
}

} // namespace

HttpGatewaySim::HttpGatewaySim() : d(std::make_unique<State>())
{
    d->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sin_port stays 0 from the value initialisation, so bind picks a free port and getsockname
    // reads it back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (d->listenFd < 0 || ::bind(d->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(d->listenFd, 16) != 0
        || ::getsockname(d->listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0
        || ::pipe2(d->wakeFd, O_CLOEXEC) != 0)
        throw std::runtime_error("HttpGatewaySim: cannot listen on loopback");
    d->port = ntohs(addr.sin_port);
    // The thread starts last, once every descriptor it polls exists.
    d->thread = std::thread([this] { d->run(); });
}

HttpGatewaySim::~HttpGatewaySim()
{
    d->stopping = true;
    {
        std::lock_guard lock(d->mutex);
        // Clearing silent lets a serve call waiting on silentChanged wake up and see stopping.
        d->silent = false;
    }
    d->silentChanged.notify_all();
    // Wakes the poll in run; the write's result is not needed.
    [[maybe_unused]] const ssize_t n = ::write(d->wakeFd[1], "x", 1);
    d->thread.join();
    ::close(d->listenFd);
    ::close(d->wakeFd[0]);
    ::close(d->wakeFd[1]);
}

quint16 HttpGatewaySim::port() const { return d->port; }

void HttpGatewaySim::setReply(const QByteArray& target, int status, const QByteArray& body)
{
    std::lock_guard lock(d->mutex);
    d->table.insert(target, Reply{status, body});
}

void HttpGatewaySim::setHandler(Handler handler)
{
    std::lock_guard lock(d->mutex);
    d->handler = std::move(handler);
}

void HttpGatewaySim::setSilent(bool silent)
{
    {
        std::lock_guard lock(d->mutex);
        d->silent = silent;
    }
    d->silentChanged.notify_all();
}

QList<QByteArray> HttpGatewaySim::requestLines() const
{
    std::lock_guard lock(d->mutex);
    return d->lines;
}

QList<QByteArray> HttpGatewaySim::requestHeads() const
{
    std::lock_guard lock(d->mutex);
    return d->heads;
}

void HttpGatewaySim::clearLog()
{
    std::lock_guard lock(d->mutex);
    d->lines.clear();
    d->heads.clear();
}

void HttpGatewaySim::State::run()
{
    while (!stopping) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd[0], POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is simply tried again.
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Any event on the wake pipe ends the loop, even with connections still waiting.
        if (fds[1].revents)
            break;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // Serving happens inline, so a slow or silent connection delays every later one until
            // it finishes.
            serve(fd);
            ::close(fd);
        }
    }
}

HttpGatewaySim::Reply HttpGatewaySim::State::replyFor(const QByteArray& target)
{
    std::lock_guard lock(mutex);
    // The exact target is looked up first. The handler runs with the mutex held, so it must not
    // call the simulator's own locking methods.
    if (const auto it = table.constFind(target); it != table.constEnd())
        return *it;
    if (handler) {
        Reply r = handler(target);
        if (r.status != 0)
            return r;
    }
    return Reply{404, QByteArray("<html>Not Found</html>")};
}

void HttpGatewaySim::State::serve(int fd)
{
    QByteArray head;
    char buf[4096];
    // Reads until the blank line that ends the head, up to 64 KiB. Each read waits at most 5 s,
    // and a time-out or closed peer drops the connection unanswered. Request bodies are never
    // read.
    while (!head.contains("\r\n\r\n") && head.size() < 64 * 1024) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        head.append(buf, n);
    }
    head.truncate(head.indexOf("\r\n\r\n"));
    // The request line is the head up to its first CRLF, or all of it when there are no header
    // lines.
    const QByteArray line = head.left(head.indexOf("\r\n") < 0 ? head.size() : head.indexOf("\r\n"));
    {
        // The request is logged before the silent wait, so a test sees it even when it is never
        // answered.
        std::unique_lock lock(mutex);
        lines.append(line);
        heads.append(head);
        // Silent: hold the connection without a word until the mode ends.
        silentChanged.wait(lock, [this] { return !silent || stopping; });
        if (stopping)
            return;
    }
    const QList<QByteArray> parts = line.split(' ');
    // The target is the second space-separated word, or empty if the line has fewer.
    const QByteArray target = parts.size() >= 2 ? parts.at(1) : QByteArray();
    const Reply r = replyFor(target);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + statusText(r.status) + "\r\n";
    // Every reply is labelled text/xml with an exact Content-Length and Connection: close,
    // matching the one request per connection handling.
    out += "Content-Type: text/xml\r\nContent-Length: " + QByteArray::number(r.body.size())
        + "\r\nConnection: close\r\n\r\n";
    out += r.body;
    sendAll(fd, out);
}

} // namespace peers
