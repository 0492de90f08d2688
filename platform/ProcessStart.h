#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Starts an installer that we downloaded and verified: sets the owner's execute bit (downloads arrive without it),
// then runs the file itself with the arguments, detached and without a shell. False when either step fails.
bool startInstaller(const QString& path, const QStringList& arguments);

} // namespace platform
