/*
 * Takes a per-user lock by opening a file in the private runtime dir and flocking it without
 * blocking. The open descriptor is the hold, and closing it in unlock() or the destructor releases
 * it. Calling tryLock() again while holding the lock is a no-op.
 */
#include "platform/NamedLock.h"

#include "platform/RuntimeDir.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

NamedLock::NamedLock(QString name)
    : m_name(std::move(name))
{
}

NamedLock::~NamedLock()
{
    unlock();
}

NamedLock::Result NamedLock::tryLock()
{
    if (m_fd >= 0)
        return Result::Acquired;
    const QString dir = privateRuntimeDir();
    // A name containing '/' is refused, so the file always lies directly inside the runtime dir.
    if (dir.isEmpty() || m_name.isEmpty() || m_name.contains(QLatin1Char('/')))
        return Result::Unavailable;
    // Close-on-exec so that an installer we start never inherits the lock.
    const int fd = ::open(QFile::encodeName(dir + QLatin1Char('/') + m_name).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        // EWOULDBLOCK means another descriptor holds the lock; every other error counts as
        // Unavailable.
        return error == EWOULDBLOCK ? Result::Busy : Result::Unavailable;
    }
    m_fd = fd;
    return Result::Acquired;
}

void NamedLock::unlock()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
}

} // namespace platform
