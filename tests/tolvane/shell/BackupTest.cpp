// Database copies of the backup and restore tab, without the page: consistent copies of databases that are open
// in write-ahead-log mode, refused restore folders, and restores that replace databases and their stale companions.

#include "tests/tolvane/recording/RecorderFixture.h"
#include "tolvane/shell/Backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace tolvane;

namespace {

using rectest::Local;
using rectest::Sql;

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A database with one table t holding value.
void MakeDb(const QString& path, const QString& value)
{
    Sql(path, QStringLiteral("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('%1');").arg(value));
}

bool HasCompanions(const QString& path)
{
    return QFileInfo::exists(path + QStringLiteral("-wal")) || QFileInfo::exists(path + QStringLiteral("-shm")) ||
           QFileInfo::exists(path + QStringLiteral("-journal"));
}

class BackupCopyTest : public rectest::RecorderTest {};

// The consumption database is in write-ahead-log mode and another connection (as the history download's) holds
// it open, so the latest quarter is still in the log: the copy holds it all the same, opens on its own and
// replaces an older backup of the same name.
TEST_F(BackupCopyTest, CopiesOpenWalDatabasesWithTheLatestQuarter)
{
    meter->SetEnergy(1000);
    TickAt(Local(2022, 3, 14, 10, 15));
    Recorder().CloseDatabases();
    const QString cons = WorkFile(QStringLiteral("conssumm_2022.db"));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(cons.toUtf8().constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA journal_mode=WAL; SELECT COUNT(*) FROM sqlite_master;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    meter->SetEnergy(1012);
    TickAt(Local(2022, 3, 14, 10, 30));
    ASSERT_GT(QFileInfo(cons + QStringLiteral("-wal")).size(), 0);

    QTemporaryDir target;
    const QString copy = target.filePath(QStringLiteral("conssumm_2022.db"));
    MakeDb(copy, QStringLiteral("older backup"));
    WriteFile(copy + QStringLiteral("-journal"), "stale");
    WriteFile(target.filePath(QStringLiteral("notes.txt")), "kept");

    EXPECT_EQ(backup::BackupDatabases(dir.path(), target.path()), 0);
    EXPECT_FALSE(HasCompanions(copy));
    EXPECT_EQ(Sql(copy, QStringLiteral("PRAGMA integrity_check;")), u"ok");
    EXPECT_EQ(Sql(copy, QStringLiteral("SELECT h10m15 FROM sensorsDaily WHERE id = 7;")), u"12.0");
    EXPECT_EQ(ReadFile(target.filePath(QStringLiteral("notes.txt"))), "kept");
    EXPECT_EQ(QDir(target.path()).entryList({QStringLiteral("*.part")}, QDir::Files), QStringList());
    EXPECT_EQ(backup::DatabaseFileNames(target.path()), backup::DatabaseFileNames(dir.path()));
    sqlite3_close(holder);
}

TEST(BackupCopy, CountsFailedCopiesAndKeepsTheOthers)
{
    QTemporaryDir work, target;
    MakeDb(work.filePath(QStringLiteral("system.db")), QStringLiteral("sys"));
    WriteFile(work.filePath(QStringLiteral("broken.db")), QByteArray(2048, 'x'));
    const QString older = target.filePath(QStringLiteral("broken.db"));
    MakeDb(older, QStringLiteral("older backup"));

    EXPECT_EQ(backup::BackupDatabases(work.path(), target.path()), 1);
    EXPECT_EQ(Sql(target.filePath(QStringLiteral("system.db")), QStringLiteral("SELECT v FROM t;")), u"sys");
    // A failed copy leaves the older backup as it was.
    EXPECT_EQ(Sql(older, QStringLiteral("SELECT v FROM t;")), u"older backup");

    // A backup into the work folder itself would replace every database with itself.
    EXPECT_EQ(backup::BackupDatabases(work.path(), work.path()), 2);
    EXPECT_EQ(Sql(work.filePath(QStringLiteral("system.db")), QStringLiteral("SELECT v FROM t;")), u"sys");
    EXPECT_EQ(backup::BackupDatabases(work.path(), work.filePath(QStringLiteral("missing"))), 2);
}

TEST(RestoreCopy, ChecksTheFolderBeforeAnythingStops)
{
    QTemporaryDir work, folder;
    MakeDb(work.filePath(QStringLiteral("system.db")), QStringLiteral("current"));
    EXPECT_EQ(backup::CheckRestoreFolder(folder.path(), work.path()), backup::TRestoreCheck::noSystemDb);
    // A folder named "system.db" is no database file.
    QDir(folder.path()).mkdir(QStringLiteral("system.db"));
    EXPECT_EQ(backup::CheckRestoreFolder(folder.path(), work.path()), backup::TRestoreCheck::noSystemDb);
    QDir(folder.path()).rmdir(QStringLiteral("system.db"));

    MakeDb(folder.filePath(QStringLiteral("system.db")), QStringLiteral("saved"));
    EXPECT_EQ(backup::CheckRestoreFolder(folder.path(), work.path()), backup::TRestoreCheck::ok);
    EXPECT_EQ(backup::CheckRestoreFolder(work.path(), work.path()), backup::TRestoreCheck::unreadable);
    WriteFile(folder.filePath(QStringLiteral("conssumm_2022.db")), QByteArray(4096, 'x'));
    EXPECT_EQ(backup::CheckRestoreFolder(folder.path(), work.path()), backup::TRestoreCheck::unreadable);
}

// The replaced system database left a write-ahead log behind; replayed into the restored file it would bring
// the old rows back, so it goes with the file it belongs to. Databases without a namesake stay.
TEST(RestoreCopy, ReplacesDatabasesAndRemovesStaleCompanions)
{
    QTemporaryDir work, folder;
    const QString system = work.filePath(QStringLiteral("system.db"));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(system.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t (v TEXT);"
                               "INSERT INTO t VALUES ('current');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // Keep the log as a crash would have left it.
        const QByteArray wal = ReadFile(system + QStringLiteral("-wal"));
        ASSERT_FALSE(wal.isEmpty());
        sqlite3_close(db);
        WriteFile(system + QStringLiteral("-wal"), wal);
        WriteFile(system + QStringLiteral("-shm"), QByteArray(32768, '\0'));
    }
    MakeDb(work.filePath(QStringLiteral("conssumm_2021.db")), QStringLiteral("work only"));
    MakeDb(folder.filePath(QStringLiteral("system.db")), QStringLiteral("restored"));
    MakeDb(folder.filePath(QStringLiteral("consinfo.db")), QStringLiteral("info"));

    ASSERT_TRUE(backup::RestoreDatabases(folder.path(), work.path()));
    EXPECT_FALSE(HasCompanions(system));
    EXPECT_EQ(Sql(system, QStringLiteral("SELECT v FROM t;")), u"restored");
    EXPECT_EQ(Sql(work.filePath(QStringLiteral("consinfo.db")), QStringLiteral("SELECT v FROM t;")), u"info");
    EXPECT_EQ(Sql(work.filePath(QStringLiteral("conssumm_2021.db")), QStringLiteral("SELECT v FROM t;")),
              u"work only");
    EXPECT_EQ(QDir(work.path()).entryList({QStringLiteral("*.part")}, QDir::Files), QStringList());
}

// One unreadable database in the folder: nothing of the work folder is replaced.
TEST(RestoreCopy, FailedCopyReplacesNothing)
{
    QTemporaryDir work, folder;
    MakeDb(work.filePath(QStringLiteral("system.db")), QStringLiteral("current"));
    MakeDb(folder.filePath(QStringLiteral("system.db")), QStringLiteral("restored"));
    WriteFile(folder.filePath(QStringLiteral("zz.db")), QByteArray(4096, 'x'));

    EXPECT_FALSE(backup::RestoreDatabases(folder.path(), work.path()));
    EXPECT_EQ(Sql(work.filePath(QStringLiteral("system.db")), QStringLiteral("SELECT v FROM t;")), u"current");
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), QStringList{QStringLiteral("system.db")});
}

} // namespace
