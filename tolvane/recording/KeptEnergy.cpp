/*
 * Keeps each device's last energy-counter reading in the sensorsLastEnergy table of the yearly
 * consumption databases, and judges whether a kept reading may carry on into a device's first new
 * one. EnergyReadingOf builds a reading from a live device, and TKeptEnergyWriter stores readings
 * one row each through a single prepared statement. LoadKeptEnergies reads last year's and this
 * year's files and keeps the latest reading per device; KeptEnergyRefusal compares it with a fresh
 * reading. Non-finite scales and values are written as NULL and read back as NaN.
 */
#include "tolvane/recording/KeptEnergy.h"

#include "tolvane/field/Sensor.h"
#include "tolvane/field/Variable.h"
#include "tolvane/recording/Consumption.h"

#include <sqlite3.h>

#include <QFileInfo>

#include <cmath>

namespace tolvane {

namespace {

const QString kEnergyCounter = QStringLiteral("Ea+");

QString modelText(const TEnergyReading& r)
{
    // Model 12 with counterModel -1 gives "12"; with counterModel 3 it gives "12/3".
    return r.counterModel < 0 ? QString::number(r.model) : QStringLiteral("%1/%2").arg(r.model).arg(r.counterModel);
}

QString text16(sqlite3_stmt* stmt, int column)
{
    // The text is fetched before its byte count, as SQLite requires for the count to match the
    // UTF-16 form. The count is halved to characters, and NULL gives an empty string.
    const auto* chars = static_cast<const char16_t*>(sqlite3_column_text16(stmt, column));
    return chars ? QString::fromUtf16(chars, sqlite3_column_bytes16(stmt, column) / 2) : QString();
}

double realOrNan(sqlite3_stmt* stmt, int column)
{
    // Pairs with the writer, which binds non-finite values as NULL.
    return sqlite3_column_type(stmt, column) == SQLITE_NULL ? std::numeric_limits<double>::quiet_NaN()
                                                            : sqlite3_column_double(stmt, column);
}

// Adds the rows of one file, a later reading of a device replacing an earlier one.
void loadFile(const QString& path, std::unordered_map<int32_t, TEnergyReading>& readings)
{
    // A missing file adds nothing; the read-only open below would not create it either.
    if (!QFileInfo::exists(path))
        return;
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) == SQLITE_OK) {
        // A writer's commit in progress keeps a reader out for a moment.
        sqlite3_busy_timeout(db, 1500);
        // A file of an older version has no such table: the prepare fails and it gives nothing.
        if (sqlite3_prepare_v2(db,
                               "SELECT id, model, counterModel, counter, scale, value, dt FROM sensorsLastEnergy;",
                               -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                TEnergyReading r;
                r.id = sqlite3_column_int(stmt, 0);
                r.model = sqlite3_column_int(stmt, 1);
                r.counterModel = sqlite3_column_int(stmt, 2);
                r.counter = text16(stmt, 3);
                r.scale = realOrNan(stmt, 4);
                r.value = realOrNan(stmt, 5);
                r.dt = sqlite3_column_int64(stmt, 6);
                const auto [it, inserted] = readings.try_emplace(r.id, r);
                // Ties go to the row read last, so this year's row, loaded after last year's,
                // wins.
                if (!inserted && r.dt >= it->second.dt)
                    it->second = r;
            }
        }
    }
    // Both calls accept null, so this cleanup also covers a failed open or prepare.
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
}

} // namespace

std::optional<TEnergyReading> EnergyReadingOf(const TSensor& device)
{
    // A device with no Ea+ variable has no reading to keep.
    const TVariable* energy = device.GetVariable(kEnergyCounter);
    if (!energy)
        return std::nullopt;
    TEnergyReading r;
    r.id = device.id;
    r.model = device.model;
    r.counterModel = device.counterId;
    // With the register it comes from: a generic meter's user may point it at another one.
    r.counter = QStringLiteral("%1 %2/%3/%4")
                    .arg(kEnergyCounter)
                    .arg(energy->ReadFunction())
                    .arg(energy->RegisterAddress())
                    .arg(energy->Format());
    r.scale = energy->Scale();
    // The value first: its time was stored before it.
    r.value = device.lastEnergy.load();
    r.dt = device.lastEnergyTime.load();
    return r;
}

QString KeptEnergyRefusal(const TEnergyReading& kept, const TEnergyReading& first, int64_t maxGap)
{
    // The checks run in this order and the first failure gives the text; an empty string means the
    // kept reading may be used.
    if (kept.model != first.model || kept.counterModel != first.counterModel)
        return QStringLiteral("kept for model %1, now model %2").arg(modelText(kept), modelText(first));
    // NaN scales never compare equal: a scale that was not known cannot vouch for the counter.
    if (kept.counter != first.counter || !(kept.scale == first.scale))
        return QStringLiteral("kept from %1 at scale %2, now %3 at scale %4")
            .arg(kept.counter)
            .arg(kept.scale)
            .arg(first.counter)
            .arg(first.scale);
    // Written as !(<=) so that a NaN on either side also refuses.
    if (!(kept.value <= first.value))
        return QStringLiteral("counter %1 is below the kept %2").arg(first.value, 0, 'f', -1).arg(kept.value, 0, 'f', -1);
    const int64_t gap = first.dt - kept.dt;
    // Kept at 1000, first at 1900 and maxGap 600 give gap 900 and "900 s from the kept reading,
    // allowed 0 to 600 s". A first reading older than the kept one is refused too.
    if (gap < 0 || gap > maxGap)
        return QStringLiteral("%1 s from the kept reading, allowed 0 to %2 s").arg(gap).arg(maxGap);
    return {};
}

std::unordered_map<int32_t, TEnergyReading> LoadKeptEnergies(const QString& workDir, const QDate& today)
{
    std::unordered_map<int32_t, TEnergyReading> readings;
    // Last year first, so this year's file wins ties; e.g. today 2024-01-03 reads the 2023 and
    // 2024 files.
    for (int year : {today.year() - 1, today.year()})
        loadFile(WorkFilePath(workDir, ConsumptionDbFileName(year)), readings);
    // Rows whose value came back NULL have no counter to carry on from and are dropped.
    std::erase_if(readings, [](const auto& entry) { return std::isnan(entry.second.value); });
    return readings;
}

TKeptEnergyWriter::TKeptEnergyWriter(sqlite3* db)
{
    if (sqlite3_prepare_v2(db,
                           "INSERT OR REPLACE INTO sensorsLastEnergy (id, model, counterModel, counter, scale, value, "
                           "dt, dto) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);",
                           -1, &m_statement, nullptr) != SQLITE_OK) {
        // After a failed prepare, for instance on a file without the table, m_statement stays null
        // and every Write returns false.
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

TKeptEnergyWriter::~TKeptEnergyWriter() { sqlite3_finalize(m_statement); }

bool TKeptEnergyWriter::Write(const TEnergyReading& reading)
{
    if (!m_statement)
        return false;
    // Most rows of one write share the tick's time.
    if (reading.dt != m_offsetTime) {
        m_offsetTime = reading.dt;
        m_offset = UtcOffsetAt(reading.dt);
    }
    const auto bindReal = [this](int n, double v) {
        return std::isfinite(v) ? sqlite3_bind_double(m_statement, n, v) : sqlite3_bind_null(m_statement, n);
    };
    const bool bound = sqlite3_bind_int(m_statement, 1, reading.id) == SQLITE_OK &&
                       sqlite3_bind_int(m_statement, 2, reading.model) == SQLITE_OK &&
                       sqlite3_bind_int(m_statement, 3, reading.counterModel) == SQLITE_OK &&
                       sqlite3_bind_text16(m_statement, 4, reading.counter.utf16(), int(reading.counter.size() * 2),
                                           SQLITE_TRANSIENT) == SQLITE_OK &&
                       bindReal(5, reading.scale) == SQLITE_OK && bindReal(6, reading.value) == SQLITE_OK &&
                       sqlite3_bind_int64(m_statement, 7, reading.dt) == SQLITE_OK &&
                       sqlite3_bind_int(m_statement, 8, m_offset) == SQLITE_OK;
    const bool done = bound && sqlite3_step(m_statement) == SQLITE_DONE;
    // Reset after success or failure so the statement is ready for the next reading; every
    // parameter is bound again on each call.
    sqlite3_reset(m_statement);
    return done;
}

} // namespace tolvane
