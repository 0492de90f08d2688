/*
 * Creates the per-user runtime folder with mkdir at mode 0700, then uses lstat to check that the
 * path is a real folder, not a link, owned by the effective user and with no group or other bits.
 */
#include "platform/RuntimeDir.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QString privateRuntimeDir()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        return {};
    const QString dir = base + QStringLiteral("/tevra");
    const QByteArray native = QFile::encodeName(dir);
    // EEXIST is accepted because the folder may already exist; the lstat checks below decide
    // whether it is usable.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & 077) != 0)
        return {};
    return dir;
}

} // namespace platform
