#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

namespace platform {

// Lets another thread break off the requests of one client at once: the request running when cancel() is called
// and every later one fail without waiting for their time-outs. Thread-safe.
class HttpCancel {
public:
    HttpCancel() = default;
    HttpCancel(const HttpCancel&) = delete;
    HttpCancel& operator=(const HttpCancel&) = delete;

    void cancel();
    bool cancelled() const;

private:
    friend class HttpTransferGuard;
    mutable std::mutex m_mutex;
    bool m_cancelled = false; // guarded by m_mutex
    void* m_running = nullptr; // the running request's transfer handle; guarded by m_mutex
};

struct HttpGetOptions {
    int connectTimeoutMs = 2500;
    int readTimeoutMs = 2500;             // longest silence while waiting for the reply or its next bytes
    qint64 maxBodyBytes = 1024 * 1024;    // a longer body is a failure, not a truncated success
    HttpCancel* cancel = nullptr;         // breaks the request off from another thread; not owned
};

struct HttpGetResult {
    bool ok = false;   // a 2xx reply with its whole body
    long status = 0;   // HTTP status, 0 when no reply arrived
    QByteArray body;
    QString error;     // why it failed; empty when ok
};

// Plain HTTP GET of url (already encoded): http only, no cookies, no redirects. Blocks the calling thread;
// callable from any thread.
HttpGetResult HttpGet(const QByteArray& url, const HttpGetOptions& options = {});

} // namespace platform
