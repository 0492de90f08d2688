#pragma once

#include "tests/peers/TestCertificates.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace peers {

// One request as the update server received it.
struct HttpRequest {
    QByteArray method;
    QByteArray target;
    std::vector<std::pair<QByteArray, QByteArray>> headers; // in the order sent
    QByteArray body;
    std::chrono::steady_clock::time_point received;

    // The value of the first header of that name (without regard to case); empty when missing.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// One reply of the table, or a fault in its place.
struct HttpReply {
    enum class Fault {
        None,
        NoReply,    // reads the request and answers nothing until the client gives up
        BrokenBody, // announces the whole body, sends half of it and drops the connection
    };
    int status = 200;
    QByteArray reason = "OK";
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Fault fault = Fault::None;

    static HttpReply json(const QByteArray& body);
    static HttpReply withStatus(int code, const QByteArray& reason);
};

// An HTTPS update server on 127.0.0.1 (port 0) with a certificate from a test CA. It answers each path from a table:
// the replies of a path are used in order and the last one repeats; a path without replies gets 404. It serves one
// connection at a time on its own thread, closes each after its reply, and logs every request.
class UpdateServerPeer {
public:
    explicit UpdateServerPeer(const TestCa::ServerCertificate& certificate);
    ~UpdateServerPeer();
    UpdateServerPeer(const UpdateServerPeer&) = delete;
    UpdateServerPeer& operator=(const UpdateServerPeer&) = delete;

    quint16 port() const { return m_port; }
    // "https://127.0.0.1:<port>/"
    QString baseAddress() const;

    // path without the leading slash, e.g. "update/check"
    void setReplies(const QByteArray& path, std::vector<HttpReply> replies);
    std::vector<HttpRequest> requests() const;
    // Waits until that many requests have arrived; false after the time-out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // TLS handshakes that failed, e.g. because the client refused the certificate.
    int failedHandshakes() const;

private:
    void run();
    void serve(int fd);
    HttpReply nextReply(const QByteArray& path);
    void waitForClose(int fd) const;

    struct TlsContext;
    std::unique_ptr<TlsContext> m_tls;
    int m_listenFd = -1;
    int m_wakeFds[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<QByteArray, std::vector<HttpReply>> m_replies; // guarded by m_mutex
    std::vector<HttpRequest> m_requests;                   // guarded by m_mutex
    int m_failedHandshakes = 0;                            // guarded by m_mutex
};

} // namespace peers
