// Saves of the load and group accumulators into the yearly consumption database, and their series.

#include "tolvane/field/Loads.h"
#include "tolvane/field/MeasureGroups.h"
#include "tolvane/recording/Consumption.h"

#include <QDateTime>

#include <cmath>

namespace tolvane {

// Energy(0) is the quarter accumulator; a NaN value means there is nothing to record and counts as
// success, otherwise the value is added as a delta under cfLoads with -1 as the secondary key.
bool TLoad::SaveQuarterEnergy(sqlite3* db, const QDateTime& quarter) const
{
    const double energy = Energy(0);
    return std::isnan(energy) || TConsumption::AddDelta(db, quarter, cfLoads, id, -1, energy);
}

// Same as the quarter save but from accumulator 1, written to the table that the aggregation
// argument selects.
bool TLoad::SaveRemoteEnergy(sqlite3* db, const QDateTime& date, int32_t aggregation) const
{
    const double energy = Energy(1);
    return std::isnan(energy) || TConsumption::AddDeltaToTable(db, date, aggregation, cfLoads, id, -1, energy);
}

bool TLoad::ReadConsumption(const QDateTime& date, TConsumption& series, QString* errorText) const
{
    // The measure type is set before loading, so the series carries the load's type even if the
    // load fails.
    series.measureType = LoadMeasureType(id);
    return series.Load(date, cfLoads, id, -1, errorText);
}

bool TLoads::SaveQuarterEnergy(sqlite3* db, const QDateTime& quarter) const
{
    // The read lock is held across the whole loop, so the list of loads cannot change mid-save.
    platform::ReadLockGuard guard(lock);
    bool ok = true;
    // The call comes before && so every load is still saved after one fails; the result is false
    // if any save failed.
    for (const auto& load : m_loads)
        ok = load->SaveQuarterEnergy(db, quarter) && ok;
    return ok;
}

bool TLoads::SaveRemoteEnergy(sqlite3* db, const QDateTime& date, int32_t aggregation) const
{
    platform::ReadLockGuard guard(lock);
    bool ok = true;
    for (const auto& load : m_loads)
        ok = load->SaveRemoteEnergy(db, date, aggregation) && ok;
    return ok;
}

bool TMeasureGroup::SaveQuarterEnergy(sqlite3* db, const QDateTime& quarter) const
{
    bool ok = true;
    // Each group saves one delta per load id; NaN entries are skipped and leave ok unchanged.
    for (const auto& [loadId, energy] : Energies(0))
        if (!std::isnan(energy))
            ok = TConsumption::AddDelta(db, quarter, cfGroups, id, loadId, energy) && ok;
    return ok;
}

bool TMeasureGroup::SaveRemoteEnergy(sqlite3* db, const QDateTime& date, int32_t aggregation) const
{
    bool ok = true;
    for (const auto& [loadId, energy] : Energies(1))
        if (!std::isnan(energy))
            ok = TConsumption::AddDeltaToTable(db, date, aggregation, cfGroups, id, loadId, energy) && ok;
    return ok;
}

bool TMeasureGroup::ReadConsumption(const QDateTime& date, int32_t loadId, TConsumption& series,
                                    QString* errorText) const
{
    // An unknown load id returns false without touching the series or errorText.
    if (!m_loads->FindById(loadId))
        return false;
    series.measureType = LoadMeasureType(loadId);
    return series.Load(date, cfGroups, id, loadId, errorText);
}

bool TMeasureGroups::SaveQuarterEnergy(sqlite3* db, const QDateTime& quarter) const
{
    platform::ReadLockGuard guard(lock);
    bool ok = true;
    // Each group is saved even after an earlier failure, as with the loads.
    for (const auto& group : m_groups)
        ok = group->SaveQuarterEnergy(db, quarter) && ok;
    return ok;
}

bool TMeasureGroups::SaveRemoteEnergy(sqlite3* db, const QDateTime& date, int32_t aggregation) const
{
    platform::ReadLockGuard guard(lock);
    bool ok = true;
    for (const auto& group : m_groups)
        ok = group->SaveRemoteEnergy(db, date, aggregation) && ok;
    return ok;
}

} // namespace tolvane
