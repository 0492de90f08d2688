#include "platform/SerialPort.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QMutex>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Unix98 pseudo-terminal slaves use majors 136-143.
bool isPtyDevice(dev_t device)
{
    const unsigned m = major(device);
    return m >= 136 && m <= 143;
}

dev_t deviceOf(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) ? st.st_rdev : 0;
}

int toMs(std::chrono::milliseconds ms) { return int(std::clamp<std::int64_t>(ms.count(), 0, 24 * 3600 * 1000)); }

} // namespace

SerialPort::SerialPort() = default;

SerialPort::~SerialPort() { close(); }

QString SerialPort::devicePath(const QString& name)
{
    if (name.isEmpty())
        return {};
    const QString path = name.startsWith(u'/') ? name : QStringLiteral("/dev/") + name;
    if (path.split(u'/').contains(QStringLiteral("..")))
        return {};
    return path;
}

SerialPort::OpenResult SerialPort::open(const QString& name)
{
    close();
    m_vanished = false;
    m_error.clear();
    const QString path = devicePath(name);
    if (path.isEmpty()) {
        m_error = systemText(ENOENT);
        return OpenResult::OpenFailed;
    }
    // QSerialPort sets up read notifiers, which need an event dispatcher; a thread not started by Qt has none
    // until something asks for one (we never run its loop: reads wait on the device itself).
    if (!QAbstractEventDispatcher::instance() && QCoreApplication::instance())
        QEventLoop ensureDispatcher;
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(path);
    if (!port->open(QIODevice::ReadWrite)) {
        m_error = port->errorString();
        return OpenResult::OpenFailed;
    }
    const int fd = int(port->handle());
    // QSerialPort's lock file is keyed by the name (a second name of the same device passes it) and its
    // TIOCEXCL does not stop root: a lock on the open device itself does both.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_error = systemText(errno == EWOULDBLOCK ? EBUSY : errno);
        port->close();
        return OpenResult::OpenFailed;
    }
    m_lockFd = fd;
    m_device = deviceOf(fd);
    m_pty = isPtyDevice(m_device);
    m_port = std::move(port);
    termios current{};
    if (::tcgetattr(fd, &current) != 0) {
        m_error = systemText(errno);
        return OpenResult::SettingsUnreadable;
    }
    return OpenResult::Opened;
}

bool SerialPort::configure(const SerialLineSettings& s)
{
    if (!isOpen()) {
        m_error = systemText(EBADF);
        return false;
    }
    const auto parity = s.parity == SerialParity::Odd    ? QSerialPort::OddParity
                        : s.parity == SerialParity::Even ? QSerialPort::EvenParity
                                                         : QSerialPort::NoParity;
    QSerialPort& p = *m_port;
    bool ok = p.setBaudRate(s.baudRate) && p.setDataBits(QSerialPort::DataBits(s.dataBits))
              && p.setStopBits(s.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop)
              && p.setFlowControl(QSerialPort::NoFlowControl);
    if (ok && !p.setParity(parity) && !(m_pty && parity != QSerialPort::NoParity))
        ok = false;
    if (!ok) {
        m_error = p.errorString();
        return false;
    }
    // Pseudo-terminals and some adapters have no modem lines; a refusal to set them is no failure of the line.
    p.setDataTerminalReady(s.dtr);
    p.setRequestToSend(s.rts);
    p.clearError();
    return true;
}

bool SerialPort::setBaudRate(std::int32_t baudRate)
{
    if (!isOpen()) {
        m_error = systemText(EBADF);
        return false;
    }
    if (m_port->setBaudRate(baudRate))
        return true;
    m_error = m_port->errorString();
    return false;
}

void SerialPort::close()
{
    if (!m_port)
        return;
    if (m_port->isOpen())
        m_port->close();   // the descriptor's close releases the lock
    m_port.reset();
    m_lockFd = -1;
    m_pty = false;
    m_device = 0;
}

bool SerialPort::isOpen() const { return m_port && m_port->isOpen(); }

// A device that is gone closes the port, so every later call sees it closed.
bool SerialPort::checkVanished()
{
    if (!m_port)
        return false;
    if (m_port->error() == QSerialPort::ResourceError) {
        m_error = m_port->errorString();
    } else {
        // A pseudo-terminal whose far side closed only hangs up; QSerialPort reports no error for it.
        pollfd p{int(m_port->handle()), POLLIN, 0};
        if (::poll(&p, 1, 0) < 0 || !(p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return false;
        m_error = systemText(EIO);
    }
    m_vanished = true;
    close();
    return true;
}

void SerialPort::purge()
{
    if (!isOpen())
        return;
    // Qt's buffers and, through tcflush, what the kernel holds in both directions.
    m_port->clear(QSerialPort::AllDirections);
}

std::int64_t SerialPort::write(const std::uint8_t* data, std::int64_t size, std::chrono::milliseconds timeout)
{
    if (!isOpen()) {
        m_error = systemText(EBADF);
        return -1;
    }
    // Straight to the device, waiting on it only while it is full: Qt's queue would wait for the port to be
    // writable before every frame, and on a time-out its flush would also drop what the device had taken.
    const int fd = int(m_port->handle());
    QElapsedTimer clock;
    clock.start();
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            m_error = systemText(n < 0 ? errno : EIO);
            checkVanished();
            return -1;
        }
        const qint64 left = toMs(timeout) - clock.elapsed();
        pollfd p{fd, POLLOUT, 0};
        const int ready = left > 0 ? ::poll(&p, 1, int(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            // What did not go out is dropped.
            m_error = systemText(ETIMEDOUT);
            break;
        }
        if (ready < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            m_error = systemText(ready < 0 ? errno : EIO);
            checkVanished();
            return -1;
        }
    }
    return done;
}

std::int64_t SerialPort::read(std::uint8_t* data, std::int64_t size, std::chrono::milliseconds timeout)
{
    if (!isOpen()) {
        m_error = systemText(EBADF);
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    std::int64_t got = 0;
    for (;;) {
        const qint64 n = m_port->read(reinterpret_cast<char*>(data) + got, size - got);
        if (n > 0)
            got += n;
        if (got >= size)
            break;
        const qint64 left = toMs(timeout) - clock.elapsed();
        if (left <= 0)
            break;
        if (!m_port->waitForReadyRead(int(left))) {
            if (checkVanished())
                return got > 0 ? got : -1;
            const QSerialPort::SerialPortError error = m_port->error();
            if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError) {
                // A failing device would make every further wait fail at once; what came is what there is.
                m_error = m_port->errorString();
                break;
            }
        }
    }
    m_port->clearError();
    return got;
}

std::int64_t SerialPort::readAvailable(std::uint8_t* data, std::int64_t max)
{
    if (!isOpen()) {
        m_error = systemText(EBADF);
        return -1;
    }
    m_port->waitForReadyRead(0);
    if (checkVanished())
        return -1;
    const qint64 n = m_port->read(reinterpret_cast<char*>(data), max);
    m_port->clearError();
    return n < 0 ? -1 : n;
}

// ---- port list

namespace {

QMutex enumeratorMutex;
SerialPortEnumerator installedEnumerator;   // guarded by enumeratorMutex
QList<SerialPortEntry> extraPorts;          // guarded by enumeratorMutex

std::optional<QList<SerialPortEntry>> systemPorts()
{
    QList<SerialPortEntry> entries;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports)
        entries.append({info.portName(), info.description(), info.systemLocation()});
    return entries;
}

bool listed(const SerialPortEntry& e)
{
    if (e.location.startsWith(QStringLiteral("/dev/pts/")) || e.name.startsWith(QStringLiteral("pts"))
        || e.name == u"ptmx")
        return false;
    if (e.name.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive)) {
        bool ok = false;
        const int number = e.name.mid(3).toInt(&ok);
        return ok && number != 0;
    }
    return e.name.startsWith(QStringLiteral("tty"));
}

// A development entry names a device by its path: a relative path or a pty already gone would only fail later.
bool isCharacterDevice(const QString& path)
{
    struct stat info {};
    return path.startsWith(u'/') && ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

} // namespace

void setSerialPortEnumerator(SerialPortEnumerator enumerator)
{
    QMutexLocker lock(&enumeratorMutex);
    installedEnumerator = std::move(enumerator);
}

void setExtraSerialPorts(const QString& ports)
{
    QList<SerialPortEntry> entries;
    for (const QString& port : ports.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = port.indexOf(u'=');
        const QString name = (eq < 0 ? port : port.left(eq)).trimmed();
        if (!name.isEmpty())
            entries.append({name, eq < 0 ? QString() : port.mid(eq + 1), name});
    }
    QMutexLocker lock(&enumeratorMutex);
    extraPorts = entries;
}

void setExtraSerialPorts(const QStringList& paths)
{
    QList<SerialPortEntry> entries;
    for (const QString& path : paths)
        entries.append({path, QString(), path});
    QMutexLocker lock(&enumeratorMutex);
    extraPorts = entries;
}

bool listSerialPorts(QStringList& list)
{
    SerialPortEnumerator enumerate;
    QList<SerialPortEntry> extra;
    {
        QMutexLocker lock(&enumeratorMutex);
        enumerate = installedEnumerator;
        extra = extraPorts;
    }
    const std::optional<QList<SerialPortEntry>> entries = enumerate ? enumerate() : systemPorts();
    if (!entries)
        return false;
    for (const SerialPortEntry& e : *entries)
        if (listed(e))
            list.append(e.name + u'=' + e.description);
    for (const SerialPortEntry& e : extra)
        if (isCharacterDevice(e.name))
            list.append(e.name + u'=' + e.description);
    return true;
}

} // namespace platform
