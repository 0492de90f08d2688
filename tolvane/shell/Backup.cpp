#include "tolvane/shell/Backup.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

namespace tolvane {

namespace backup {

namespace {

const char16_t* const kCompanions[] = {u"-wal", u"-shm", u"-journal"};
constexpr int kBusyTimeoutMs = 2000;
// A writer that keeps its lock longer than the busy time-out is waited for this many times more.
constexpr int kBusyRetries = 5;

QString partName(const QString& target) { return target + QStringLiteral(".part"); }

void removeWithCompanions(const QString& path)
{
    QFile::remove(path);
    for (const char16_t* suffix : kCompanions)
        QFile::remove(path + QString::fromUtf16(suffix));
}

// Read-write without create, so a database in write-ahead-log mode can be read in any folder; SQLite falls back
// to read-only for a write-protected file.
sqlite3* openSource(const QString& path, QString& error)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

bool sameFile(const QString& a, const QString& b)
{
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

// Copies source into the file part (replaced) in one read transaction of source. Returns the failure text.
QString copyToPart(const QString& source, const QString& part)
{
    removeWithCompanions(part);
    QString error;
    sqlite3* src = openSource(source, error);
    if (!src)
        return error;
    sqlite3* dst = nullptr;
    if (sqlite3_open_v2(part.toUtf8().constData(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        error = dst ? QString::fromUtf8(sqlite3_errmsg(dst)) : QStringLiteral("out of memory");
    } else if (sqlite3_backup* copy = sqlite3_backup_init(dst, "main", src, "main")) {
        int rc = sqlite3_backup_step(copy, -1);
        for (int retry = 0; (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && retry < kBusyRetries; ++retry) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            rc = sqlite3_backup_step(copy, -1);
        }
        sqlite3_backup_finish(copy);
        if (rc != SQLITE_DONE)
            error = QString::fromUtf8(sqlite3_errstr(rc));
    } else {
        error = QString::fromUtf8(sqlite3_errmsg(dst));
    }
    if (dst && sqlite3_close(dst) != SQLITE_OK && error.isEmpty())
        error = QString::fromUtf8(sqlite3_errmsg(dst));
    sqlite3_close_v2(src);
    if (!error.isEmpty())
        removeWithCompanions(part);
    return error;
}

// Puts a finished part in place of target; the companions of the database it replaces would otherwise be
// replayed into the new file when it is next opened.
QString replaceWithPart(const QString& part, const QString& target)
{
    std::error_code ec;
    std::filesystem::rename(part.toStdU16String(), target.toStdU16String(), ec);
    if (ec) {
        removeWithCompanions(part);
        return QString::fromStdString(ec.message());
    }
    for (const char16_t* suffix : kCompanions)
        QFile::remove(target + QString::fromUtf16(suffix));
    return QString();
}

} // namespace

QStringList DatabaseFileNames(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
}

QString CopyDatabase(const QString& source, const QString& target)
{
    // Replacing the source itself would cut it off from its own open connections.
    if (sameFile(source, target))
        return QStringLiteral("source and target are the same file");
    const QString part = partName(target);
    const QString error = copyToPart(source, part);
    return error.isEmpty() ? replaceWithPart(part, target) : error;
}

int BackupDatabases(const QString& workDir, const QString& folder)
{
    int failed = 0;
    for (const QString& name : DatabaseFileNames(workDir))
        if (!CopyDatabase(QDir(workDir).filePath(name), QDir(folder).filePath(name)).isEmpty())
            ++failed;
    return failed;
}

TRestoreCheck CheckRestoreFolder(const QString& folder, const QString& workDir)
{
    if (!QFileInfo(QDir(folder).filePath(QStringLiteral("system.db"))).isFile())
        return TRestoreCheck::noSystemDb;
    if (sameFile(folder, workDir))
        return TRestoreCheck::unreadable;
    for (const QString& name : DatabaseFileNames(folder)) {
        QString error;
        sqlite3* db = openSource(QDir(folder).filePath(name), error);
        // Reading the schema is what fails on a file that is no database.
        const bool readable =
            db && sqlite3_exec(db, "SELECT COUNT(*) FROM sqlite_master;", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close_v2(db);
        if (!readable)
            return TRestoreCheck::unreadable;
    }
    return TRestoreCheck::ok;
}

bool RestoreDatabases(const QString& folder, const QString& workDir)
{
    std::vector<std::pair<QString, QString>> staged;  // part, target
    bool ok = !sameFile(folder, workDir);
    for (const QString& name : DatabaseFileNames(folder)) {
        if (!ok)
            break;
        const QString target = QDir(workDir).filePath(name);
        staged.emplace_back(partName(target), target);
        ok = copyToPart(QDir(folder).filePath(name), staged.back().first).isEmpty();
    }
    if (!ok) {
        for (const auto& file : staged)
            removeWithCompanions(file.first);
        return false;
    }
    for (const auto& [part, target] : staged)
        if (!replaceWithPart(part, target).isEmpty())
            ok = false;
    return ok;
}

} // namespace backup

} // namespace tolvane
