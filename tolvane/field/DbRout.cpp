/*
 * Runs SQL on an SQLite connection through the UTF-16 prepare, step and finalize calls, and turns
 * the outcome into one status code plus an optional error text. SqlExec walks a script one
 * statement at a time. queryOne backs the integer readers and the user_version accessors.
 */
#include "tolvane/field/DbRout.h"

#include <sqlite3.h>

namespace tolvane {

namespace {

bool succeeded(int rc)
{
    return rc == SQLITE_OK || rc == SQLITE_DONE;
}

QString errorMessage(sqlite3* db)
{
    return QString::fromUtf16(static_cast<const char16_t*>(sqlite3_errmsg16(db)));
}

template <typename Int, typename Read>
int queryOne(sqlite3* db, const QString& sql, Int& value, QString* errorText, Read read)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare16_v2(db, sql.utf16(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        // A null statement means the text held no SQL. Only the first row is read, and a step
        // error surfaces through finalize, which reports the failure of the last evaluation.
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            value = Int(read(stmt, 0));
        rc = sqlite3_finalize(stmt);
    }
    if (!succeeded(rc) && errorText)
        *errorText = errorMessage(db);
    return rc;
}

} // namespace

int SqlExec(sqlite3* db, const QString& sql, QString* errorText)
{
    int rc = SQLITE_OK;
    const void* remaining = sql.utf16();
    // Runs until the terminating zero; each pass moves remaining to the tail SQLite reports after
    // the statement it compiled.
    while (remaining && *static_cast<const char16_t*>(remaining)) {
        sqlite3_stmt* stmt = nullptr;
        const void* tail = nullptr;
        rc = sqlite3_prepare16_v2(db, remaining, -1, &stmt, &tail);
        if (rc != SQLITE_OK)
            break;
        // With no statement and no progress, the loop leaves instead of spinning forever.
        if (tail == remaining && !stmt)
            break;
        remaining = tail;
        if (!stmt) // only blanks or comments
            continue;
        // The step's own result is not checked here, because finalize returns its error code if it
        // failed.
        sqlite3_step(stmt);
        rc = sqlite3_finalize(stmt);
        if (!succeeded(rc))
            break;
    }
    if (errorText)
        *errorText = succeeded(rc) ? QString() : errorMessage(db);
    return rc;
}

int SqlQueryInt(sqlite3* db, const QString& sql, int32_t& value, QString* errorText)
{
    return queryOne(db, sql, value, errorText, sqlite3_column_int);
}

int SqlQueryInt64(sqlite3* db, const QString& sql, int64_t& value, QString* errorText)
{
    return queryOne(db, sql, value, errorText, sqlite3_column_int64);
}

int SqlGetUserVersion(sqlite3* db, int32_t& version, QString* errorText)
{
    return SqlQueryInt(db, QStringLiteral("PRAGMA user_version;"), version, errorText);
}

int SqlSetUserVersion(sqlite3* db, int32_t version, QString* errorText)
{
    return SqlExec(db, QStringLiteral("PRAGMA user_version = '%1';").arg(version), errorText);
}

} // namespace tolvane
