/*
 * Carries fixed-size records between main windows over local sockets whose file names in the
 * private runtime folder hold the window class, the process id and the escaped caption.
 * listWindows reads those names back into endpoints. sendWindowRecord connects, writes an 8-byte
 * header and the data, and waits for a 4-byte answer, all under one deadline. On the other side,
 * WindowRecordReceiver::listen builds the name and opens a QLocalServer. acceptPending checks each
 * peer's user id and arms its time-out, and readFrom waits for a whole record of the expected kind
 * and size, calls the handler and writes its answer back.
 */
#include "platform/WindowChannel.h"

#include "platform/RuntimeDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// Kind, then size, each a 32-bit little-endian word.
constexpr qsizetype kHeaderSize = 8;

// Escapes what a file name cannot hold; '%' too, so that the name reads back unchanged.
QString escapeCaption(const QString& caption)
{
    QString result;
    for (const QChar c : caption) {
        // Only '/', '%' and characters below 0x20 are escaped, each as two hex digits: "a/b"
        // becomes "a%2Fb", "50%" becomes "50%25".
        if (c == QLatin1Char('/') || c == QLatin1Char('%') || c.unicode() < 0x20)
            result += QString::asprintf("%%%02X", c.unicode());
        else
            result += c;
    }
    return result;
}

QString unescapeCaption(const QString& name)
{
    // Percent-decodes the UTF-8 form, turning each escape made by escapeCaption back into its
    // character.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(name.toUtf8()));
}

// The longest prefix of text whose UTF-8 form fits in maxBytes, cut between characters.
QString fitUtf8(const QString& text, qsizetype maxBytes)
{
    QString result;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is measured and kept as one step, so a character outside the BMP is
        // never split.
        const qsizetype step = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const qsizetype len = text.mid(i, step).toUtf8().size();
        // For example "ab€" with maxBytes 4: 'a' and 'b' take 1 byte each, '€' takes 3, and 5 > 4
        // gives "ab".
        if (bytes + len > maxBytes)
            break;
        bytes += len;
        result += text.mid(i, step);
        i += step;
    }
    return result;
}

bool peerUserIs(const QLocalSocket* socket, uid_t uid)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // A failed query counts as another user, so the peer is refused.
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == uid;
}

} // namespace

std::vector<WindowEndpoint> listWindows(const QString& windowClass)
{
    std::vector<WindowEndpoint> result;
    const QString dir = privateRuntimeDir();
    if (dir.isEmpty())
        return result;
    const QString prefix = windowClass + QLatin1Char('.');
    // QDir::System is needed because sockets are not regular files.
    const QStringList names = QDir(dir).entryList(QDir::System | QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        if (!name.startsWith(prefix))
            continue;
        // Only the first dot after the process id ends it, so the caption may hold dots:
        // "Main.1234.My.doc" with class "Main" gives pid 1234 and caption "My.doc".
        const qsizetype dot = name.indexOf(QLatin1Char('.'), prefix.size());
        if (dot < 0)
            continue;
        bool ok = false;
        const qint64 pid = name.mid(prefix.size(), dot - prefix.size()).toLongLong(&ok);
        if (!ok)
            continue;
        result.push_back({dir + QLatin1Char('/') + name, windowClass, pid, unescapeCaption(name.mid(dot + 1))});
    }
    return result;
}

std::optional<qint32> sendWindowRecord(const QString& path, quint32 kind, const QByteArray& data, int timeoutMs)
{
    // One deadline covers connecting, writing and reading; each wait gets only the time that
    // remains.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return std::nullopt;

    QByteArray message(kHeaderSize, Qt::Uninitialized);
    qToLittleEndian<quint32>(kind, message.data());
    qToLittleEndian<quint32>(quint32(data.size()), message.data() + 4);
    message += data;
    socket.write(message);
    // waitForBytesWritten may return after part of the message, so this loops until all of it is
    // out.
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(deadline.remainingTime())))
            return std::nullopt;
    }
    // A receiver that refuses the record aborts without answering, so the wait fails and the
    // result is nothing.
    while (socket.bytesAvailable() < 4) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
    }
    const QByteArray answer = socket.read(4);
    return qFromLittleEndian<qint32>(answer.constData());
}

// size is the exact payload length a record must carry; other sizes are refused in readFrom.
WindowRecordReceiver::WindowRecordReceiver(QString windowClass, quint32 kind, qsizetype size, Handler handler,
                                           QObject* parent)
    : QObject(parent)
    , m_windowClass(std::move(windowClass))
    , m_kind(kind)
    , m_size(size)
    , m_handler(std::move(handler))
    , m_acceptedUid(::geteuid())
{
}

WindowRecordReceiver::~WindowRecordReceiver() { close(); }

void WindowRecordReceiver::close()
{
    if (!m_server)
        return;
    m_server->close();
    // The connections taken are the server's children: they go with it.
    delete m_server;
    m_server = nullptr;
}

bool WindowRecordReceiver::listen(const QString& caption)
{
    close();
    const QString dir = privateRuntimeDir();
    if (dir.isEmpty())
        return false;
    const QString stem = dir + QLatin1Char('/') + m_windowClass + QLatin1Char('.')
        + QString::number(::getpid()) + QLatin1Char('.');
    // A caption too long for a socket path keeps its beginning, which is all a sender compares.
    // QLocalServer keeps one byte of the socket address more than the system does.
    const qsizetype room = qsizetype(sizeof(sockaddr_un::sun_path)) - 2 - stem.toUtf8().size();
    if (room < 0)
        return false;
    const QString path = stem + fitUtf8(escapeCaption(caption), room);

    // Parented to the receiver, so the server and its connections go with it even without close.
    auto* server = new QLocalServer(this);
    // Only a socket of this very process can be stale under this name: the process id is part of it.
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &WindowRecordReceiver::acceptPending);
    m_server = server;
    return true;
}

QString WindowRecordReceiver::endpointPath() const
{
    return m_server ? m_server->fullServerName() : QString();
}

void WindowRecordReceiver::acceptPending()
{
    // One newConnection signal may stand for several connections, so all pending ones are taken.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Deletes the socket once it disconnects, whether after the answer, an abort for a bad
        // header or the time-out.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerUserIs(socket, m_acceptedUid)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The time-out counts from acceptance; the socket as context drops the timer when the
        // socket is deleted first.
        QTimer::singleShot(m_timeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes may already be buffered before readyRead was connected.
        readFrom(socket);
    }
}

void WindowRecordReceiver::readFrom(QLocalSocket* socket)
{
    if (socket->state() != QLocalSocket::ConnectedState)
        return;
    // Peeked into a fixed array, so that the compiler sees both words lie within the header.
    char header[kHeaderSize];
    // Peeking leaves the header in the buffer, so a later call sees it again while the body is
    // still incomplete.
    if (socket->peek(header, kHeaderSize) != kHeaderSize)
        return;
    const quint32 kind = qFromLittleEndian<quint32>(header);
    const quint32 size = qFromLittleEndian<quint32>(header + 4);
    // A wrong header is refused at once, without waiting for a body.
    if (kind != m_kind || qsizetype(size) != m_size) {
        socket->abort();
        return;
    }
    // The body is not all here yet: the next readyRead calls this again.
    if (socket->bytesAvailable() < kHeaderSize + m_size)
        return;
    socket->skip(kHeaderSize);
    const QByteArray record = socket->read(m_size);
    const qint32 result = m_handler(record);
    QByteArray answer(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(result, answer.data());
    socket->write(answer);
    socket->disconnectFromServer();
}

} // namespace platform
