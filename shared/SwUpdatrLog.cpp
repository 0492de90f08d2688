#include "shared/SwUpdatr.h"

#include "platform/Clock.h"

#include <QFile>

#include <cstdio>

namespace {

const QString kLogName = QStringLiteral("/swupdlog.txt");
const QByteArray kBom("\xEF\xBB\xBF");
constexpr qint64 kMaxLogSize = 5 * 1024 * 1024;
constexpr qint64 kKeptTail = 1024 * 1024;
constexpr qint64 kBlock = 4096;
const QString kIndent(16, QLatin1Char(' '));

} // namespace

void TSoftwareUpdaterThread::Log(const QString& message) const
{
    WriteLog(m_product.repositoryDir + kLogName, message);
}

void TSoftwareUpdaterThread::LogOwn(const QString& message) const
{
    WriteLog(m_program.repositoryDir + kLogName, message);
}

void TSoftwareUpdaterThread::WriteLog(const QString& filePath, const QString& message)
{
    const QDateTime now = platform::localNow();
    const QString stamp = QString::asprintf("%02d-%02d %02d:%02d:%02d  ", now.date().month(), now.date().day(),
                                            now.time().hour(), now.time().minute(), now.time().second());

    // Line feeds that open the message stay in front of the stamp as empty lines; continuation lines are indented
    // under the text of the first.
    qsizetype lead = 0;
    while (lead < message.size() - 1 && message.at(lead) == QLatin1Char('\n'))
        ++lead;
    QString entry = message.left(lead) + stamp;
    for (qsizetype i = lead; i < message.size(); ++i) {
        entry += message.at(i);
        if (message.at(i) == QLatin1Char('\n') && i != message.size() - 1)
            entry += kIndent;
    }
    entry += QLatin1Char('\n');

    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QByteArray bytes = entry.toUtf8();
    if (file.size() == 0)
        bytes.prepend(kBom);
    file.write(bytes);
}

void TSoftwareUpdaterThread::TrimLogFile(const QString& filePath)
{
    QFile log(filePath);
    if (!log.open(QIODevice::ReadOnly) || log.size() <= kMaxLogSize)
        return;
    if (!log.seek(log.size() - kKeptTail))
        return;
    const QByteArray head = log.read(kBlock);
    // The kept part starts at the first entry start: a line that does not begin with a space.
    qsizetype start = -1;
    for (qsizetype i = 0; i + 1 < head.size(); ++i) {
        if (head.at(i) == '\n' && head.at(i + 1) != ' ') {
            start = i + 1;
            break;
        }
    }
    if (start < 0)
        return;

    const QString tmpPath = filePath + QStringLiteral(".tmp");
    QFile tmp(tmpPath);
    bool ok = tmp.open(QIODevice::WriteOnly | QIODevice::Truncate) && tmp.write(kBom) == kBom.size()
        && tmp.write(head.mid(start)) == head.size() - start;
    while (ok && !log.atEnd()) {
        const QByteArray block = log.read(kBlock);
        ok = !block.isEmpty() && tmp.write(block) == block.size();
    }
    ok = ok && tmp.flush();
    tmp.close();
    log.close();
    // Replacing by rename leaves either the old or the new log, never a half-written one.
    if (!ok || std::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(filePath).constData()) != 0)
        QFile::remove(tmpPath);
}
