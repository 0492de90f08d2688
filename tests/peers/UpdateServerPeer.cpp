/*
 * Runs a small HTTPS/1.1 server on the loopback address. The constructor loads the PEM certificate
 * and key into an OpenSSL context, binds a listening socket to a system-chosen port and starts
 * run() on its own thread. run() accepts connections one by one and hands each to serve(). serve()
 * completes the TLS handshake, reads one request, logs it under m_mutex and answers with
 * nextReply() from the per-path table. The destructor writes a byte to the wake pipe, which run()
 * and waitForClose() poll alongside their sockets, and then joins the thread before closing the
 * descriptors.
 */
#include "tests/peers/UpdateServerPeer.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace peers {

namespace {

// Receive and send time-out for each connection. It is also the longest time waitForClose() holds
// a NoReply connection.
constexpr int kIoTimeoutSeconds = 10;
// Bound on the buffered bytes of one request: serve() drops a connection whose data has grown past
// 1 MiB.
constexpr qsizetype kMaxRequest = 1 << 20;

bool iequals(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (iequals(key, name))
            return value;
    }
    return {};
}

bool HttpRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (iequals(header.first, name))
            return true;
    }
    return false;
}

HttpReply HttpReply::json(const QByteArray& body)
{
    HttpReply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = body;
    return reply;
}

HttpReply HttpReply::withStatus(int code, const QByteArray& reason)
{
    HttpReply reply;
    reply.status = code;
    reply.reason = reason;
    return reply;
}

struct UpdateServerPeer::TlsContext {
    SSL_CTX* ctx = nullptr;
    ~TlsContext() { SSL_CTX_free(ctx); }
};

UpdateServerPeer::UpdateServerPeer(const TestCa::ServerCertificate& certificate)
    : m_tls(std::make_unique<TlsContext>())
{
    m_tls->ctx = SSL_CTX_new(TLS_server_method());
    BIO* certBio = BIO_new_mem_buf(certificate.certificatePem.constData(), int(certificate.certificatePem.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(certificate.keyPem.constData(), int(certificate.keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    // A null certificate or key from PEM reading makes ok false before either is used. Both are
    // freed whether or not loading succeeded.
    const bool ok = cert && key && SSL_CTX_use_certificate(m_tls->ctx, cert) == 1
        && SSL_CTX_use_PrivateKey(m_tls->ctx, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok)
        throw std::runtime_error("update server peer: certificate");

    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // sin_port is still 0 from the value initialisation, so bind lets the system choose a free
    // port. getsockname then writes the chosen port back into addr.
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(m_listenFd, 16) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0
        || ::pipe2(m_wakeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("update server peer: socket");
    m_port = ntohs(addr.sin_port);
    // The thread starts last, once every descriptor it polls exists.
    m_thread = std::thread([this] { run(); });
}

UpdateServerPeer::~UpdateServerPeer()
{
    // Any byte on the wake pipe ends run()'s loop and cuts short a waitForClose() in progress, so
    // join() can return.
    const char byte = 0;
    (void)::write(m_wakeFds[1], &byte, 1);
    m_thread.join();
    ::close(m_listenFd);
    ::close(m_wakeFds[0]);
    ::close(m_wakeFds[1]);
}

QString UpdateServerPeer::baseAddress() const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(m_port);
}

void UpdateServerPeer::setReplies(const QByteArray& path, std::vector<HttpReply> replies)
{
    std::lock_guard lock(m_mutex);
    m_replies[path] = std::move(replies);
}

std::vector<HttpRequest> UpdateServerPeer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool UpdateServerPeer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // The predicate covers spurious wake-ups and requests that arrived before the wait began.
    // serve() notifies after each logged request.
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

int UpdateServerPeer::failedHandshakes() const
{
    std::lock_guard lock(m_mutex);
    return m_failedHandshakes;
}

HttpReply UpdateServerPeer::nextReply(const QByteArray& path)
{
    std::lock_guard lock(m_mutex);
    auto it = m_replies.find(path);
    // An unknown path, or a path given an empty list, gets 404 Not Found.
    if (it == m_replies.end() || it->second.empty())
        return HttpReply::withStatus(404, "Not Found");
    HttpReply reply = it->second.front();
    // The last reply is never erased, so it answers every later request of that path. For example,
    // replies {A, B} answer A, then B, B, B and so on.
    if (it->second.size() > 1)
        it->second.erase(it->second.begin());
    return reply;
}

void UpdateServerPeer::run()
{
    // A client that closes early makes a write fail with EPIPE, which serve() handles; the signal that comes with
    // it would end the whole test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
        // A failed poll, for example one interrupted by a signal, simply polls again.
        if (::poll(fds, 2, -1) < 0)
            continue;
        // The wake pipe is checked before accepting, so a shutdown takes precedence over a pending
        // connection.
        if (fds[1].revents)
            return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // These time-outs bound each blocking SSL read and write, so a stalled client cannot hold
        // the single serving thread indefinitely.
        const timeval tv {kIoTimeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        // Connections are served one at a time: the next accept happens only after this one has
        // been answered and closed.
        serve(fd);
        ::close(fd);
    }
}

void UpdateServerPeer::waitForClose(int fd) const
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
    ::poll(fds, 2, kIoTimeoutSeconds * 1000);
}

void UpdateServerPeer::serve(int fd)
{
    SSL* ssl = SSL_new(m_tls->ctx);
    SSL_set_fd(ssl, fd);
    // A failed handshake is only counted. ERR_clear_error empties this thread's OpenSSL error
    // queue, so a stale error does not surface in the next connection's calls.
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        ERR_clear_error();
        std::lock_guard lock(m_mutex);
        ++m_failedHandshakes;
        return;
    }

    QByteArray data;
    qsizetype headerEnd = -1;
    qsizetype contentLength = 0;
    char buffer[4096];
    for (;;) {
        if (headerEnd < 0) {
            headerEnd = data.indexOf("\r\n\r\n");
            if (headerEnd >= 0) {
                // Lower-casing finds the header in any letter case. Requiring a leading CRLF keeps
                // the request line from matching, and 17 is the length of "\r\ncontent-length:".
                const qsizetype at = data.toLower().indexOf("\r\ncontent-length:");
                if (at >= 0 && at < headerEnd) {
                    const qsizetype eol = data.indexOf("\r\n", at + 2);
                    contentLength = data.mid(at + 17, eol - at - 17).trimmed().toLongLong();
                }
            }
        }
        // The request is complete once the body after the 4-byte terminator holds contentLength
        // bytes; without that header, contentLength stays 0. For example, headerEnd 100 and
        // Content-Length 10 need 114 bytes.
        if (headerEnd >= 0 && data.size() >= headerEnd + 4 + contentLength)
            break;
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        // A closed or failed read, or data already past kMaxRequest, drops the connection without
        // logging any request.
        if (n <= 0 || data.size() > kMaxRequest) {
            SSL_free(ssl);
            ERR_clear_error();
            return;
        }
        data.append(buffer, n);
    }

    HttpRequest request;
    request.received = std::chrono::steady_clock::now();
    // Splitting at LF leaves a CR at the end of each line. The request line is trimmed, and each
    // header line loses one trailing CR.
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).chopped(lines.at(i).endsWith('\r') ? 1 : 0);
        const qsizetype colon = line.indexOf(':');
        // Lines with no colon, or with the colon first, are skipped. Repeated header names are all
        // kept in order.
        if (colon > 0)
            request.headers.emplace_back(line.left(colon), line.mid(colon + 1).trimmed());
    }
    request.body = data.mid(headerEnd + 4, contentLength);
    // The leading slash is removed to match the table keys. A query string, if present, stays part
    // of the path.
    const QByteArray path = request.target.startsWith('/') ? request.target.mid(1) : request.target;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    // Wakes any waitForRequests() caller.
    m_changed.notify_all();

    const HttpReply reply = nextReply(path);
    // NoReply sends nothing. It holds the connection until the client closes it, the wake pipe
    // fires or the time-out passes.
    if (reply.fault == HttpReply::Fault::NoReply) {
        waitForClose(fd);
        SSL_free(ssl);
        ERR_clear_error();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
    for (const auto& [key, value] : reply.headers)
        out += key + ": " + value + "\r\n";
    // A 204 reply carries neither a Content-Length nor a body.
    if (reply.status != 204)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    // BrokenBody still announces the full Content-Length but sends only the first half of the
    // body, rounded down.
    if (reply.fault == HttpReply::Fault::BrokenBody)
        out += reply.body.left(reply.body.size() / 2);
    else if (reply.status != 204)
        out += reply.body;
    // Writes in chunks of at most 64 KiB. A failed write stops sending, but the SSL object is
    // still freed below.
    for (qsizetype sent = 0; sent < out.size();) {
        const int n = SSL_write(ssl, out.constData() + sent, int(qMin<qsizetype>(out.size() - sent, 1 << 16)));
        if (n <= 0)
            break;
        sent += n;
    }
    // A broken download ends without the TLS close notify, as a dropped connection would.
    if (reply.fault != HttpReply::Fault::BrokenBody)
        SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
}

} // namespace peers
