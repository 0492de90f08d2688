/*
 * Sets the owner's execute bit on an existing file, then starts it detached through QProcess;
 * either failure gives false.
 */
#include "platform/ProcessStart.h"

#include <QFile>
#include <QProcess>

namespace platform {

bool startInstaller(const QString& path, const QStringList& arguments)
{
    QFile file(path);
    if (!file.exists() || !file.setPermissions(file.permissions() | QFileDevice::ExeOwner))
        return false;
    return QProcess::startDetached(path, arguments);
}

} // namespace platform
