/*
 * Reads and writes a local repository's contents.ini through platform::IniFile. A failed load of a
 * file that exists, or any failed save, becomes a std::runtime_error that carries the IniFile
 * error text.
 */
#include "shared/SwUpdatrIndex.h"

#include <QFileInfo>

#include <stdexcept>

namespace {

QString IndexPath(const QString& repositoryDir)
{
    return repositoryDir + QStringLiteral("/contents.ini");
}

} // namespace

platform::IniFile LoadRepositoryIndex(const QString& repositoryDir)
{
    platform::IniFile index;
    QString error;
    // The existence check runs only after a load has failed. If the file is simply absent, the
    // empty index is returned instead of throwing.
    if (!index.load(IndexPath(repositoryDir), &error) && QFileInfo::exists(IndexPath(repositoryDir)))
        throw std::runtime_error("Unable to read index file: " + error.toStdString());
    return index;
}

void SaveRepositoryIndex(const QString& repositoryDir, const platform::IniFile& index)
{
    QString error;
    if (!index.save(IndexPath(repositoryDir), false, &error))
        throw std::runtime_error("Unable to write index file: " + error.toStdString());
}
