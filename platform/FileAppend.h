#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {

// Appends bytes to a file, creating it when missing; a file that was empty gets header() first, in the same
// write. Four system calls whatever the path: the recorder appends to one file per device every quarter hour.
// False when the file cannot be opened or not everything was written.
bool appendToFile(const QString& path, const std::function<QByteArray()>& header, const QByteArray& bytes);

} // namespace platform
