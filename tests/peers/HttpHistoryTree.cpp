/*
 * Answers a gateway's history browsing from a folder on disk. The constructor installs a handler
 * on an HttpGatewaySim that turns directory-change commands and file reads under root's dataic
 * folder into replies. The tree and the handler share State through a shared_ptr, so the handler
 * keeps working after the tree is gone. addFile fills the folder, and setDirReply changes the
 * answer given when a change of directory fails.
 */
#include "tests/peers/HttpHistoryTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace peers {

struct HttpHistoryTree::State {
    QString root;
    std::mutex mutex;
    // The reply to a change into a directory that does not exist or whose path safeRelative
    // rejects.
    QByteArray dirReply = "ResDIR: error";  // guarded by mutex
};

namespace {

// A request may only reach inside the tree.
bool safeRelative(const QString& path)
{
    // Empty segments are skipped, so "a//b" passes; only "." and ".." segments fail.
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts)
        if (part == QLatin1StringView("..") || part == QLatin1StringView("."))
            return false;
    return true;
}

} // namespace

HttpHistoryTree::HttpHistoryTree(HttpGatewaySim& sim, const QString& root) : d(std::make_shared<State>())
{
    d->root = root;
    std::shared_ptr<State> state = d;
    sim.setHandler([state](const QByteArray& target) -> HttpGatewaySim::Reply {
        // The target is percent-decoded before matching, so encoded spaces and backslashes in the
        // command compare as plain characters.
        const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(target));
        static const QString command = QStringLiteral("/command.xml?cd b\\dataic\\");
        static const QString file = QStringLiteral("/SD/dataic/");
        if (decoded.startsWith(command)) {
            // Backslashes in the rest become slashes, so "logs\a" is looked up as "logs/a" under
            // the dataic folder.
            const QString rel = decoded.mid(command.size()).replace(u'\\', u'/');
            if (safeRelative(rel) && QFileInfo(state->root + QStringLiteral("/dataic/") + rel).isDir())
                return {200, "  resdir: DONE\r\n"};
            std::lock_guard guard(state->mutex);
            return {200, state->dirReply};
        }
        if (decoded.startsWith(file)) {
            const QString rel = decoded.mid(file.size());
            QFile f(state->root + QStringLiteral("/dataic/") + rel);
            if (safeRelative(rel) && f.open(QIODevice::ReadOnly))
                return {200, f.readAll()};
        }
        // Status 0 makes the simulator answer 404 for any other target and for a file that cannot
        // be read.
        return {0, {}};
    });
}

void HttpHistoryTree::addFile(const QString& relativePath, const QByteArray& body) const
{
    const QString path = d->root + QStringLiteral("/dataic/") + relativePath;
    // Parent folders are created as needed; a file that cannot be opened is simply not written.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(body);
}

// One Device element per pair, in the order given; ea is inserted as it is, without escaping.
QByteArray HttpHistoryTree::values(const std::vector<std::pair<int, QByteArray>>& devices)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<values>\n";
    for (const auto& [id, ea] : devices)
        xml += "  <Device ID=\"" + QByteArray::number(id) + "\"><Ea>" + ea + "</Ea></Device>\n";
    return xml + "</values>\n";
}

void HttpHistoryTree::setDirReply(const QByteArray& text)
{
    std::lock_guard guard(d->mutex);
    d->dirReply = text;
}

} // namespace peers
