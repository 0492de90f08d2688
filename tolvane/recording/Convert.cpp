/*
 * Converts each year's old consumption database "consdata_YYYY.db" of the work folder into that
 * year's summary database. Convert first picks the sources to convert and counts their rows so
 * that progress has a maximum, then calls ConvertFile for each one and renames each converted
 * source aside. ConvertFile recreates the destination with the shared schema and replays every
 * usable source row into the nine tables (three families by three aggregations) through
 * ApplyValue. ApplyValue finds or inserts the keyed row, adds the value to one column, and commits
 * a transaction every kCommitEvery calls. The first failure stops everything and comes back as
 * error text.
 */
#include "tolvane/recording/Convert.h"

#include "platform/Clock.h"
#include "shared/UiText.h"
#include "tolvane/field/DbRout.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/recording/ConversionProgress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace tolvane {

namespace {

// Indexed by TConsumptionFamily and TConsumptionAggregation; a table name joins one word of each,
// e.g. "loads" + "monthly" gives "loadsmonthly".
constexpr const char* kFamilyWords[] = {"sensors", "loads", "groups"};
constexpr const char* kAggregationWords[] = {"daily", "monthly", "yearly"};
// Stands for a NULL id column of the source; an id that is really -1 is treated the same way.
constexpr int32_t kNone = -1;
// ApplyValue calls that wrote rows, counted per transaction.
constexpr int kCommitEvery = 10000;
// The window system is let run each time the update counter reaches a multiple of this.
constexpr int kMessagesEvery = 1000;
// The wait page appears only once the projected total conversion time exceeds this many
// milliseconds.
constexpr uint32_t kShowAfterMs = 2000;

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// SqlExec and sqlite3_step report success as either code, so both count.
bool succeeded(int rc) { return rc == SQLITE_OK || rc == SQLITE_DONE; }
QString errorText(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

// Gives null on failure; the error message stays on the connection, where the callers read it with
// errorText.
Stmt prepare(sqlite3* db, const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare16_v2(db, sql.utf16(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return Stmt(stmt);
}

// path + ".~" + n with the first n that names no file.
QString freeBackupName(const QString& path)
{
    // Tries ".~1", ".~2" and so on, e.g. "conssumm_2023.db.~2" when "~1" is taken.
    for (int n = 1;; ++n) {
        const QString candidate = path + QStringLiteral(".~") + QString::number(n);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

// A summary database the conversion would replace may hold recorded data: it is kept under a free name with its
// log files, and leftovers of a vanished database are removed so that SQLite never replays them into the new one.
bool clearDestination(const QString& destination)
{
    // The -wal and -journal files move under the same aside name so that the backup keeps its
    // logs; a -shm file is not moved and is deleted below.
    if (QFileInfo::exists(destination)) {
        const QString aside = freeBackupName(destination);
        if (!QFile::rename(destination, aside))
            return false;
        for (const char* suffix : {"-wal", "-journal"}) {
            const QString log = destination + QLatin1StringView(suffix);
            if (QFileInfo::exists(log) && !QFile::rename(log, aside + QLatin1StringView(suffix)))
                return false;
        }
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString log = destination + QLatin1StringView(suffix);
        if (QFileInfo::exists(log) && !QFile::remove(log))
            return false;
    }
    return true;
}

// Moves q back out of a spring-forward gap by whole quarters and gives its UTC offset; false when no quarter of
// the hours before exists.
bool quarterOffset(QDateTime& q, int32_t& dto)
{
    // Each try steps back 15 minutes, so at most 16 quarters (four hours) are tried;
    // LocalToUnixTime throws for a local time that does not exist.
    for (int tries = 0; tries < 16; ++tries, q = q.addSecs(-15 * 60)) {
        try {
            dto = UtcOffsetAt(LocalToUnixTime(q));
            return true;
        } catch (const InvalidLocalTimeError&) {
        }
    }
    return false;
}

// One selected source file, its destination summary file and the year taken from the source name.
struct Chosen {
    QString source;
    QString destination;
    int year;
};

} // namespace

// Prepared statements indexed [family][aggregation]: lookup finds a row's rowid by its key, and
// insert creates that row.
struct ConsumptionConverter::Targets {
    std::array<std::array<Stmt, 3>, 3> lookup;
    std::array<std::array<Stmt, 3>, 3> insert;
};

ConsumptionConverter::ConsumptionConverter(IConversionProgress& waitPage) : m_waitPage(waitPage) {}

QString ConsumptionConverter::Convert()
{
    const QString workDir = global::App().Config.workDir;
    QString detail;
    std::vector<Chosen> chosen;
    const QStringList names =
        QDir(workDir).entryList({QStringLiteral("consdata_????.db")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        // "consdata_" is nine characters long, so "consdata_2023.db" yields "2023"; the wildcard
        // also matches non-digits, which the loop below rejects.
        const QString yearText = name.mid(9, 4);
        bool digits = yearText.size() == 4;
        for (QChar c : yearText)
            digits = digits && c >= u'0' && c <= u'9';
        const int year = yearText.toInt();
        if (!digits || year == 0)
            continue;
        const QString source = WorkFilePath(workDir, name);
        const QString destination = WorkFilePath(workDir, ConsumptionDbFileName(year));
        const QFileInfo sourceInfo(source), destinationInfo(destination);
        const QDateTime destinationTime = destinationInfo.exists() ? destinationInfo.lastModified() : QDateTime();
        // A source whose time is later than an existing destination's is skipped; a missing
        // destination never skips it.
        if (destinationTime.isValid() && sourceInfo.lastModified() > destinationTime)
            continue;

        // The source is opened here only to count its rows; any failure stops the scan with no
        // file converted.
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(source.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        Db db(raw);
        if (rc != SQLITE_OK) {
            detail = QStringLiteral("Unable to open source DB\n") + source;
            break;
        }
        int64_t count = 0;
        if (!succeeded(SqlQueryInt64(db.get(), QStringLiteral("SELECT COUNT(*) FROM data"), count))) {
            detail = QStringLiteral("Unable to count consumption records\n") + source;
            break;
        }
        // The row total of every chosen file sets the progress maximum, narrowed to 32 bits.
        rowsToConvert += uint32_t(count);
        chosen.push_back({source, destination, year});
    }

    if (detail.isEmpty() && !chosen.empty()) {
        m_waitPage.SetTitle(UiText(QStringLiteral("Procedures"), QStringLiteral("ConsDbConversion"),
                                   QStringLiteral("Consumption DB conversion... please wait")));
        m_waitPage.SetMaximum(rowsToConvert);
        // The tick from which ReportProgress projects the total time.
        startTick = platform::tickCount();
        for (const Chosen& c : chosen) {
            ReportProgress(QFileInfo(c.source).fileName());
            detail = ConvertFile(c.source, c.destination, c.year);
            if (!detail.isEmpty())
                break;
            // A source left under its name would be converted again and replace what was recorded since.
            if (!QFile::rename(c.source, freeBackupName(c.source))) {
                detail = QStringLiteral("Unable to rename source DB\n") + c.source;
                break;
            }
        }
        // The wait page is hidden when the loop ends, whether or not it succeeded.
        m_waitPage.SetShown(false);
    }
    if (detail.isEmpty())
        return {};
    return UiText(QStringLiteral("Errors"), QStringLiteral("ErrorConvertingConsDb"),
                  QStringLiteral("Error converting consumption DB.")) +
           u'\n' + detail;
}

// Empty text keeps the previous item line. Once shown, the page stays shown until Convert hides
// it.
void ConsumptionConverter::ReportProgress(const QString& text)
{
    if (!text.isEmpty())
        stepText = text;
    if (!m_waitPage.IsShown() && rowsDone > 0) {
        const uint64_t elapsed = uint32_t(platform::tickCount() - startTick);
        // Elapsed time scaled by total over done rows: 300 ms for 10000 of 100000 rows projects
        // 3000 ms, so the page is shown.
        if (elapsed * rowsToConvert / rowsDone > kShowAfterMs)
            m_waitPage.SetShown(true);
    }
    if (m_waitPage.IsShown()) {
        m_waitPage.SetItem(stepText);
        m_waitPage.SetProgress(rowsDone);
    }
}

QString ConsumptionConverter::ConvertFile(const QString& source, const QString& destination, int year)
{
    // Every failure message carries both paths.
    const auto fail = [&](const QString& text) { return text + u'\n' + source + u'\n' + destination; };
    // Clearing happens first so that the destination opened below starts as a new file.
    if (!clearDestination(destination))
        return fail(QStringLiteral("Unable to delete existing destination file"));

    sqlite3* raw = nullptr;
    const int sourceRc = sqlite3_open_v2(source.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    Db src(raw);
    if (sourceRc != SQLITE_OK)
        return fail(QStringLiteral("Unable to open source DB"));
    // The handle is reset so that the second open never sees the source handle.
    raw = nullptr;
    const int destinationRc = sqlite3_open16(destination.utf16(), &raw);
    Db dst(raw);
    if (destinationRc != SQLITE_OK)
        return fail(QStringLiteral("Unable to create destination DB"));
    sqlite3* db = dst.get();

    QString error;
    // WAL journaling is set before the schema script, in one exec.
    if (!succeeded(SqlExec(db, QStringLiteral("PRAGMA journal_mode = WAL;") + ConsumptionSchemaScript(), &error)))
        return fail(QStringLiteral("Error creating destination DB\n") + error);

    // Columns 0–6 are the ids, 7 is the local time as seconds (dt plus its offset), 8 the offset
    // and 9 the energy; rows come in time order.
    Stmt rows = prepare(src.get(), QStringLiteral("SELECT sensorId, loadId, group1Id, group2Id, group3Id, group4Id, "
                                                  "group5Id, (dt + dto) as dt1, dto, value FROM data ORDER BY dt, dto"));
    if (!rows)
        return fail(QStringLiteral("Error converting consumption (preparing source DB SELECT statement)\n") +
                    errorText(src.get()));
    Targets targets;
    for (int f = 0; f < 3; ++f) {
        for (int a = 0; a < 3; ++a) {
            const QString table = QLatin1StringView(kFamilyWords[f]) + QLatin1StringView(kAggregationWords[a]);
            // Group tables are keyed by loadId as well, so their statements take a fourth
            // parameter.
            const bool groups = f == cfGroups;
            targets.lookup[f][a] = prepare(db, QStringLiteral("SELECT rowid FROM %1 WHERE dt = ? AND dto = ? AND id = ?%2")
                                                   .arg(table, groups ? QStringLiteral(" AND loadId = ?") : QString()));
            if (!targets.lookup[f][a])
                return fail(QString::asprintf("Error converting %s consumption, preparing destination %s DB SELECT "
                                              "statement\n",
                                              kFamilyWords[f], kAggregationWords[a]) +
                            errorText(db));
            targets.insert[f][a] =
                prepare(db, groups ? QStringLiteral("INSERT INTO %1(dt, dto, id, loadId) VALUES(?, ?, ?, ?)").arg(table)
                                   : QStringLiteral("INSERT INTO %1(dt, dto, id) VALUES(?, ?, ?)").arg(table));
            if (!targets.insert[f][a])
                return fail(QString::asprintf("Error converting %s consumption, preparing destination %s DB INSERT "
                                              "statement\n",
                                              kFamilyWords[f], kAggregationWords[a]) +
                            errorText(db));
        }
    }

    // The counter restarts with each file; a transaction opens with the first write.
    updates = 0;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        sqlite3_stmt* r = rows.get();
        // ids[0] is the sensor, ids[1] the load and ids[2]–ids[6] the five groups.
        std::array<int32_t, 7> ids{};
        for (int i = 0; i < 7; ++i)
            ids[i] = sqlite3_column_type(r, i) == SQLITE_NULL ? kNone : sqlite3_column_int(r, i);
        // Reading the local seconds as UTC gives wall-clock fields; the quarter shift books a
        // 00:00 stamp on 1 January to 23:45 of the previous year, which the year check then drops.
        const QDateTime t = QDateTime::fromSecsSinceEpoch(sqlite3_column_int64(r, 7), Qt::UTC).addSecs(-15 * 60);
        const double value = std::trunc(sqlite3_column_double(r, 9));
        // A value no integer column can take is no data, like a quarter that does not fit the year.
        if (t.date().year() != year || t.time().minute() % 15 != 0 || !std::isfinite(value) ||
            std::fabs(value) >= kMaxSeriesEnergy)
            continue;

        const QDate day = t.date();
        // Period starts for the daily, monthly and yearly keys, in aggregation order.
        const std::array<QDate, 3> starts = {day, QDate(day.year(), day.month(), 1), QDate(day.year(), 1, 1)};
        // The quarter's own UTC offset keys its rows; a quarter in the spring gap is booked on the one before.
        QDateTime q = t;
        int32_t dto = 0;
        if (!quarterOffset(q, dto))
            continue;
        for (int f = 0; f < 3; ++f) {
            for (int a = 0; a < 3; ++a) {
                // E.g. 14:30 gives "h14m30", the 5th gives "d05" and March gives "m03"; only the
                // daily column uses the time shifted out of a gap.
                const QString column =
                    a == caDaily     ? QString::asprintf("h%02um%02u", unsigned(q.time().hour()), unsigned(q.time().minute()))
                    : a == caMonthly ? QString::asprintf("d%02u", unsigned(day.day()))
                                     : QString::asprintf("m%02u", unsigned(day.month()));
                // Each key is the UNIX time of the local start of the period's first day, narrowed
                // to 32 bits.
                const int32_t dt = int32_t(LocalDayStart(starts[a]));
                const int32_t* familyIds = f == cfSensors ? &ids[0] : f == cfLoads ? &ids[1] : &ids[2];
                // Only the groups family spans five ids; a row writes to each group id that is
                // set.
                const int count = f == cfGroups ? 5 : 1;
                // The load id goes along for the loadId key of the group tables.
                const QString e = ApplyValue(db, targets, f, a, familyIds, count, dt, dto, column, ids[1],
                                             int64_t(value));
                if (!e.isEmpty())
                    return fail(QString::asprintf("Error converting %s %s consumption\n", kFamilyWords[f],
                                                  kAggregationWords[a]) +
                                e);
            }
        }
        // Skipped rows do not advance the progress, so it may end below the maximum.
        ++rowsDone;
        ReportProgress({});
    }
    // The loop ends on any step result other than a row; only DONE means the whole source was
    // read.
    if (rc != SQLITE_DONE)
        return fail(QStringLiteral("Error converting consumption (reading source DB)\n") + errorText(src.get()));
    // Commits the open transaction that holds the last writes, if any.
    if (!sqlite3_get_autocommit(db) && !succeeded(SqlExec(db, QStringLiteral("COMMIT;"), &error)))
        return fail(QStringLiteral("Error during last commit\n") + error);
    return {};
}

// Adds value to the column of the row keyed (dt, dto, id[, loadId]) for each set id; empty text on
// success.
QString ConsumptionConverter::ApplyValue(sqlite3* db, Targets& targets, int family, int aggregation,
                                         const int32_t* ids, int idCount, int32_t dt, int32_t dto,
                                         const QString& column, int32_t loadId, int64_t value)
{
    // With no set id nothing is written, no transaction begins and the update counter is left
    // alone.
    bool any = false;
    for (int i = 0; i < idCount; ++i)
        any = any || ids[i] != kNone;
    if (!any)
        return {};
    QString error;
    // A transaction opens only when none is open and the counter is at zero.
    if (updates == 0 && sqlite3_get_autocommit(db) &&
        !succeeded(SqlExec(db, QStringLiteral("BEGIN IMMEDIATE;"), &error)))
        return QStringLiteral("Beginning transaction\n") + error;

    sqlite3_stmt* lookup = targets.lookup[family][aggregation].get();
    sqlite3_stmt* insert = targets.insert[family][aggregation].get();
    // The fourth parameter is bound only for statements that have one, i.e. those of the group
    // tables.
    const auto bind = [&](sqlite3_stmt* stmt, int32_t id) {
        return sqlite3_bind_int(stmt, 1, dt) == SQLITE_OK && sqlite3_bind_int(stmt, 2, dto) == SQLITE_OK &&
               sqlite3_bind_int(stmt, 3, id) == SQLITE_OK &&
               (sqlite3_bind_parameter_count(stmt) < 4 || sqlite3_bind_int(stmt, 4, loadId) == SQLITE_OK);
    };
    for (int i = 0; i < idCount; ++i) {
        if (ids[i] == kNone)
            continue;
        // Reset before binding so that the previous step's state never blocks the rebind.
        sqlite3_reset(lookup);
        if (!bind(lookup, ids[i]))
            return QStringLiteral("Binding values to SELECT statement\n") + errorText(db);
        int64_t rowId = 0;
        const int rc = sqlite3_step(lookup);
        if (rc == SQLITE_ROW) {
            rowId = sqlite3_column_int64(lookup, 0);
        } else if (rc == SQLITE_DONE) {
            if (!bind(insert, ids[i]))
                return QStringLiteral("Binding values to INSERT statement\n") + errorText(db);
            if (sqlite3_step(insert) != SQLITE_DONE)
                return QStringLiteral("Stepping INSERT statement\n") + errorText(db);
            if (sqlite3_reset(insert) != SQLITE_OK)
                return QStringLiteral("Resetting INSERT statement\n") + errorText(db);
            // A new row's rowid comes from the connection, right after its insert.
            rowId = sqlite3_last_insert_rowid(db);
        } else {
            return QStringLiteral("Stepping SELECT statement\n") + errorText(db);
        }
        sqlite3_reset(lookup);
        // The column name varies per call, so the statement is built as text; IFNULL makes a new
        // row's NULL cell start from 0.
        const QString update = QStringLiteral("UPDATE %1%2 SET %3 = IFNULL(%3, 0) + %4 WHERE rowId = %5")
                                   .arg(QLatin1StringView(kFamilyWords[family]),
                                        QLatin1StringView(kAggregationWords[aggregation]), column)
                                   .arg(value)
                                   .arg(rowId);
        if (!succeeded(SqlExec(db, update, &error)))
            return QStringLiteral("Updating values\n") + error;
    }

    // Every kCommitEvery writing calls the transaction is committed, and the next call begins a
    // new one.
    if (++updates >= kCommitEvery) {
        if (!sqlite3_get_autocommit(db) && !succeeded(SqlExec(db, QStringLiteral("COMMIT;"), &error)))
            return QStringLiteral("Committing transaction\n") + error;
        updates = 0;
    }
    // Also true right after a commit, when the counter is back at zero.
    if (updates % kMessagesEvery == 0)
        m_waitPage.ProcessMessages();
    return {};
}

} // namespace tolvane
