#pragma once

#include <QDate>
#include <QString>

#include <array>

struct sqlite3;

namespace tolvane {

namespace global {
class TAppContext;
struct TConfig;
}

// "system.db": creation with the built-in rows, upgrade of older files, opening with the quality-check and
// remote-update databases attached while the collections load, and the settings table. Main thread only.

// Start-up step: opens or creates "system.db" in the work folder into app.SystemDb and loads every collection.
// On failure startupError receives the whole start-up error, the connection is closed and the result is false.
bool OpenSystemDatabase(global::TAppContext& app, QString& startupError);

// Creates the file with every table and built-in row in one transaction; pins are the initial PINs of
// ADMINISTRATOR, INSTALLER and USER. Returns the failure text, empty on success.
QString CreateSystemDatabase(const QString& path, const std::array<QString, 3>& pins);

// Brings an older file to the current schema; returns the SQLite error text of the failing statement.
QString UpgradeSystemDatabase(sqlite3* db);

// The initial PINs from the machine values beside "DataDir"; returns the failure text naming a missing or
// malformed value, empty on success.
QString ReadInitialPins(const global::TConfig& config, std::array<QString, 3>& pins);

// The weekly quality-check database of the ISO week that holds day: "eqcheck_<year>-<week>.db".
QString EqCheckDbFileName(const QDate& day);

// Start-up step: fills app.Settings from table setting and makes sure the CSV folder exists.
bool LoadSettings(global::TAppContext& app, QString& startupError);

// Writes app.Settings in one transaction; returns the SQLite error text, empty on success. The caller shows a
// failure inside "ErrorSavingSettings".
QString SaveSettings(global::TAppContext& app);

} // namespace tolvane
