#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace platform {

// Records between the main windows of the suite's programs, in place of window messages. Each main window listens
// on a local socket in privateRuntimeDir() named "<window class>.<process id>.<caption>", so a sender picks the
// windows by class and caption without asking them. On the wire a record is its kind and its size (32-bit
// little-endian each) followed by the bytes; the window answers with a signed 32-bit little-endian result.

struct WindowEndpoint {
    QString path;
    QString windowClass;
    qint64 processId = 0;
    QString caption;
};

// The windows of that class listening now, in the order of their names. Empty when the private folder is unusable.
std::vector<WindowEndpoint> listWindows(const QString& windowClass);

// Sends one record and waits for the answer, at most timeoutMs in all, so a hung window cannot hold the sender.
// Nothing when the window cannot be reached, refuses the record or does not answer in time. Any thread.
std::optional<qint32> sendWindowRecord(const QString& path, quint32 kind, const QByteArray& data,
                                       int timeoutMs = 3000);

// The listening side of one main window. Lives on the thread that runs its event loop (the main thread) and never
// blocks it: a record is taken piecewise as it arrives, and a peer that is not done within the time-out is dropped.
// Peers of another user id, records of another kind or size are dropped without an answer and without a call.
class WindowRecordReceiver : public QObject {
    Q_OBJECT
public:
    // Gets the record's bytes, valid only during the call; returns the answer.
    using Handler = std::function<qint32(const QByteArray& record)>;

    WindowRecordReceiver(QString windowClass, quint32 kind, qsizetype size, Handler handler,
                         QObject* parent = nullptr);
    ~WindowRecordReceiver() override;

    // Listens under this caption, replacing an earlier endpoint (the caption of a window may change).
    bool listen(const QString& caption);
    // Stops listening and drops the records half received: a sender waiting for this window gets nothing at once.
    // For a window that is about to block its thread.
    void close();
    // The socket path; empty while not listening.
    QString endpointPath() const;

    // The user id a peer must have; this process's effective user id unless changed.
    void setAcceptedUserId(uid_t uid) { m_acceptedUid = uid; }
    void setTimeout(int ms) { m_timeoutMs = ms; }

private:
    void acceptPending();
    void readFrom(QLocalSocket* socket);

    QString m_windowClass;
    quint32 m_kind;
    qsizetype m_size;
    Handler m_handler;
    uid_t m_acceptedUid;
    int m_timeoutMs = 3000;
    QLocalServer* m_server = nullptr;
};

} // namespace platform
