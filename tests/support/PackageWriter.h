#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace testsupport {

// One entry of an archive made by a test.
struct ZipEntry {
    ZipEntry(QString name, QByteArray data, QByteArray password = {}, bool deflate = true)
        : name(std::move(name)), data(std::move(data)), password(std::move(password)), deflate(deflate)
    {
    }

    QString name;
    QByteArray data;
    QByteArray password;  // not empty: traditional ZIP encryption with this password
    bool deflate = true;  // else stored
};

// Writes a ZIP archive with minizip's writer (names as UTF-8 bytes, not flagged: keep them ASCII); false when it
// cannot.
bool writeZip(const QString& path, const std::vector<ZipEntry>& entries);

} // namespace testsupport
