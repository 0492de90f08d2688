// The database work a device does for the recorder, the history download and the consumption views.

#include "tolvane/field/Sensor.h"

#include "platform/Clock.h"
#include "shared/UiText.h"
#include "tolvane/field/DbRout.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/recording/Consumption.h"

#include <sqlite3.h>

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane {

namespace {

// Individual voltage harmonic limits of EN 50160 in percent, odd orders 3 to 25.
constexpr double kHarmonicLimits[12] = {5.0, 6.0, 5.0, 1.5, 3.5, 3.0, 0.5, 2.0, 1.5, 0.5, 1.5, 1.5};
// The limit, in percent, for the average THD over one sample period.
constexpr double kThdLimit = 8.0;
// NaN marks "no reading yet", both in lastEnergy and in quarterEnergy.
constexpr double kNoEnergy = std::numeric_limits<double>::quiet_NaN();
// Indexed by aggregation 0 to 2, in the same order as lastRemoteUpdate.
constexpr const char* kRemoteAggregationNames[] = {"Daily", "Monthly", "Yearly"};

// One row of the list's variables after dt, dto and the device id; nothing is run when a bind fails.
void insertListRow(sqlite3* db, const TSensor& device, const QString& sql, const std::vector<size_t>& list,
                   int64_t dt, int32_t dto)
{
    // An empty list would leave no value columns, so no row is written.
    if (list.empty() || !db)
        return;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare16_v2(db, sql.utf16(), -1, &stmt, nullptr) != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        return;
    }
    // Parameters 1 to 3 are fixed, and the list's variables follow from ?4 in list order. A
    // statList of three variables therefore fills ?4 to ?6, and the column and parameter strings
    // must match the list in count and order.
    bool bound = sqlite3_bind_int64(stmt, 1, dt) == SQLITE_OK && sqlite3_bind_int(stmt, 2, dto) == SQLITE_OK &&
                 sqlite3_bind_int(stmt, 3, device.id) == SQLITE_OK;
    int n = 4;
    for (size_t index : list) {
        if (!bound)
            break;
        const TVariable* v = device.variables[index];
        // A variable that is unsupported or not valid is written as NULL, so the row still goes
        // in.
        bound = device.IsVariableSupported(v) && v->valid.load(std::memory_order_acquire)
                    ? sqlite3_bind_double(stmt, n, v->GetFloat()) == SQLITE_OK
                    : sqlite3_bind_null(stmt, n) == SQLITE_OK;
        ++n;
    }
    // The step result is not checked; a failed insert passes without notice.
    if (bound)
        sqlite3_step(stmt);
    sqlite3_finalize(stmt);
}

QString modelName(const TSensor& device)
{
    const TSensorModel* m = device.Model();
    return m ? m->modelName : QString();
}

QString rackName(const TGateway* gateway)
{
    if (!gateway)
        return {};
    const TRack* rack = global::App().Racks.FindById(gateway->rackId.load());
    return rack ? rack->name : QString();
}

} // namespace

void TSensor::InsertStat(int64_t dt, int32_t dto, sqlite3* db)
{
    // statColumns and statParams follow directly after sensorId and ?3, so they have to bring
    // their own leading separators.
    insertListRow(db, *this,
                  QStringLiteral("INSERT INTO stat (dt, dto, sensorId") + statColumns +
                      QStringLiteral(") VALUES (?1, ?2, ?3") + statParams + QStringLiteral(");"),
                  statList, dt, dto);
}

void TSensor::InsertThd(int64_t dt, int32_t dto, sqlite3* db)
{
    insertListRow(db, *this,
                  QStringLiteral("INSERT INTO thd (dt, dto, sensorId") + thdColumns +
                      QStringLiteral(") VALUES (?1, ?2, ?3") + thdParams + QStringLiteral(");"),
                  thdList, dt, dto);
}

void TSensor::InsertHarmonics(int64_t dt, int32_t dto, sqlite3* db)
{
    insertListRow(db, *this,
                  QStringLiteral("INSERT INTO harmonic (dt, dto, sensorId") + harmonicColumns +
                      QStringLiteral(") VALUES (?1, ?2, ?3") + harmonicParams + QStringLiteral(");"),
                  harmonicList, dt, dto);
}

void TSensor::InsertEqCheckSample(int64_t dt, int32_t dto, sqlite3* db)
{
    // The accumulators are cleared even when no row ends up written.
    const TEqCheckSample sample = TakeEqCheckSample();
    int result = -1;
    // THD is judged only with at least 10 samples. The result is -1 for unknown, bit 0 for THD
    // over the limit and bit 1 for any harmonic over its limit.
    if (sample.thdCount >= 10)
        result = sample.thdSum / sample.thdCount > kThdLimit ? 1 : 0;
    for (int k = 0; k < 12; ++k) {
        if (sample.harmonicCounts[k] < 10)
            continue;
        // A harmonic with enough samples makes the result known even when THD had too few. For
        // example, with thdCount 5 and a third harmonic of 12 samples summing 72, the average is
        // 6, above 5, so the result is 2.
        result = std::max(result, 0);
        if (sample.harmonicSums[k] / sample.harmonicCounts[k] > kHarmonicLimits[k])
            result |= 2;
    }
    // A result of -1 means no check had 10 samples, so the period leaves no row.
    if (result < 0 || !db)
        return;
    sqlite3_stmt* stmt = nullptr;
    const QString sql = QStringLiteral("INSERT INTO data  (dt, dto, sensorId, result)VALUES (?1, ?2, ?3, ?4);");
    if (sqlite3_prepare16_v2(db, sql.utf16(), -1, &stmt, nullptr) == SQLITE_OK && stmt &&
        sqlite3_bind_int64(stmt, 1, dt) == SQLITE_OK && sqlite3_bind_int(stmt, 2, dto) == SQLITE_OK &&
        sqlite3_bind_int(stmt, 3, id) == SQLITE_OK && sqlite3_bind_int(stmt, 4, result) == SQLITE_OK)
        sqlite3_step(stmt);
    sqlite3_finalize(stmt);
}

void TSensor::LoadEqCheckResult(sqlite3* db)
{
    int32_t result = -1;
    sqlite3_stmt* stmt = nullptr;
    // The average of a 0-or-1 expression is the fraction of failing rows. For example, 60 THD
    // failures in 1008 rows gives 0.0595, which is above 0.05 and sets bit 0.
    const QString sql =
        QStringLiteral("SELECT AVG((result & 1) != 0), AVG((result & 2) != 0) FROM data WHERE sensorId = ?1;");
    if (db && sqlite3_prepare16_v2(db, sql.utf16(), -1, &stmt, nullptr) == SQLITE_OK && stmt &&
        sqlite3_bind_int(stmt, 1, id) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW &&
        sqlite3_column_type(stmt, 0) != SQLITE_NULL && sqlite3_column_type(stmt, 1) != SQLITE_NULL) {
        // A check fails for the week when more than 5 % of its ten-minute samples failed it.
        result = (sqlite3_column_double(stmt, 0) > 0.05 ? 1 : 0) + (sqlite3_column_double(stmt, 1) > 0.05 ? 2 : 0);
    }
    sqlite3_finalize(stmt);
    // The result is stored even when the query fails, so a failure resets an earlier result to -1.
    eqResult = result;
}

QString TSensor::EqCheckCsvLine(QChar listSeparator) const
{
    static const char16_t* const keys[][2] = {{u"EqCheckOk", u"OK"},
                                              {u"EqCheckKoThd", u"KO (THD)"},
                                              {u"EqCheckKoHarm", u"KO (H)"},
                                              {u"EqCheckKoThdAndHarm", u"KO (THD+H)"}};
    const int32_t result = eqResult.load();
    QString text;
    // The result is used as an index: 1 means THD failed, 2 harmonics failed and 3 both. An
    // unknown result leaves the text empty.
    if (result >= 0 && result <= 3)
        text = UiText(QStringLiteral("Details"), QString::fromUtf16(keys[result][0]), QString::fromUtf16(keys[result][1]));
    return CsvQuote(QString::number(id) + u'_' + modelName(*this), listSeparator) + listSeparator + text;
}

double TSensor::LastRemoteUpdate() const
{
    return *std::max_element(lastRemoteUpdate.begin(), lastRemoteUpdate.end());
}

bool TSensor::SaveRemoteUpdate(sqlite3* db, double periodTime, int32_t aggregation)
{
    if (aggregation < 0 || aggregation > 2)
        return false;
    // periodTime is a local date-time held as a double, the same kind of value that is kept in
    // lastRemoteUpdate.
    const QDateTime local = LocalDateTimeFromDouble(periodTime);
    if (!local.isValid())
        return false;
    int64_t dt = 0;
    // A local time that LocalToUnixTime rejects saves nothing and returns false.
    try {
        dt = LocalToUnixTime(local);
    } catch (const InvalidLocalTimeError&) {
        return false;
    }
    const int32_t dto = UtcOffsetAt(dt);
    const QString name = QLatin1String(kRemoteAggregationNames[aggregation]);
    // INSERT OR IGNORE creates the device's row the first time, and the UPDATE then sets the
    // columns either way. Aggregation 1 writes lastMonthlyDt and lastMonthlyDto.
    const QString script =
        QStringLiteral("INSERT OR IGNORE INTO remoteUpdate(sensorId, last%1Dt, last%1Dto) VALUES(%2, %3, %4);"
                       "UPDATE remoteUpdate SET last%1Dt = %3, last%1Dto = %4 WHERE sensorId = %2")
            .arg(name)
            .arg(id)
            .arg(dt)
            .arg(dto);
    const int rc = SqlExec(db, script);
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        return false;
    // The time is kept in memory only after the database accepted it.
    lastRemoteUpdate[aggregation] = periodTime;
    return true;
}

bool TSensor::AddRemoteEnergy(sqlite3* db, double periodTime, int32_t aggregation, double energy)
{
    if (aggregation < 0 || aggregation > 2)
        return false;
    // A period at or before the last one recorded is skipped and still reported as success, so
    // downloading the same history again does not count its energy twice.
    if (periodTime <= lastRemoteUpdate[aggregation])
        return true;
    if (!TConsumption::AddDeltaToTable(db, LocalDateTimeFromDouble(periodTime), aggregation, cfSensors, id, -1,
                                       energy))
        return false;
    // A device with flag bit 0 set records its own consumption but adds nothing to measure groups
    // or loads.
    if (!(flags & 1)) {
        global::App().MeasureGroups.AddEnergy(groupIds, loadId, energy, 1);
        global::App().Loads.AddEnergy(loadId, energy, 1);
    }
    // The remoteUpdate table is not written here; SaveRemoteUpdate does that.
    lastRemoteUpdate[aggregation] = periodTime;
    return true;
}

bool TSensor::RecordQuarterEnergy(sqlite3* db, const QDateTime& quarter)
{
    const TVariable* energy = GetVariable(QStringLiteral("Ea+"));
    // A device without an Ea+ variable has nothing to record and reports success.
    if (!energy)
        return true;
    const double v = energy->GetFloat();
    lastEnergyTime = platform::utcNow().toSecsSinceEpoch();
    // A reading that is no finite number counts as none, so it cannot make every quarter's transaction fail.
    if (!energy->valid.load(std::memory_order_acquire) || !std::isfinite(v) || !sampled.load() || !gateway ||
        !gateway->sampled.load()) {
        // Both are cleared after a bad reading, so the next good reading only sets a new baseline
        // and adds no energy.
        lastEnergy = kNoEnergy;
        quarterEnergy = kNoEnergy;
        return true;
    }
    const double last = lastEnergy.load();
    // The increase is the counter difference. From 1200.5 to 1203.0 it is 2.5; a counter that goes
    // back gives 0. The first reading after a gap gives NaN and only sets the baseline.
    const double increase = std::isnan(last) ? kNoEnergy : std::max(v - last, 0.0);
    quarterEnergy = increase;
    lastEnergy = v;
    if (std::isnan(increase))
        return true;
    // A false result tells the caller that the consumption database refused the delta.
    if (!TConsumption::AddDelta(db, quarter, cfSensors, id, -1, increase))
        return false;
    if (!(flags & 1)) {
        global::App().MeasureGroups.AddEnergy(groupIds, loadId, increase, 0);
        global::App().Loads.AddEnergy(loadId, increase, 0);
    }
    return true;
}

bool TSensor::ReadConsumption(const QDateTime& date, TConsumption& series, QString* errorText) const
{
    // The measure type is set before Load runs.
    series.measureType = MeasureType();
    return series.Load(date, cfSensors, id, -1, errorText);
}

QString TSensor::CsvHeader(const std::vector<size_t>& list, QChar listSeparator) const
{
    QStringList columns;
    for (size_t index : list) {
        const TVariable* v = variables[index];
        QString title = v->Name(), unit = v->UnitText();
        // A unit of "@qty" takes both its title and its unit from the device's measure type.
        if (unit.compare(QStringLiteral("@qty"), Qt::CaseInsensitive) == 0) {
            title = QuantityName(MeasureType());
            unit = QuantityUnit(MeasureType(), 0);
        }
        columns << CsvQuote(title + QStringLiteral(" [") + unit + u']', listSeparator);
    }
    return columns.join(listSeparator);
}

QString TSensor::CsvValues(const std::vector<size_t>& list, QChar listSeparator, QChar decimalSeparator) const
{
    QStringList fields;
    for (size_t index : list) {
        const TVariable* v = variables[index];
        // An unsupported variable leaves an empty field, which keeps the columns aligned with
        // CsvHeader.
        fields << ReplaceDecimalSeparator(IsVariableSupported(v) ? v->CsvText() : QString(), decimalSeparator);
    }
    return fields.join(listSeparator);
}

QString TSensor::EnergySettingsCsvLine(QChar listSeparator) const
{
    global::TAppContext& app = global::App();
    // The columns are, in order: id, model, unit id, host, gateway name, rack, load, then one for
    // each of the five group slots, and an unquoted TRUE or FALSE last.
    QStringList fields{QString::number(id), modelName(*this), QString::number(unitId),
                       gateway ? gateway->GetHostname() : QString(), gateway ? gateway->name : QString(),
                       rackName(gateway)};
    const TLoad* load = app.Loads.FindById(loadId);
    fields << (load ? load->DisplayName() : QString());
    for (int32_t groupId : groupIds) {
        // A group id of 0 is an empty slot and gives an empty field.
        const TMeasureGroup* group = groupId != 0 ? app.MeasureGroups.FindById(groupId) : nullptr;
        fields << (group ? group->name : QString());
    }
    QString line;
    for (const QString& field : fields)
        line += CsvQuote(field, listSeparator) + listSeparator;
    // The flag comes from the gateway's eqSensorId, not from isEqSensor.
    const bool isEq = gateway && gateway->eqSensorId.load() == id;
    return line + (isEq ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

QString TSensor::GeneralCsvLine(int gatewayNumber, QChar listSeparator) const
{
    const QString rack = rackName(gateway);
    // There are twenty fixed columns, and only columns 5, 8, 9, 13, 14 and 15 are filled, so each
    // line has 19 separators. An empty rack stays unquoted, while the host is always quoted.
    QStringList fields(20);
    fields[5] = rack.isEmpty() ? QString() : CsvQuote(rack, listSeparator);
    fields[8] = CsvQuote(gateway ? gateway->GetHostname() : QString(), listSeparator);
    fields[9] = QString::number(gatewayNumber);
    fields[13] = CsvQuote(QString::number(unitId), listSeparator);
    fields[14] = CsvQuote(modelName(*this), listSeparator);
    fields[15] = CsvQuote(name, listSeparator);
    return fields.join(listSeparator);
}

} // namespace tolvane
