#include "shared/CommLog.h"

#include "platform/Clock.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>

CommLogFile::CommLogFile(QString prefix, std::function<QString()> folder, std::function<bool()> unbuffered)
    : m_prefix(std::move(prefix)), m_folder(std::move(folder)), m_unbuffered(std::move(unbuffered))
{
}

CommLogFile::~CommLogFile() { close(); }

bool CommLogFile::open()
{
    std::lock_guard lock(m_mutex);
    return openLocked();
}

bool CommLogFile::openLocked()
{
    if (m_file)
        return true;
    if (m_fileName.isEmpty()) {
        // No folder, no log: never a file at the root or in the working directory.
        const QString folder = m_folder ? m_folder() : QString();
        if (folder.isEmpty())
            return false;
        const QString stamp = platform::localNow().toString(QStringLiteral("yyyyMMdd-HHmm"));
        m_fileName = QDir(folder).filePath(m_prefix + stamp + QStringLiteral(".log"));
    }
    auto* file = new QFile(m_fileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        delete file;
        return false;
    }
    if (file->size() == 0)
        file->write("\xEF\xBB\xBF", 3);
    file->flush();
    m_file = file;
    return true;
}

void CommLogFile::writeLocked(const QByteArray& bytes)
{
    m_file->write(bytes);
    m_file->flush();
}

void CommLogFile::line(const QString& text)
{
    const QTime now = platform::localNow().time();
    QString line = QString::asprintf("%02d:%02d:%02d.%03d  ", now.hour(), now.minute(), now.second(), now.msec());
    line += text;
    line += u'\n';
    // Text mode on the original platform: every line feed becomes CR LF.
    line.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    const QByteArray bytes = line.toUtf8();
    const bool unbuffered = m_unbuffered && m_unbuffered();

    std::lock_guard lock(m_mutex);
    if (!openLocked())
        return;
    if (unbuffered) {
        if (m_fill > 0) {
            writeLocked(QByteArray(m_buffer, m_fill));
            m_fill = 0;
        }
        writeLocked(bytes);
        return;
    }
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype piece = std::min<qsizetype>(BlockSize - m_fill, bytes.size() - at);
        std::memcpy(m_buffer + m_fill, bytes.constData() + at, size_t(piece));
        m_fill += int(piece);
        at += piece;
        if (m_fill == BlockSize) {
            writeLocked(QByteArray(m_buffer, BlockSize));
            m_fill = 0;
        }
    }
}

void CommLogFile::close()
{
    std::lock_guard lock(m_mutex);
    if (!m_file)
        return;
    if (m_fill > 0)
        writeLocked(QByteArray(m_buffer, m_fill));
    m_fill = 0;
    m_file->close();
    delete m_file;
    m_file = nullptr;
}

QString CommLogFile::fileName() const
{
    std::lock_guard lock(m_mutex);
    return m_fileName;
}

void CommLogFile::reset()
{
    std::lock_guard lock(m_mutex);
    if (m_file) {
        m_file->close();
        delete m_file;
        m_file = nullptr;
    }
    m_fill = 0;
    m_fileName.clear();
}
