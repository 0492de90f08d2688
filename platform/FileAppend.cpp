/*
 * Appends bytes with raw POSIX calls, adding a header only when the file is empty at the time of
 * writing.
 */
#include "platform/FileAppend.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool appendToFile(const QString& path, const std::function<QByteArray()>& header, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // lseek to the end reports the size; a failed lseek gives -1, which skips the writes and makes
    // the result false.
    const QByteArray all = size == 0 ? header() + bytes : bytes;
    qsizetype written = 0;
    while (size >= 0 && written < all.size()) {
        const ssize_t n = ::write(fd, all.constData() + written, size_t(all.size() - written));
        // Writes interrupted by a signal are retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    return ::close(fd) == 0 && size >= 0 && written == all.size();
}

} // namespace platform
