/*
 * Builds and upgrades the SQLite schema of the yearly consumption files and the table scripts of
 * the other data files, and keeps energy totals in rows of nine tables, one per family and
 * aggregation. Each row is keyed by the Unix start of its local day, month or year, that instant's
 * UTC offset, an id and, for groups, a load id. A value is added to a row either through prepared
 * statements, cached by a TConsumptionStatements set registered on the current thread for that
 * connection, or through SQL text with the same steps. TConsumption reads a period and the period
 * before it into two series of slots, which can then be summed, maximised, added together or
 * priced with the shared unit costs. Helpers convert between local dates, Unix seconds and a
 * fractional day count.
 */
#include "tolvane/recording/Consumption.h"

#include "tolvane/field/DbRout.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/TimeFmt.h"

#include <sqlite3.h>

#include <QFileInfo>
#include <QStringList>

#include <cmath>
#include <iterator>
#include <limits>

namespace tolvane {

namespace {

// Indexed by family and by aggregation, so both must be 0 to 2; tableName does no range check of
// its own.
constexpr const char16_t* kFamilyWords[] = {u"sensors", u"loads", u"groups"};
constexpr const char16_t* kAggregationWords[] = {u"daily", u"monthly", u"yearly"};
// The schema spells tables "sensorsDaily" while tableName gives "sensorsdaily"; SQLite compares
// table names without case, so both name the same table.
constexpr const char16_t* kSchemaAggregationWords[] = {u"Daily", u"Monthly", u"Yearly"};
// Julian day number of the Unix epoch; subtracting it from a date's Julian day gives whole days
// since the epoch.
constexpr int64_t kUnixEpochJulianDay = 2440588;
constexpr int64_t kDateTimeEpochJulianDay = 2415019;  // 1899-12-30

// Entry 3 stays 0: what any measure type outside 0-2 costs.
double g_unitCosts[4] = {0.0, 0.0, 0.0, 0.0};

// For example, family 1 and aggregation 1 give "loadsmonthly".
QString tableName(int32_t family, int32_t aggregation)
{
    return QString::fromUtf16(kFamilyWords[family]) + QString::fromUtf16(kAggregationWords[aggregation]);
}

bool validFamily(int32_t family) { return family >= cfSensors && family <= cfGroups; }
bool validAggregation(int32_t aggregation) { return aggregation >= caDaily && aggregation <= caYearly; }

// Daily tables get 96 quarter-hour columns h00m00 to h23m45 (slot 5 is h01m15), monthly ones d01
// to d31 and yearly ones m01 to m12, after dt, dto, id and, for groups, loadId; QueryFile's SELECT
// * depends on this column order.
QString buildConsumptionSchema()
{
    QStringList statements{QStringLiteral("BEGIN IMMEDIATE")};
    for (int family = 0; family < 3; ++family) {
        for (int aggregation = 0; aggregation < 3; ++aggregation) {
            const QString table =
                QString::fromUtf16(kFamilyWords[family]) + QString::fromUtf16(kSchemaAggregationWords[aggregation]);
            QString columns = QStringLiteral("dt INTEGER NOT NULL, dto INTEGER NOT NULL, id INTEGER NOT NULL");
            if (family == cfGroups)
                columns += QStringLiteral(", loadId INTEGER NOT NULL");
            if (aggregation == caDaily) {
                for (int slot = 0; slot < 96; ++slot)
                    columns += QString::asprintf(", h%02um%02u REAL", unsigned(slot / 4), unsigned(slot % 4 * 15));
            } else if (aggregation == caMonthly) {
                for (unsigned day = 1; day <= 31; ++day)
                    columns += QString::asprintf(", d%02u REAL", day);
            } else {
                for (unsigned month = 1; month <= 12; ++month)
                    columns += QString::asprintf(", m%02u REAL", month);
            }
            statements << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(table, columns)
                       << QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_id_dt_dto ON %1 (id, dt, dto)").arg(table)
                       << QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_dt ON %1 (dt ASC)").arg(table);
        }
    }
    // join puts a ';' between statements, so the whole script runs as one transaction and ends in
    // "COMMIT;".
    statements << QStringLiteral("COMMIT;");
    return statements.join(u';');
}

// Names are quoted because they hold spaces and signs, as in "avg P+".
QString quotedColumns(const QStringList& names)
{
    QString columns;
    for (const QString& name : names)
        columns += QStringLiteral(", '%1' REAL").arg(name);
    return columns;
}

// The index stem is passed apart from the table name, so the index names can differ from the
// table's (the harmonic table uses "data").
QString monthlyTable(const QString& table, const QStringList& columns, const QString& indexStem)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (dt INTEGER NOT NULL, dto INTEGER DEFAULT(0), "
                          "sensorId INTEGER NOT NULL%2);"
                          "CREATE INDEX IF NOT EXISTS idx_%3_dt ON %1 (dt ASC);"
                          "CREATE INDEX IF NOT EXISTS idx_%3_sensorId ON %1 (sensorId ASC);")
        .arg(table, quotedColumns(columns), indexStem);
}

// SQLITE_DONE also counts, since stepping a statement that returns no row ends with it.
bool succeeded(int rc) { return rc == SQLITE_OK || rc == SQLITE_DONE; }

// A null handle means the connection was never allocated, so there is no message to ask for.
QString connectionError(sqlite3* db)
{
    return db ? QString::fromUtf16(static_cast<const char16_t*>(sqlite3_errmsg16(db)))
              : QStringLiteral("out of memory");
}

// First instant whose local date is not before date, between two instants around it.
int64_t firstInstantOfDay(const QDate& date)
{
    // Instant of UTC midnight of date; the local day starts within two days of it either way,
    // which bounds the search.
    const int64_t wall = (date.toJulianDay() - kUnixEpochJulianDay) * 86400;
    int64_t lo = wall - 2 * 86400, hi = wall + 2 * 86400;
    // Binary search for the least instant whose local date is date or later; it relies on local
    // dates never decreasing as time goes on. When local midnight is skipped by a clock change,
    // the result is the first instant that exists on that day.
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (UnixToLocalTime(mid).date() < date)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Head of a per-thread chain of statement sets linked through m_outer: construction pushes a set
// and destruction restores the set it pushed over, so sets on one thread end in the reverse order
// of their creation.
thread_local TConsumptionStatements* t_statements = nullptr;

// First day of the row of an aggregation that holds day.
QDate rowStart(int32_t aggregation, const QDate& day)
{
    // Monthly rows start on day 1 of the month and yearly rows on day 1 of month 1; a daily row
    // starts on the day itself.
    return aggregation == caDaily     ? day
           : aggregation == caMonthly ? QDate(day.year(), day.month(), 1)
                                      : QDate(day.year(), 1, 1);
}

// Value column of an aggregation's row that receives date.
QString valueColumn(int32_t aggregation, const QDateTime& date)
{
    const QDate day = date.date();
    const QTime time = date.time();
    // Daily columns take hour and minute as they stand, so only minutes 0, 15, 30 and 45 name a
    // column of the schema (01:15 gives h01m15).
    return aggregation == caDaily     ? QString::asprintf("h%02um%02u", unsigned(time.hour()), unsigned(time.minute()))
           : aggregation == caMonthly ? QString::asprintf("d%02u", unsigned(day.day()))
                                      : QString::asprintf("m%02u", unsigned(day.month()));
}

} // namespace

TConsumptionStatements::TConsumptionStatements(sqlite3* db) : m_db(db), m_outer(t_statements)
{
    t_statements = this;
}

TConsumptionStatements::~TConsumptionStatements()
{
    for (const auto& [key, stmt] : m_statements)
        sqlite3_finalize(stmt);
    t_statements = m_outer;
}

// On failure nothing is cached and null is returned; a successfully prepared statement is
// finalized by the destructor.
sqlite3_stmt* TConsumptionStatements::Prepare(int key, const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare16_v2(m_db, sql.utf16(), -1, &stmt, nullptr) != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    m_statements.emplace(key, stmt);
    return stmt;
}

// Searches from the innermost set outwards, so the most recent set for a connection is the one
// used.
TConsumptionStatements* TConsumptionStatements::Find(sqlite3* db)
{
    for (TConsumptionStatements* set = t_statements; set; set = set->m_outer)
        if (set->m_db == db)
            return set;
    return nullptr;
}

// The steps and their order are those of the text statements, with the same integers bound instead of spelled out.
bool TConsumptionStatements::AddDelta(const QDateTime& date, int32_t aggregation, int32_t family, int32_t id,
                                      int32_t loadId, int64_t whole)
{
    const QDate day = date.date();
    // Period caches the key per aggregation, so successive deltas within one day, month or year
    // skip the local-time conversions.
    const PeriodKey& period = Period(aggregation, rowStart(aggregation, day));
    // Numbers the nine tables 0 to 8, e.g. family 2 with aggregation 1 gives 7.
    const int table = family * 3 + aggregation;
    const QString groupKey = family == cfGroups ? QStringLiteral(" AND loadId = ?4") : QString();
    // ?4 is bound only for groups, matching the SQL texts, where ?4 appears only in that case.
    const auto bindKey = [&](sqlite3_stmt* stmt) {
        return sqlite3_bind_int64(stmt, 1, period.dt) == SQLITE_OK && sqlite3_bind_int(stmt, 2, period.dto) == SQLITE_OK &&
               sqlite3_bind_int(stmt, 3, id) == SQLITE_OK &&
               (family != cfGroups || sqlite3_bind_int(stmt, 4, loadId) == SQLITE_OK);
    };
    // Reset at once, so that no statement is still running at the caller's COMMIT or ROLLBACK.
    const auto run = [](sqlite3_stmt* stmt, int64_t* firstColumn) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW && firstColumn)
            *firstColumn = sqlite3_column_int64(stmt, 0);
        sqlite3_reset(stmt);
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    };

    // Cache keys keep statements apart: selects use 0 to 8, inserts 9 to 17, and updates put 18
    // plus the table number above a 16-bit slot.
    sqlite3_stmt* select = Statement(table, [&] {
        return QStringLiteral("SELECT rowid FROM %1 WHERE dt = ?1 AND dto = ?2 AND id = ?3")
                   .arg(tableName(family, aggregation)) + groupKey;
    });
    // Stays -1 when the select finds no row, which leads to the insert below.
    int64_t rowId = -1;
    if (!select || !bindKey(select) || !run(select, &rowId))
        return false;
    if (rowId < 0) {
        sqlite3_stmt* insert = Statement(9 + table, [&] {
            return QStringLiteral("INSERT INTO %1(dt, dto, id%2) VALUES(?1, ?2, ?3%3)")
                .arg(tableName(family, aggregation),
                     family == cfGroups ? QStringLiteral(", loadId") : QString(),
                     family == cfGroups ? QStringLiteral(", ?4") : QString());
        });
        if (!insert || !bindKey(insert) || !run(insert, nullptr))
            return false;
        rowId = sqlite3_last_insert_rowid(m_db);
    }
    // The daily slot is the minute of the day, e.g. 10:45 gives 645, which fits in the 16 bits of
    // the key; the column name is part of the UPDATE text, so each column needs its own statement.
    const int slot = aggregation == caDaily     ? date.time().hour() * 60 + date.time().minute()
                     : aggregation == caMonthly ? day.day()
                                                : day.month();
    sqlite3_stmt* update = Statement((18 + table) << 16 | slot, [&] {
        return QStringLiteral("UPDATE %1 SET %2 = IFNULL(%2, 0) + ?1 WHERE rowId = ?2")
            .arg(tableName(family, aggregation), valueColumn(aggregation, date));
    });
    // IFNULL lets the first addition to an empty column start from 0.
    return update && sqlite3_bind_int64(update, 1, whole) == SQLITE_OK &&
           sqlite3_bind_int64(update, 2, rowId) == SQLITE_OK && run(update, nullptr);
}

// A row's key is its start date converted to Unix seconds and the UTC offset at that instant; it
// is recomputed only when start differs from the cached one.
const TConsumptionStatements::PeriodKey& TConsumptionStatements::Period(int32_t aggregation, const QDate& start)
{
    PeriodKey& period = m_periods[aggregation];
    if (period.start != start) {
        const int64_t dt = LocalDayStart(start);
        period = {start, dt, UtcOffsetAt(dt)};
    }
    return period;
}

// The year is printed as an unsigned short, and in the names below months and weeks are padded to
// two digits (month 3 gives "03").
QString ConsumptionDbFileName(int year) { return QString::asprintf("conssumm_%hu.db", static_cast<unsigned short>(year)); }

QString DevDataDbFileName(int year, int month)
{
    return QString::asprintf("devdata_%hu-%02hu.db", static_cast<unsigned short>(year), static_cast<unsigned short>(month));
}

QString EqDataDbFileName(int year, int month)
{
    return QString::asprintf("eqdata_%hu-%02hu.db", static_cast<unsigned short>(year), static_cast<unsigned short>(month));
}

QString EqCheckDbFileName(int isoYear, int week)
{
    return QString::asprintf("eqcheck_%hu-%02hu.db", static_cast<unsigned short>(isoYear), static_cast<unsigned short>(week));
}

const QString& ConsumptionSchemaScript()
{
    static const QString script = buildConsumptionSchema();
    return script;
}

// Reads user_version and runs each missing step in its own transaction together with the version
// bump. It stops at the first failing call and returns its code; a file already at
// kConsumptionDbVersion runs no step.
int UpgradeConsumptionDb(sqlite3* db)
{
    // Step n brings version n - 1 to version n.
    static const QString steps[] = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS sensorsLastEnergy (id INTEGER PRIMARY KEY NOT NULL, "
                       "model INTEGER NOT NULL, counterModel INTEGER NOT NULL, counter TEXT NOT NULL, scale REAL, "
                       "value REAL, dt INTEGER NOT NULL, dto INTEGER NOT NULL);"),
    };
    // Keeps exactly one step per version, so steps[version] is always in range in the loop.
    static_assert(std::size(steps) == kConsumptionDbVersion);
    int32_t version = 0;
    int rc = SqlGetUserVersion(db, version);
    for (; succeeded(rc) && version < kConsumptionDbVersion; ++version) {
        rc = SqlExec(db, QStringLiteral("BEGIN IMMEDIATE;") + steps[version]);
        if (succeeded(rc))
            rc = SqlSetUserVersion(db, version + 1);
        if (succeeded(rc))
            rc = SqlExec(db, QStringLiteral("COMMIT;"));
        // sqlite3_get_autocommit is 0 only while a transaction is open, so ROLLBACK is sent only
        // when BEGIN succeeded and a later step failed.
        if (!succeeded(rc) && !sqlite3_get_autocommit(db))
            SqlExec(db, QStringLiteral("ROLLBACK;"));
    }
    return rc;
}

const QString& StatTableScript()
{
    static const QString script = monthlyTable(
        QStringLiteral("stat"),
        {QStringLiteral("avg U12"),  QStringLiteral("avg U23"),   QStringLiteral("avg U31"),  QStringLiteral("avg V1"),    QStringLiteral("avg V2"),    QStringLiteral("avg V3"),
         QStringLiteral("avg f"),    QStringLiteral("avg I1"),    QStringLiteral("avg I2"),   QStringLiteral("avg I3"),    QStringLiteral("avg IN"),    QStringLiteral("avg P+"),
         QStringLiteral("avg P-"),   QStringLiteral("avg Q+"),    QStringLiteral("avg Q-"),   QStringLiteral("avg S"),     QStringLiteral("max U12"),   QStringLiteral("max U23"),
         QStringLiteral("max U31"),  QStringLiteral("max V1"),    QStringLiteral("max V2"),   QStringLiteral("max V3"),    QStringLiteral("max F"),     QStringLiteral("max I1"),
         QStringLiteral("max I2"),   QStringLiteral("max I3"),    QStringLiteral("max IN"),   QStringLiteral("max P+"),    QStringLiteral("max P-"),    QStringLiteral("max Q+"),
         QStringLiteral("max Q-"),   QStringLiteral("max S"),     QStringLiteral("THDmin I"), QStringLiteral("THDmin IN"), QStringLiteral("THDmin U"),  QStringLiteral("THDmax I"),
         QStringLiteral("THDmax IN"), QStringLiteral("THDmax U")},
        QStringLiteral("stat"));
    return script;
}

const QString& ThdTableScript()
{
    static const QString script =
        monthlyTable(QStringLiteral("thd"),
                     {QStringLiteral("THD U12"), QStringLiteral("THD U23"), QStringLiteral("THD U31"), QStringLiteral("THD V1"), QStringLiteral("THD V2"), QStringLiteral("THD V3"),
                      QStringLiteral("THD I1"), QStringLiteral("THD I2"), QStringLiteral("THD I3"), QStringLiteral("THD IN")},
                     QStringLiteral("thd"));
    return script;
}

const QString& HarmonicTableScript()
{
    // Odd orders 3 to 25 give 12 orders; with 4 + 3 + 3 quantities that is 120 columns, ordered by
    // order within each group ("H I1 r3", "H I2 r3", ...).
    static const QString script = [] {
        QStringList columns;
        const auto addGroup = [&columns](std::initializer_list<const char*> quantities) {
            for (int order = 3; order <= 25; order += 2)
                for (const char* q : quantities)
                    columns << QStringLiteral("H %1 r%2").arg(QLatin1String(q)).arg(order);
        };
        addGroup({"I1", "I2", "I3", "IN"});
        addGroup({"U12", "U23", "U31"});
        addGroup({"V1", "V2", "V3"});
        return monthlyTable(QStringLiteral("harmonic"), columns, QStringLiteral("data"));
    }();
    return script;
}

const QString& EqCheckTableScript()
{
    static const QString script = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS main.data (dt INTEGER NOT NULL, dto INTEGER DEFAULT(0), sensorId INTEGER NOT "
        "NULL, result INTEGER NOT NULL );CREATE INDEX IF NOT EXISTS main.idx_data_sensorId ON data (sensorId ASC);");
    return script;
}

const QString& RemoteUpdateTableScript()
{
    // The table lives in the schema named info, so the script runs only on a connection where a
    // database is attached under that name.
    static const QString script = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS info.remoteUpdate (sensorId INTEGER NOT NULL, lastDailyDt INTEGER DEFAULT(0), "
        "lastDailyDto INTEGER DEFAULT(0), lastMonthlyDt INTEGER DEFAULT(0), lastMonthlyDto INTEGER DEFAULT(0), "
        "lastYearlyDt INTEGER DEFAULT(0), lastYearlyDto INTEGER DEFAULT(0), PRIMARY KEY (sensorId));");
    return script;
}

QString WorkFilePath(const QString& workDir, const QString& fileName)
{
    // An empty workDir yields the bare file name, and no second slash is added when one is already
    // there.
    if (workDir.isEmpty() || workDir.endsWith(u'/'))
        return workDir + fileName;
    return workDir + u'/' + fileName;
}

int64_t LocalDayStart(const QDate& date)
{
    try {
        // When local midnight does not exist, LocalToUnixTime throws and the search finds the
        // day's first instant instead.
        return LocalToUnixTime(QDateTime(date, QTime(0, 0)));
    } catch (const InvalidLocalTimeError&) {
        return firstInstantOfDay(date);
    }
}

int32_t UtcOffsetAt(int64_t unixTime) { return UnixToLocalTime(unixTime).offsetFromUtc(); }

double LocalDateTimeToDouble(const QDateTime& local)
{
    // Days since the epoch plus the fraction of the day passed, e.g. noon on the day after the
    // epoch gives 1.5.
    return double(local.date().toJulianDay() - kDateTimeEpochJulianDay) +
           local.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime LocalDateTimeFromDouble(double value)
{
    // Non-finite values and values beyond ten million days give an invalid QDateTime.
    if (!std::isfinite(value) || std::fabs(value) > 1e7)
        return {};
    const qint64 totalMs = std::llround(value * 86400000.0);
    // The remainder is moved up into 0 to one day, so -0.25 gives -21600000 ms, which becomes day
    // -1 at 18:00 rather than day 0 at -6 hours.
    qint64 days = totalMs / 86400000, ms = totalMs % 86400000;
    if (ms < 0) {
        ms += 86400000;
        --days;
    }
    return QDateTime(QDate::fromJulianDay(days + kDateTimeEpochJulianDay), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TConsumption::TConsumption(int32_t periodKind, int32_t measureType) : periodKind(periodKind), measureType(measureType)
{
    Clear();
}

int TConsumption::SlotCount(int32_t periodKind)
{
    // Slot counts of kinds 0 to 3: 24 hours, 31 days, 12 months, 96 quarter hours; any other kind
    // has none.
    static constexpr int counts[] = {24, 31, 12, 96};
    return periodKind >= 0 && periodKind <= 3 ? counts[periodKind] : 0;
}

void TConsumption::Clear()
{
    // NaN marks a slot with no data; the sums and maxima below skip it.
    for (auto& series : values)
        series.fill(std::numeric_limits<double>::quiet_NaN());
}

double TConsumption::GetValue(int series, int slot) const
{
    // Series 0 holds the current period and series 1 the previous one; out-of-range arguments read
    // as NaN and are ignored when writing.
    if (series < 0 || series > 1 || slot < 0 || slot >= kMaxSlots)
        return std::numeric_limits<double>::quiet_NaN();
    return values[series][slot];
}

void TConsumption::SetValue(int series, int slot, double value)
{
    if (series >= 0 && series <= 1 && slot >= 0 && slot < kMaxSlots)
        values[series][slot] = value;
}

double TConsumption::GetSum(int series) const
{
    // Only the kind's slots are summed, so a series with no data sums to 0.
    double sum = 0.0;
    for (int slot = 0; slot < SlotCount(periodKind); ++slot)
        if (!std::isnan(GetValue(series, slot)))
            sum += values[series][slot];
    return sum;
}

double TConsumption::GetMax(int series) const
{
    // Starts at 0, so a series of only negative values or of no data gives 0; comparisons with NaN
    // are false, so empty slots are skipped.
    double max = 0.0;
    for (int slot = 0; slot < SlotCount(periodKind); ++slot)
        if (GetValue(series, slot) > max)
            max = values[series][slot];
    return max;
}

void TConsumption::Add(const TConsumption& other)
{
    // Slots below the smaller count are summed with NaN counted as 0 and the rest become NaN, e.g.
    // adding a 12-slot yearly series to a 31-slot monthly one keeps 12 sums.
    const int count = std::min(SlotCount(periodKind), SlotCount(other.periodKind));
    for (int series = 0; series < 2; ++series) {
        for (int slot = 0; slot < kMaxSlots; ++slot) {
            if (slot < count) {
                const double a = values[series][slot], b = other.values[series][slot];
                values[series][slot] = (std::isnan(a) ? 0.0 : a) + (std::isnan(b) ? 0.0 : b);
            } else {
                values[series][slot] = std::numeric_limits<double>::quiet_NaN();
            }
        }
    }
    measureType = other.measureType;
}

void TConsumption::ConvertToCost()
{
    // -2 marks values already priced, so a second call leaves them as they are.
    if (measureType == -2)
        return;
    const double cost = g_unitCosts[measureType >= 0 && measureType <= 3 ? measureType : 3];
    for (auto& series : values)
        for (int slot = 0; slot < SlotCount(periodKind); ++slot)
            if (!std::isnan(series[slot]))
                series[slot] *= cost;
    measureType = -2;
}

QDate TConsumption::PeriodStart(const QDate& date, int32_t periodKind)
{
    switch (periodKind) {
    case 1:
        return QDate(date.year(), date.month(), 1);
    case 2:
        return QDate(date.year(), 1, 1);
    default:
        return date;
    }
}

QDate TConsumption::PreviousPeriodStart(const QDate& date, int32_t periodKind)
{
    // For example, kind 1 on day 17 of month 1 gives day 1 of month 12 of the year before.
    const QDate start = PeriodStart(date, periodKind);
    switch (periodKind) {
    case 1:
        return start.addMonths(-1);
    case 2:
        return start.addYears(-1);
    default:
        return start.addDays(-1);
    }
}

bool TConsumption::Load(const QDateTime& date, int32_t family, int32_t id, int32_t loadId, QString* errorText)
{
    Clear();
    // Results from both files are added together, since QueryFile adds into the slots; a missing
    // file is skipped without error.
    const QString workDir = global::App().Config.workDir;
    const QDate day = date.date();
    QString error;
    const QString path = WorkFilePath(workDir, ConsumptionDbFileName(day.year()));
    if (QFileInfo::exists(path))
        QueryFile(path, day, family, id, loadId, &error);
    // The previous period is also looked for in the file of the year before for kinds 0 and 3 on
    // the first day of a month, for kind 1 in month 1, and always for kind 2.
    const bool previousYear = (periodKind == 0 || periodKind == 3) ? day.day() == 1
                              : periodKind == 1                    ? day.month() == 1
                                                                   : periodKind == 2;
    if (error.isNull() && previousYear) {
        const QString previous = WorkFilePath(workDir, ConsumptionDbFileName(day.year() - 1));
        if (QFileInfo::exists(previous))
            QueryFile(previous, day, family, id, loadId, &error);
    }
    if (!error.isNull() && errorText)
        *errorText = error;
    return error.isNull();
}

bool TConsumption::QueryFile(const QString& path, const QDate& date, int32_t family, int32_t id, int32_t loadId,
                             QString* errorText)
{
    // Rejects families outside the range and kinds without slots before any file is opened.
    if (!validFamily(family) || SlotCount(periodKind) == 0) {
        *errorText = QStringLiteral("invalid consumption series");
        return false;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* stmt = nullptr;
    if (rc == SQLITE_OK) {
        const int32_t aggregation = periodKind == 0 || periodKind == 3 ? caDaily : periodKind == 1 ? caMonthly : caYearly;
        // dt from the previous period's start through the current period's start returns the rows
        // of both periods in one query.
        QString sql = QStringLiteral("SELECT * FROM %1 WHERE (dt BETWEEN ?1 AND ?2) AND id = ?3")
                          .arg(tableName(family, aggregation));
        if (family == cfGroups)
            sql += QStringLiteral(" AND loadId = ?4");
        const int64_t previousStart = LocalDayStart(PreviousPeriodStart(date, periodKind));
        rc = sqlite3_prepare16_v2(db, sql.utf16(), -1, &stmt, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(stmt, 1, previousStart);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(stmt, 2, LocalDayStart(PeriodStart(date, periodKind)));
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int(stmt, 3, id);
        if (rc == SQLITE_OK && family == cfGroups)
            rc = sqlite3_bind_int(stmt, 4, loadId);
        // Value columns begin after dt, dto, id and, for groups, loadId.
        const int first = family == cfGroups ? 4 : 3;
        const int slots = SlotCount(periodKind);
        while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            // A row whose dt equals the previous period's start goes to series 1; every other row
            // goes to series 0.
            auto& series = values[sqlite3_column_int64(stmt, 0) == previousStart ? 1 : 0];
            // Reset so the loop steps again; it ends on SQLITE_DONE, which succeeded accepts.
            rc = SQLITE_OK;
            for (int c = 0; c + first < sqlite3_column_count(stmt); ++c) {
                // Kind 0 reads the 96 quarter columns of a daily row and folds four into each
                // hour, so column 5 adds to hour 1; kind 3 keeps one slot per column.
                const int slot = periodKind == 0 ? c / 4 : c;
                if (slot >= slots)
                    break;
                series[slot] = (std::isnan(series[slot]) ? 0.0 : series[slot]) + sqlite3_column_double(stmt, c + first);
            }
        }
    }
    const bool ok = succeeded(rc);
    if (!ok)
        *errorText = connectionError(db);
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return ok;
}

QString TConsumption::PeriodText(const QDateTime& date, bool previous, uint16_t languageId) const
{
    const QDate start = previous ? PreviousPeriodStart(date.date(), periodKind) : PeriodStart(date.date(), periodKind);
    // Kind 3 is worded like a day, as kind 0.
    const int kind = periodKind == 1 ? 1 : periodKind == 2 ? 2 : 0;
    return FormatPeriodDate(start, kind, languageId);
}

bool TConsumption::AddDelta(sqlite3* db, const QDateTime& quarter, int32_t family, int32_t id, int32_t loadId,
                            double increment)
{
    // Updates the daily, monthly and yearly tables in turn and stops at the first failure; tables
    // already updated keep their change unless the caller rolls it back.
    for (int32_t aggregation = caDaily; aggregation <= caYearly; ++aggregation)
        if (!AddDeltaToTable(db, quarter, aggregation, family, id, loadId, increment))
            return false;
    return true;
}

bool TConsumption::AddDeltaToTable(sqlite3* db, const QDateTime& date, int32_t aggregation, int32_t family,
                                   int32_t id, int32_t loadId, double increment)
{
    // Only whole units are stored, truncated toward zero: 12.9 adds 12 and -3.7 adds -3.
    const double whole = std::trunc(increment);
    if (!std::isfinite(whole) || std::fabs(whole) >= kMaxSeriesEnergy || !validFamily(family) || !validAggregation(aggregation) ||
        !date.isValid())
        return false;
    // Uses the cached statements when a set for this connection is registered on this thread;
    // otherwise the same steps run as SQL text.
    if (TConsumptionStatements* statements = TConsumptionStatements::Find(db))
        return statements->AddDelta(date, aggregation, family, id, loadId, static_cast<int64_t>(whole));

    const int64_t dt = LocalDayStart(rowStart(aggregation, date.date()));
    const int32_t dto = UtcOffsetAt(dt);
    const QString table = tableName(family, aggregation);
    // dto is part of the key, so a row matches only when the UTC offset at its start is the same.
    QString key = QStringLiteral("dt = %1 AND dto = %2 AND id = %3").arg(dt).arg(dto).arg(id);
    if (family == cfGroups)
        key += QStringLiteral(" AND loadId = %1").arg(loadId);

    // A rowId still below 0 after the query is taken as no row for this key, which leads to the
    // insert.
    int64_t rowId = -1;
    if (!succeeded(SqlQueryInt64(db, QStringLiteral("SELECT rowid FROM %1 WHERE %2").arg(table, key), rowId)))
        return false;
    if (rowId < 0) {
        const QString insert =
            family == cfGroups
                ? QStringLiteral("INSERT INTO %1(dt, dto, id, loadId) VALUES(%2, %3, %4, %5)")
                      .arg(table).arg(dt).arg(dto).arg(id).arg(loadId)
                : QStringLiteral("INSERT INTO %1(dt, dto, id) VALUES(%2, %3, %4)").arg(table).arg(dt).arg(dto).arg(id);
        if (!succeeded(SqlExec(db, insert)))
            return false;
        rowId = sqlite3_last_insert_rowid(db);
    }
    return succeeded(SqlExec(db, QStringLiteral("UPDATE %1 SET %2 = IFNULL(%2, 0) + %3 WHERE rowId = %4")
                                     .arg(table, valueColumn(aggregation, date))
                                     .arg(static_cast<qint64>(whole))
                                     .arg(rowId)));
}

// Entries 0 to 2 are the costs of measure types 0 to 2 and are shared by every TConsumption in the
// process.
void TConsumption::SetUnitCosts(double kWhCost, double gasCost, double waterCost)
{
    g_unitCosts[0] = kWhCost;
    g_unitCosts[1] = gasCost;
    g_unitCosts[2] = waterCost;
}

} // namespace tolvane
