#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

struct HttpGetOptions {
    int connectTimeoutMs = 2500;
    int readTimeoutMs = 2500;             // longest silence while waiting for the reply or its next bytes
    qint64 maxBodyBytes = 1024 * 1024;    // a longer body is a failure, not a truncated success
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
