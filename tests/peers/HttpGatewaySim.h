#pragma once

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>

namespace peers {

// The built-in web server of a gateway, on 127.0.0.1 and a free port, for tests.
//
// It serves one request per connection on a thread of its own and closes the connection after the reply. Every
// method is thread-safe. Replies come from the table of exact request targets (path and query as they arrive),
// then from the handler, else 404. In silent mode it reads the request and never answers, so a client's read
// time-out can be shown; the connection is held until the mode ends or the simulator is destroyed.
//
//     peers::HttpGatewaySim web;
//     web.setReply("/settings/general.xml", 200, xml);
//     ... "http://127.0.0.1:" + web.port() ...
class HttpGatewaySim {
public:
    struct Reply {
        int status = 404;
        QByteArray body;
    };
    // A reply for a target the table does not hold; return status 0 to fall through to 404.
    using Handler = std::function<Reply(const QByteArray& target)>;

    HttpGatewaySim();
    ~HttpGatewaySim();
    HttpGatewaySim(const HttpGatewaySim&) = delete;
    HttpGatewaySim& operator=(const HttpGatewaySim&) = delete;

    quint16 port() const;

    void setReply(const QByteArray& target, int status, const QByteArray& body);
    void setHandler(Handler handler);
    void setSilent(bool silent);

    // Request lines as they arrived ("GET /settings/general.xml HTTP/1.1"), oldest first.
    QList<QByteArray> requestLines() const;
    // The whole head of every request (request line and header lines), oldest first.
    QList<QByteArray> requestHeads() const;
    void clearLog();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace peers
