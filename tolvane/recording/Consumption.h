#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

// The recording databases of the work folder: their file names, schema scripts and the time keys of their rows.
// Everything here is callable from any thread; connections are used by the thread that opened them.

namespace tolvane {

// Families and aggregations of the yearly consumption database (the table is family word + aggregation word).
enum TConsumptionFamily : int32_t { cfSensors = 0, cfLoads = 1, cfGroups = 2 };
enum TConsumptionAggregation : int32_t { caDaily = 0, caMonthly = 1, caYearly = 2 };

// A series cell holds whole energies below this in magnitude; a value beyond is no value.
inline constexpr double kMaxSeriesEnergy = 9.2e18;

// Schema version of the monthly device-data and energy-quality databases.
inline constexpr int32_t kRecordingDbVersion = 106;

QString ConsumptionDbFileName(int year);          // "conssumm_%hu.db"
QString DevDataDbFileName(int year, int month);   // "devdata_%hu-%02hu.db"
QString EqDataDbFileName(int year, int month);    // "eqdata_%hu-%02hu.db"
QString EqCheckDbFileName(int isoYear, int week); // "eqcheck_%hu-%02hu.db"
inline constexpr const char16_t* kRemoteUpdateDbFileName = u"consinfo.db";

// The yearly database's schema in one transaction, shared by every writer that opens a year's file.
const QString& ConsumptionSchemaScript();

// Schema version of the yearly database beyond its nine tables: 0 none (as every writer creates it),
// 1 the devices' kept energy readings (table sensorsLastEnergy).
inline constexpr int32_t kConsumptionDbVersion = 1;
// Brings a yearly database that holds the nine tables up to kConsumptionDbVersion, one transaction per version
// step, so that a file of any older version opens; a newer file is left as it is. The SQLite result.
int UpgradeConsumptionDb(sqlite3* db);
// Tables of the monthly and weekly databases, each with its indexes.
const QString& StatTableScript();
const QString& ThdTableScript();
const QString& HarmonicTableScript();
const QString& EqCheckTableScript();
// For "consinfo.db" attached to the system database as "info".
const QString& RemoteUpdateTableScript();

// The file's path in the work folder.
QString WorkFilePath(const QString& workDir, const QString& fileName);

// UNIX time of the local start of a day: its midnight, or the first instant of the day that exists when the
// clocks jump over midnight.
int64_t LocalDayStart(const QDate& date);
// The local time's offset from UTC in whole seconds at an instant.
int32_t UtcOffsetAt(int64_t unixTime);
// A local date-time as a day count since 1899-12-30 with the time as the fraction, and back.
double LocalDateTimeToDouble(const QDateTime& local);
QDateTime LocalDateTimeFromDouble(double value);

// Prepared statements of the delta writers on one connection, used by TConsumption::AddDeltaToTable on this
// thread while the object lives, so that a quarter hour's thousands of increments reuse a few statements and
// period keys. Create it after opening the connection and destroy it before closing it; scopes may nest.
class TConsumptionStatements {
public:
    explicit TConsumptionStatements(sqlite3* db);
    ~TConsumptionStatements();
    TConsumptionStatements(const TConsumptionStatements&) = delete;
    TConsumptionStatements& operator=(const TConsumptionStatements&) = delete;

private:
    friend class TConsumption;
    struct PeriodKey {
        QDate start;
        int64_t dt = 0;
        int32_t dto = 0;
    };

    // The statement of the key, prepared from build() on first use; none when the prepare failed.
    template <typename Build>
    sqlite3_stmt* Statement(int key, const Build& build)
    {
        const auto it = m_statements.find(key);
        return it != m_statements.end() ? it->second : Prepare(key, build());
    }
    sqlite3_stmt* Prepare(int key, const QString& sql);
    // The connection's innermost live set on this thread, or none.
    static TConsumptionStatements* Find(sqlite3* db);
    // TConsumption::AddDeltaToTable on the prepared statements, for an increment already checked and truncated.
    bool AddDelta(const QDateTime& date, int32_t aggregation, int32_t family, int32_t id, int32_t loadId,
                  int64_t whole);
    const PeriodKey& Period(int32_t aggregation, const QDate& start);

    sqlite3* m_db;
    TConsumptionStatements* m_outer;
    std::unordered_map<int, sqlite3_stmt*> m_statements;
    std::array<PeriodKey, 3> m_periods;
};

// The consumption of one item over one period (series 0) and its previous period (series 1). NaN = no data.
class TConsumption {
public:
    static constexpr int kMaxSlots = 96;

    TConsumption() : TConsumption(0, -1) {}
    TConsumption(int32_t periodKind, int32_t measureType);

    // Slots of a period kind: 24 (a day by hours), 31 (a month by days), 12 (a year by months), 96 (a day by
    // quarter hours); 0 for other kinds.
    static int SlotCount(int32_t periodKind);

    void Assign(const TConsumption& other) { *this = other; }
    void Clear();
    double GetValue(int series, int slot) const;
    void SetValue(int series, int slot, double value);
    // Over the kind's slots, NaN skipped; both are 0 without values and GetMax is never below 0.
    double GetSum(int series) const;
    double GetMax(int series) const;
    // Slot-wise sum inside both kinds' counts (NaN counts 0), NaN beyond; takes the other's measure type.
    void Add(const TConsumption& other);
    // Multiplies by the unit cost of the measure type once; the measure type becomes -2.
    void ConvertToCost();

    // Fills both series of the item from the yearly databases of the work folder (a missing file is no error).
    // False with the SQLite error text in *errorText when a query failed.
    bool Load(const QDateTime& date, int32_t family, int32_t id, int32_t loadId, QString* errorText);
    // Title of the period of date, or of the previous period.
    QString PeriodText(const QDateTime& date, bool previous, uint16_t languageId) const;

    // Adds an increment to the item's daily, monthly and yearly rows of the quarter that starts at quarter, inside
    // the caller's transaction. False at the first failure.
    static bool AddDelta(sqlite3* db, const QDateTime& quarter, int32_t family, int32_t id, int32_t loadId,
                         double increment);
    // Adds an increment, truncated toward zero, to one aggregation's row of date, inserting the row when
    // missing. False on a database failure or when the increment is not a finite 64-bit integer.
    static bool AddDeltaToTable(sqlite3* db, const QDateTime& date, int32_t aggregation, int32_t family, int32_t id,
                                int32_t loadId, double increment);
    // Unit costs of a kWh of electricity, a m³ of gas and a m³ of water. Main thread.
    static void SetUnitCosts(double kWhCost, double gasCost, double waterCost);

    // First day of the period of the kind that holds date, and of the period before it.
    static QDate PeriodStart(const QDate& date, int32_t periodKind);
    static QDate PreviousPeriodStart(const QDate& date, int32_t periodKind);

    int32_t periodKind;
    std::array<std::array<double, kMaxSlots>, 2> values;
    int32_t measureType;  // 0 electricity, 1 gas, 2 water, -1 none, -2 costs

private:
    bool QueryFile(const QString& path, const QDate& date, int32_t family, int32_t id, int32_t loadId,
                   QString* errorText);
};

} // namespace tolvane
