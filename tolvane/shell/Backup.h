#pragma once

#include <QString>
#include <QStringList>

namespace tolvane {

// Copies of the work folder's databases for the backup and restore tab. Every copy goes through SQLite's online
// backup, so a database in write-ahead-log mode or still held open by another connection is copied as one
// consistent snapshot, and every copy is written beside its target first, so a failed copy replaces nothing.
// Any thread; the files' own connections may stay open during a backup, never during a restore.
namespace backup {

// The file names of the databases of a folder (its "*.db" files), sorted.
QStringList DatabaseFileNames(const QString& folder);

// Copies the database source into target, replacing target and removing its "-wal", "-shm" and "-journal"
// companions. Returns the failure text, empty on success; target is then as it was.
QString CopyDatabase(const QString& source, const QString& target);

// Copies every database of workDir into folder; returns how many copies failed.
int BackupDatabases(const QString& workDir, const QString& folder);

enum class TRestoreCheck {
    ok,
    noSystemDb,  // the folder holds no "system.db"
    unreadable,  // one of its databases cannot be read as a database, or it is the work folder itself
};

// What a restore checks before it stops anything.
TRestoreCheck CheckRestoreFolder(const QString& folder, const QString& workDir);

// Copies every database of folder into workDir: all of them first beside their targets, then each one into
// place with the stale companions of the database it replaces removed. No connection to a database of workDir
// may be open. False when a copy failed; workDir is then unchanged (a failed rename at the very end aside).
bool RestoreDatabases(const QString& folder, const QString& workDir);

} // namespace backup

} // namespace tolvane
