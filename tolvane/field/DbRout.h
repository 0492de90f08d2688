#pragma once

#include <QString>

#include <cstdint>

struct sqlite3;

// Database helpers: the only way the plant model, the recorder, the history download and start-up run SQL
// scripts and read single values. They never throw and run on the thread that owns the connection.
//
// Each returns the SQLite result code of its last operation: 0 (SQLITE_OK) or 101 (SQLITE_DONE) mean success.
// On failure, when errorText is given, it receives the connection's error message; SqlExec sets it to the
// null text on success, the query helpers leave it untouched then.

namespace tolvane {

// Runs every statement of the script in turn with one step each (rows are not read), stopping at the first
// failure; statements already run keep their effect, no transaction is opened. An empty script gives 0.
int SqlExec(sqlite3* db, const QString& sql, QString* errorText = nullptr);

// Reads column 0 of the query's first row into value; without a row value keeps what the caller preset.
int SqlQueryInt(sqlite3* db, const QString& sql, int32_t& value, QString* errorText = nullptr);
int SqlQueryInt64(sqlite3* db, const QString& sql, int64_t& value, QString* errorText = nullptr);

// The database's schema version (PRAGMA user_version).
int SqlGetUserVersion(sqlite3* db, int32_t& version, QString* errorText = nullptr);
int SqlSetUserVersion(sqlite3* db, int32_t version, QString* errorText = nullptr);

} // namespace tolvane
