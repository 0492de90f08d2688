/*
 * Creates, upgrades and opens the SQLite database "system.db", and reads and writes its settings
 * table. OpenSystemDatabase drives OpenAndLoad, which works in a fixed order: a missing file is
 * first built from the PINs of ReadInitialPins by CreateSystemDatabase. The file is then opened
 * into app.SystemDb and the weekly quality-check file and "consinfo.db" are attached.
 * UpgradeSystemDatabase brings the schema current, the collections load in a fixed order, and both
 * attachments are detached. LoadSettings reads through that same open connection, so it must run
 * after OpenSystemDatabase; SaveSettings writes the same keys back. On a failing start-up step
 * app.SystemDb is closed and set to null, except when only the CSV folder cannot be made.
 */
#include "tolvane/field/SystemDb.h"

#include "platform/Format.h"
#include "platform/Settings.h"
#include "shared/UiText.h"
#include "tolvane/field/DbRout.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/SqlStatement.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <functional>

namespace tolvane {

namespace {

QString ErrorsText(const QString& key, const QString& englishDefault)
{
    return UiText(QStringLiteral("Errors"), key, englishDefault);
}

// A text of section "Errors" filled with one text argument.
QString ErrorsText(const QString& key, const QString& englishDefault, const QString& arg)
{
    // The default text goes to formatChecked as well as the looked-up text, so both are available
    // when the single argument is filled in.
    return platform::formatChecked(ErrorsText(key, englishDefault), englishDefault, arg);
}

QString TerminatedText()
{
    return ErrorsText(QStringLiteral("ProgramWillBeTerminated"), QStringLiteral("Program will be terminated."));
}

// sqlite3_open16 takes the path as UTF-16, so no conversion to UTF-8 is needed. SQLite can hand
// back a handle even when opening fails, and that handle carries the message. The handle is null
// only when SQLite could not allocate one, and closing a null handle does nothing.
sqlite3* OpenFile(const QString& path, QString& error)
{
    sqlite3* db = nullptr;
    if (sqlite3_open16(path.utf16(), &db) != SQLITE_OK) {
        error = db ? SqlErrorText(db) : QStringLiteral("out of memory");
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

// Runs the statements as one "BEGIN IMMEDIATE;" ... "COMMIT;" through SqlExec; the error text of the first
// failure, empty on success. A failure leaves the transaction open: the caller closes the connection.
QString ExecSteps(sqlite3* db, const QStringList& statements)
{
    QString error;
    // The loop stops at the first failing statement. When SqlExec leaves its error text empty, the
    // connection's last message is used instead, so a failure never comes back as an empty
    // (success) text.
    for (const QString& sql : statements)
        if (SqlExec(db, sql, &error) != SQLITE_OK)
            return error.isEmpty() ? SqlErrorText(db) : error;
    return QString();
}

QString UserVersion(int32_t version)
{
    return QStringLiteral("PRAGMA user_version = %1;").arg(version);
}

// With IMMEDIATE, SQLite takes the write lock when the transaction begins rather than at its first
// write, so a conflict shows up at BEGIN.
const QString kBegin = QStringLiteral("BEGIN IMMEDIATE;");
const QString kCommit = QStringLiteral("COMMIT;");
const QString kCreateSensorAuxData = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS sensorAuxData (sensorId INTEGER NOT NULL, dataId TEXT NOT NULL, value TEXT, "
    "PRIMARY KEY (sensorId, dataId));");

// One row of the user table written when the file is created. pinValue names the machine setting
// that ReadInitialPins reads for this user.
struct TBuiltInUser {
    int32_t id;
    const char16_t* name;
    uint32_t permission;
    const char16_t* pinValue;  // machine value with the initial PIN
};

// The order here is the index order of the pins array: pins[i] is read from entry i's pinValue and
// stored in entry i's row.
const TBuiltInUser kBuiltInUsers[3] = {
    {1, u"ADMINISTRATOR", 0x1F, u"InitialPinAdministrator"},
    {2, u"INSTALLER", 0x1E, u"InitialPinInstaller"},
    {3, u"USER", 0x1C, u"InitialPinUser"},
};

// Attaches file under schema and creates its table; the SQLite error text, empty on success.
QString AttachWithTable(sqlite3* db, const QString& file, const QString& schema, const QString& createSql)
{
    // The file path is bound as a parameter, so quotes in it need no escaping. The schema name is
    // an identifier, which SQLite cannot bind, so it is formatted into the text.
    TSqlStatement attach(db, QStringLiteral("ATTACH DATABASE ?1 AS %1;").arg(schema));
    attach.BindText(1, file);
    if (!attach.Run())
        return attach.Error();
    // SQLite refuses ATTACH inside a transaction, so the attach runs on its own first and only
    // then does the table creation get its own transaction.
    return ExecSteps(db, {kBegin, createSql, kCommit});
}

// For example, 0.12345 with 3 decimals gives round(123.45) = 123, then 0.123. std::round sends
// halves away from zero, so 2.5 scaled becomes 3.
double Rounded(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Windows pairs the list separator with the decimal separator; Qt has no list separator of its own.
QChar LocaleListSeparator(const QLocale& locale)
{
    // For example, a locale that writes "1,5" gets ';' as the list separator, and one that writes
    // "1.5" gets ','.
    return locale.decimalPoint() == QStringLiteral(",") ? QChar(u';') : QChar(u',');
}

// SetUnitCosts is optional; when it is unset, nothing is passed on. The call runs after every
// successful load or save so the receiver sees the rounded, stored costs.
void CopyUnitCosts(global::TAppContext& app)
{
    if (app.SetUnitCosts)
        app.SetUnitCosts(app.Settings.kWhCost, app.Settings.gasCost, app.Settings.waterCost);
}

// These texts are the id values of the setting table. LoadSettings matches them case-insensitively
// and SaveSettings writes them, so renaming one leaves rows stored under the old name unread.
const QString kKeyKWhCost = QStringLiteral("kWh cost");
const QString kKeyGasCost = QStringLiteral("Gas m³ cost");
const QString kKeyWaterCost = QStringLiteral("Water m³ cost");
const QString kKeyGasKWh = QStringLiteral("Gas KWh/m³");
const QString kKeyCurrency = QStringLiteral("Currency");
const QString kKeyListSeparator = QStringLiteral("CSV list separator");
const QString kKeyDecimalSeparator = QStringLiteral("CSV decimal separator");
const QString kKeyCsvDir = QStringLiteral("CSV directory");

bool MakeFolder(const QString& path)
{
    // An empty path fails at once. mkpath also succeeds when the folder already exists, and the
    // isDir check rejects a path that exists as a file.
    return !path.isEmpty() && QDir().mkpath(path) && QFileInfo(path).isDir();
}

} // namespace

// year comes from weekNumber rather than day.year(), because a day in early January can belong to
// the last ISO week of the previous year. The week is zero-padded to two digits, so week 5 becomes
// "05".
QString EqCheckDbFileName(const QDate& day)
{
    int year = 0;
    const int week = day.weekNumber(&year);
    return QStringLiteral("eqcheck_%1-%2.db").arg(year).arg(week, 2, 10, QChar(u'0'));
}

// Fills pins in the order of kBuiltInUsers and stops at the first missing or malformed value; pins
// filled before that point are left set. Only exactly five ASCII digits pass, so "1234" or "12345
// " is rejected and the message names that machine value.
QString ReadInitialPins(const global::TConfig& config, std::array<QString, 3>& pins)
{
    platform::MachineSettings machine(config.companyName, config.registryKeyName);
    // The regular expression is static, so it is compiled once and reused across calls.
    static const QRegularExpression fiveDigits(QStringLiteral("^[0-9]{5}$"));
    for (size_t i = 0; i < pins.size(); ++i) {
        const QString name = QString::fromUtf16(kBuiltInUsers[i].pinValue);
        const auto value = machine.readString(name);
        if (!value || !fiveDigits.match(*value).hasMatch())
            return ErrorsText(QStringLiteral("ErrorInitialPin"),
                              QStringLiteral("The machine setting \"%s\" must hold the initial PIN of five digits."),
                              name);
        pins[i] = *value;
    }
    return QString();
}

QString CreateSystemDatabase(const QString& path, const std::array<QString, 3>& pins)
{
    // All tables and user rows go into one transaction: BEGIN comes first in the first ExecSteps
    // and COMMIT last in the final one. On any failure the connection is closed with the
    // transaction still open, and SQLite rolls it back on close; OpenAndLoad then deletes the
    // file.
    QString error;
    sqlite3* db = OpenFile(path, error);
    if (db) {
        error = ExecSteps(db, {
            kBegin,
            QStringLiteral("CREATE TABLE rack (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, "
                           "description TEXT DEFAULT(''), sorder INTEGER NOT NULL, visible INTEGER NOT NULL "
                           "DEFAULT(1));"),
            QStringLiteral("CREATE TABLE load (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, "
                           "sorder INTEGER NOT NULL, visible INTEGER NOT NULL DEFAULT(1));"),
            QStringLiteral("INSERT INTO load VALUES(99, '', 0, 1), (1, '', 1, 1), (2, '', 2, 1), (3, '', 3, 1), "
                           "(4, '', 4, 1), (5, '', 5, 1), (6, '', 6, 1), (10, '', 0, 1), (20, '', 0, 1);"),
            QStringLiteral("CREATE TABLE 'group' (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, "
                           "description TEXT DEFAULT(''), sorder INTEGER NOT NULL, visible INTEGER NOT NULL "
                           "DEFAULT(1));"),
            QStringLiteral("CREATE TABLE gateway (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, "
                           "description TEXT DEFAULT(''), hostname TEXT NOT NULL, flags INTEGER DEFAULT(0), rackId "
                           "INTEGER NOT NULL DEFAULT(0), eqSensorId INTEGER NOT NULL DEFAULT(0), sorder INTEGER NOT "
                           "NULL, visible INTEGER NOT NULL DEFAULT(1), sampled INTEGER NOT NULL DEFAULT(1));"),
            QStringLiteral("CREATE TABLE sensor (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, "
                           "model INTEGER NOT NULL, unitId INTEGER, counterId INTEGER DEFAULT(NULL), channel INTEGER "
                           "DEFAULT(0), flags INTEGER DEFAULT(0), options INTEGER DEFAULT(0), gatewayId INTEGER NOT "
                           "NULL, remoteId INTEGER DEFAULT(NULL), loadId INTEGER NOT NULL DEFAULT(0), group1Id "
                           "INTEGER NOT NULL DEFAULT(0), group2Id INTEGER NOT NULL DEFAULT(0), group3Id INTEGER NOT "
                           "NULL DEFAULT(0), group4Id INTEGER NOT NULL DEFAULT(0), group5Id INTEGER NOT NULL "
                           "DEFAULT(0), sorder INTEGER NOT NULL, visible INTEGER NOT NULL DEFAULT(1), sampled INTEGER "
                           "NOT NULL DEFAULT(1));"),
            kCreateSensorAuxData,
            QStringLiteral("CREATE TABLE IF NOT EXISTS user (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, username "
                           "TEXT NOT NULL, password TEXT NOT NULL, permission INTEGER NOT NULL, enabled INTEGER NOT "
                           "NULL );"),
        });
        // The loop only runs while no failure has been recorded, and each failure stops the
        // remaining users.
        for (size_t i = 0; i < pins.size() && error.isEmpty(); ++i) {
            const QString stored = HashPin(pins[i]);
            // HashPin gives an empty text when it cannot produce a stored value; that case is
            // recorded as a failure rather than storing an empty password.
            if (stored.isEmpty()) {
                error = QStringLiteral("no random salt for the initial PIN");
                break;
            }
            // A new statement is prepared for each user, so no Reset is needed between rows. The
            // fifth value, enabled, is always 1.
            TSqlStatement insert(db, QStringLiteral("INSERT INTO user VALUES(?1, ?2, ?3, ?4, 1);"));
            insert.BindInt(1, kBuiltInUsers[i].id).BindText(2, QString::fromUtf16(kBuiltInUsers[i].name));
            insert.BindText(3, stored).BindInt(4, kBuiltInUsers[i].permission);
            if (!insert.Run())
                error = insert.Error();
        }
        if (error.isEmpty())
            error = ExecSteps(db, {UserVersion(111), kCommit});
        sqlite3_close_v2(db);
    }
    if (error.isEmpty())
        return QString();
    // The path fills the translated heading, and SQLite's own text follows on the next line.
    return ErrorsText(QStringLiteral("ErrorCreatingSystemDb"), QStringLiteral("Error creating system DB\n%s."), path) +
           u'\n' + error;
}

namespace {

// The statements of added, by column name, whose column table lacks (names compared exactly).
QString MissingColumnsScript(sqlite3* db, const QString& table, const QList<std::pair<QString, QString>>& added,
                             QString& error)
{
    QStringList present;
    TSqlStatement info(db, QStringLiteral("PRAGMA table_info(%1);").arg(table));
    while (info.Next())
        present << info.Text(1);
    if (!info.Finalize()) {
        error = info.Error();
        return QString();
    }
    // Statements of all missing columns are joined into one text. For example, a sensor table
    // lacking channel and remoteId gets both ALTER statements, in the order of added.
    QString script;
    for (const auto& [column, statement] : added)
        if (!present.contains(column))
            script += statement;
    return script;
}

} // namespace

// Each step checks the actual schema or rows instead of trusting the version alone, so running it
// on a current file changes nothing. v is read once, so every comparison uses the version the file
// had on entry. For example, a file at 108 that lacks loads 10 and 20 gets them and version 109,
// then the permission update and 110, sensorAuxData and 111, and any missing columns with 112.
QString UpgradeSystemDatabase(sqlite3* db)
{
    QString error;
    int32_t v = 0;
    if (SqlGetUserVersion(db, v, &error) != SQLITE_OK)
        return error.isEmpty() ? SqlErrorText(db) : error;

    bool standardLoadsPresent = true;
    {
        // One statement is reused for both ids, with Reset between them. Next returning false
        // without Failed means the row is absent, not that the query failed.
        TSqlStatement find(db, QStringLiteral("SELECT * FROM load WHERE id = ?1"));
        for (int id : {10, 20}) {
            find.Reset();
            find.BindInt(1, id);
            if (!find.Next()) {
                if (find.Failed())
                    return find.Error();
                standardLoadsPresent = false;
            }
        }
    }
    if (!standardLoadsPresent) {
        // OR IGNORE keeps whichever of the two loads already exists, since only one of them may be
        // missing.
        QStringList steps{kBegin, QStringLiteral("INSERT OR IGNORE INTO load VALUES(10, '', 0, 1), (20, '', 0, 1);")};
        if (v < 109)
            steps << UserVersion(109);
        if (!(error = ExecSteps(db, steps << kCommit)).isEmpty())
            return error;
    }
    if (v < 110) {
        // Users with bit 0x08 set also gain bit 0x10. For example, permission 0x0C becomes 0x1C,
        // and 0x04 stays as it is.
        error = ExecSteps(db, {kBegin,
                               QStringLiteral("UPDATE user SET permission = permission | 0x10 WHERE (permission & "
                                              "0x08) <> 0;"),
                               UserVersion(110), kCommit});
        if (!error.isEmpty())
            return error;
    }
    int32_t auxTables = 0;
    // Whether the table exists is read from sqlite_master rather than from the version, so a file
    // whose version and tables disagree is still repaired.
    if (SqlQueryInt(db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = "
                                       "'sensorAuxData';"),
                    auxTables, &error) != SQLITE_OK)
        return error;
    if (auxTables == 0) {
        error = ExecSteps(db, {kBegin, kCreateSensorAuxData, UserVersion(111), kCommit});
        if (!error.isEmpty())
            return error;
    }

    const QString sensorColumns = MissingColumnsScript(
        db, QStringLiteral("sensor"),
        {{QStringLiteral("counterId"), QStringLiteral("ALTER TABLE sensor ADD COLUMN counterId INTEGER DEFAULT(NULL);")},
         {QStringLiteral("channel"), QStringLiteral("ALTER TABLE sensor ADD COLUMN channel INTEGER DEFAULT(0);")},
         {QStringLiteral("options"), QStringLiteral("ALTER TABLE sensor ADD COLUMN options INTEGER DEFAULT(0);")},
         {QStringLiteral("flags"), QStringLiteral("ALTER TABLE sensor ADD COLUMN flags INTEGER DEFAULT(0);")},
         {QStringLiteral("remoteId"), QStringLiteral("ALTER TABLE sensor ADD COLUMN remoteId INTEGER DEFAULT(NULL);")}},
        error);
    if (!error.isEmpty())
        return error;
    const QString gatewayColumns = MissingColumnsScript(
        db, QStringLiteral("gateway"),
        {{QStringLiteral("flags"), QStringLiteral("ALTER TABLE gateway ADD COLUMN flags INTEGER DEFAULT(0);")}}, error);
    if (!error.isEmpty())
        return error;
    for (const QString& script : {sensorColumns, gatewayColumns}) {
        if (script.isEmpty())
            continue;
        QStringList steps{kBegin, script};
        if (v < 112)
            steps << UserVersion(112);
        if (!(error = ExecSteps(db, steps << kCommit)).isEmpty())
            return error;
    }
    return QString();
}

namespace {

// Creates when missing, opens, attaches, upgrades and loads; the failure text, empty on success.
QString OpenAndLoad(global::TAppContext& app)
{
    // Every file used here lives in the configured work folder.
    const QDir workDir(app.Config.workDir);
    const QString path = workDir.filePath(QStringLiteral("system.db"));
    // Creation happens only when the file is absent. A failed creation removes the partial file,
    // so the next start tries again from scratch instead of opening a half-built file.
    if (!QFileInfo::exists(path)) {
        std::array<QString, 3> pins;
        QString error = ReadInitialPins(app.Config, pins);
        if (error.isEmpty())
            error = CreateSystemDatabase(path, pins);
        if (!error.isEmpty()) {
            QFile::remove(path);
            return error;
        }
    }

    QString error;
    // The handle is stored in app.SystemDb before the later steps run. Any later failure relies on
    // OpenSystemDatabase to close it.
    app.SystemDb = OpenFile(path, error);
    if (!app.SystemDb)
        return ErrorsText(QStringLiteral("ErrorOpeningSystemDb"), QStringLiteral("Error opening system DB\n%s."),
                          path) + u'\n' + error;
    sqlite3* db = app.SystemDb;

    // The file is that of the ISO week holding the day seven days back. ATTACH would create a
    // missing file, so when it is absent an in-memory database takes its place. The eqcheck schema
    // and its table then exist either way, without leaving an empty weekly file behind.
    QString eqFile = workDir.filePath(EqCheckDbFileName(QDate::currentDate().addDays(-7)));
    if (!QFileInfo::exists(eqFile))
        eqFile = QStringLiteral(":memory:");
    error = AttachWithTable(db, eqFile, QStringLiteral("eqcheck"),
                            QStringLiteral("CREATE TABLE IF NOT EXISTS eqcheck.data (dt INTEGER NOT NULL, dto INTEGER "
                                           "DEFAULT(0), sensorId INTEGER NOT NULL, result INTEGER NOT NULL );CREATE "
                                           "INDEX IF NOT EXISTS eqcheck.idx_data_sensorId ON data (sensorId ASC);"));
    if (!error.isEmpty())
        return ErrorsText(QStringLiteral("ErrorEqCheckDb"), QStringLiteral("Error opening energy quality DB\n%s."),
                          eqFile) + u'\n' + error;

    // Unlike the quality-check file, this one is attached without an existence check, so SQLite
    // creates it when it is missing.
    const QString infoFile = workDir.filePath(QStringLiteral("consinfo.db"));
    error = AttachWithTable(db, infoFile, QStringLiteral("info"),
                            QStringLiteral("CREATE TABLE IF NOT EXISTS info.remoteUpdate (sensorId INTEGER NOT NULL, "
                                           "lastDailyDt INTEGER DEFAULT(0), lastDailyDto INTEGER DEFAULT(0), "
                                           "lastMonthlyDt INTEGER DEFAULT(0), lastMonthlyDto INTEGER DEFAULT(0), "
                                           "lastYearlyDt INTEGER DEFAULT(0), lastYearlyDto INTEGER DEFAULT(0), "
                                           "PRIMARY KEY (sensorId));"));
    if (!error.isEmpty())
        return ErrorsText(QStringLiteral("ErrorOpeningSystemDb"), QStringLiteral("Error opening system DB\n%s."),
                          infoFile) + u'\n' + error;

    // The upgrade runs before the loaders, so they read the current schema.
    error = UpgradeSystemDatabase(db);
    if (!error.isEmpty())
        return ErrorsText(QStringLiteral("ErrorUpdatingSystemDb"), QStringLiteral("Error updating system DB.")) +
               u'\n' + error;

    // The loaders run in this order and stop at the first failure. Gateways are loaded with
    // app.Racks, so racks must stay ahead of them.
    const struct {
        const char16_t* key;
        const char16_t* text;
        std::function<QString()> load;
    } loaders[] = {
        {u"ErrorReadingRacksCfg", u"Error reading racks configuration from system DB.",
         [&] { return app.Racks.LoadFromDatabase(db); }},
        {u"ErrorReadingLoadsCfg", u"Error reading loads configuration from system DB.",
         [&] { return app.Loads.LoadFromDatabase(db); }},
        {u"ErrorReadingGroupsCfg", u"Error reading groups configuration from system DB.",
         [&] { return app.MeasureGroups.LoadFromDatabase(db); }},
        {u"ErrorReadingGatewaysCfg", u"Error reading gateways and devices configuration from system DB.",
         [&] { return app.Gateways.LoadFromDatabase(db, app.Racks, app.CmdLineSwitches.nosample != 0); }},
        {u"ErrorReadingUsers", u"Error reading users from system DB.", [&] { return app.Users.LoadFromDatabase(db); }},
    };
    for (const auto& loader : loaders) {
        error = loader.load();
        if (!error.isEmpty())
            return ErrorsText(QString::fromUtf16(loader.key), QString::fromUtf16(loader.text)) + u'\n' + error;
    }

    // The attachments are needed only while the loaders run. Failures of the detaches are not
    // checked.
    SqlExec(db, QStringLiteral("DETACH DATABASE info;"));
    SqlExec(db, QStringLiteral("DETACH DATABASE eqcheck;"));
    return QString();
}

} // namespace

// On failure the ending "Program will be terminated." is appended and the connection is closed.
// This close also covers a handle that was never opened, since app.SystemDb is then null.
bool OpenSystemDatabase(global::TAppContext& app, QString& startupError)
{
    const QString error = OpenAndLoad(app);
    if (error.isEmpty())
        return true;
    startupError = error + u'\n' + TerminatedText();
    sqlite3_close_v2(app.SystemDb);
    app.SystemDb = nullptr;
    return false;
}

// Every setting first gets a default from the system locale, then rows of the setting table
// override it. The table is created when missing, so a file without it reads as all defaults.
bool LoadSettings(global::TAppContext& app, QString& startupError)
{
    global::TSettings& settings = app.Settings;
    const QLocale locale;
    settings.currencyIndex = 0;
    settings.kWhCost = settings.gasCost = settings.waterCost = settings.gasKWhPerM3 = 0.0;
    // The locale's ISO currency code is used, or "EUR" when the locale has none.
    settings.currencyCode = locale.currencySymbol(QLocale::CurrencyIsoCode);
    if (settings.currencyCode.isEmpty())
        settings.currencyCode = QStringLiteral("EUR");
    settings.csvListSeparator = LocaleListSeparator(locale);
    // Only the first character of the decimal point is kept; an empty one falls back to '.'.
    settings.csvDecimalSeparator = locale.decimalPoint().isEmpty() ? QChar(u'.') : locale.decimalPoint().front();
    settings.csvDir.clear();

    sqlite3* db = app.SystemDb;
    QString error = ExecSteps(db, {kBegin,
                                   QStringLiteral("CREATE TABLE IF NOT EXISTS setting (id TEXT PRIMARY KEY NOT NULL, "
                                                  "value TEXT NOT NULL);"),
                                   kCommit});
    if (error.isEmpty()) {
        TSqlStatement query(db, QStringLiteral("SELECT id, value FROM setting;"));
        // Keys are matched case-insensitively and unknown keys are ignored. When two rows differ
        // only in case, the one read last wins. An empty separator text keeps the locale default,
        // because the branch is skipped.
        while (query.Next()) {
            const QString key = query.Text(0);
            const auto is = [&](const QString& name) { return key.compare(name, Qt::CaseInsensitive) == 0; };
            const QString text = query.Text(1);
            // The cost values are read as doubles from a text column, and SQLite converts the text
            // on reading. The costs are then rounded to 3 decimals and gas kWh per m³ to 6.
            if (is(kKeyKWhCost))
                settings.kWhCost = Rounded(query.Double(1), 3);
            else if (is(kKeyGasCost))
                settings.gasCost = Rounded(query.Double(1), 3);
            else if (is(kKeyWaterCost))
                settings.waterCost = Rounded(query.Double(1), 3);
            else if (is(kKeyGasKWh))
                settings.gasKWhPerM3 = Rounded(query.Double(1), 6);
            else if (is(kKeyCurrency))
                settings.currencyCode = text;
            else if (is(kKeyListSeparator) && !text.isEmpty())
                settings.csvListSeparator = text.front();
            else if (is(kKeyDecimalSeparator) && !text.isEmpty())
                settings.csvDecimalSeparator = text.front();
            else if (is(kKeyCsvDir))
                settings.csvDir = text;
        }
        if (!query.Finalize())
            error = query.Error();
    } else {
        // ExecSteps leaves a failed transaction open, so it is rolled back here before the
        // connection is closed below.
        SqlExec(db, QStringLiteral("ROLLBACK;"));
    }
    if (!error.isEmpty()) {
        startupError = ErrorsText(QStringLiteral("ErrorReadingSettings"),
                                  QStringLiteral("Error reading software settings from system DB.")) +
                       u'\n' + error + u'\n' + TerminatedText();
        sqlite3_close_v2(app.SystemDb);
        app.SystemDb = nullptr;
        return false;
    }

    // The stored code is looked up case-insensitively in the currency table, and the code is then
    // rewritten in the table's spelling. A code that is not found leaves index 0, so the code and
    // symbol of entry 0 replace it.
    for (int i = 0; i < global::kCurrencyCount; ++i)
        if (global::Currency(i).code.compare(settings.currencyCode, Qt::CaseInsensitive) == 0) {
            settings.currencyIndex = i;
            break;
        }
    settings.currencyCode = global::Currency(settings.currencyIndex).code;
    settings.currencySymbol = global::Currency(settings.currencyIndex).symbol;
    CopyUnitCosts(app);

    // The stored folder is tried first, then "CSV" in the work folder. This path fails without
    // closing app.SystemDb, unlike a failed read above.
    if (MakeFolder(settings.csvDir))
        return true;
    settings.csvDir = QDir(app.Config.workDir).filePath(QStringLiteral("CSV"));
    if (MakeFolder(settings.csvDir))
        return true;
    startupError = ErrorsText(QStringLiteral("NoCsvDir"), QStringLiteral("Unable to access CSV logging dir.")) + u'\n' +
                   settings.csvDir + u'\n' + TerminatedText();
    return false;
}

// All eight keys are written inside SqlTransaction, and any failure text returned by the body
// rolls every one of them back.
QString SaveSettings(global::TAppContext& app)
{
    const global::TSettings& settings = app.Settings;
    const QString error = SqlTransaction(app.SystemDb, [&] {
        TSqlStatement insert(app.SystemDb, QStringLiteral("INSERT OR REPLACE INTO setting VALUES(?1, ?2);"));
        // The one prepared statement is reused: after each Run, Reset clears the bindings for the
        // next key. The chain of && stops at the first put that fails.
        const auto put = [&](const QString& key, const auto& bindValue) {
            insert.BindText(1, key);
            bindValue();
            const bool ok = insert.Run();
            insert.Reset();
            return ok;
        };
        const bool ok =
            put(kKeyKWhCost, [&] { insert.BindDouble(2, settings.kWhCost); }) &&
            put(kKeyGasCost, [&] { insert.BindDouble(2, settings.gasCost); }) &&
            put(kKeyWaterCost, [&] { insert.BindDouble(2, settings.waterCost); }) &&
            put(kKeyGasKWh, [&] { insert.BindDouble(2, settings.gasKWhPerM3); }) &&
            put(kKeyCurrency, [&] { insert.BindText(2, settings.currencyCode); }) &&
            put(kKeyListSeparator, [&] { insert.BindText(2, QString(settings.csvListSeparator)); }) &&
            put(kKeyDecimalSeparator, [&] { insert.BindText(2, QString(settings.csvDecimalSeparator)); }) &&
            put(kKeyCsvDir, [&] { insert.BindText(2, settings.csvDir); });
        // The statement is finalized inside the body, before the transaction's COMMIT. Its error
        // text becomes the body's result, which triggers the rollback.
        return ok && insert.Finalize() ? QString() : insert.Error();
    });
    // The unit costs are passed on only after a successful commit.
    if (error.isEmpty())
        CopyUnitCosts(app);
    return error;
}

} // namespace tolvane
