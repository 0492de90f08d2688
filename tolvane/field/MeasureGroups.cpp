/*
 * Keeps the measure groups and, for each group, the energy collected per load for the recorder's
 * quarter hour (map 0) and the history download's period (map 1). Insert, update and delete write
 * the 'group' and sensor tables first, change the in-memory list only after the database
 * succeeded, and then tell the gateways. The recorder and download threads add and reset energy
 * under the list's read lock. Each group's own mutex guards its maps and totals against copies
 * made on the main thread.
 */
#include "tolvane/field/MeasureGroups.h"

#include "tolvane/field/Gateway.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/Loads.h"
#include "tolvane/field/OwnedList.h"
#include "tolvane/field/SqlStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane {

namespace {

// NaN rather than zero, so an entry that got nothing can be told from one that summed to 0.
constexpr double kEmpty = std::numeric_limits<double>::quiet_NaN();

} // namespace

TMeasureGroup::TMeasureGroup(const QString& name, const QString& description, int32_t id, const TLoads& loads)
    : name(name), description(description), id(id), m_loads(&loads)
{
    // The load list is read under its read lock so the set of ids stays fixed while both maps get
    // one empty entry per load; with no loads both maps start empty.
    platform::ReadLockGuard guard(loads.lock);
    for (int i = 0, n = loads.Count(); i < n; ++i)
        for (auto& map : m_energies)
            map[loads.Get(i)->id] = kEmpty;
}

TMeasureGroup::TMeasureGroup(const TMeasureGroup& other)
    : name(other.name), description(other.description), id(other.id), position(other.position),
      visible(other.visible), m_loads(other.m_loads)
{
    // Maps and totals are taken under one lock, so the copy never mixes two states of the source.
    std::lock_guard guard(other.m_energyLock);
    m_energies = other.m_energies;
    m_totals = other.m_totals;
}

TMeasureGroup& TMeasureGroup::operator=(const TMeasureGroup& other)
{
    if (this == &other)
        return *this;
    name = other.name;
    description = other.description;
    id = other.id;
    position = other.position;
    visible = other.visible;
    m_loads = other.m_loads;
    // The source is copied under its mutex, which is released before this group's mutex is taken,
    // so the two are never held together and two assignments in opposite directions cannot block
    // each other.
    std::unique_lock otherGuard(other.m_energyLock);
    const auto energies = other.m_energies;
    const auto totals = other.m_totals;
    otherGuard.unlock();
    std::lock_guard guard(m_energyLock);
    m_energies = energies;
    m_totals = totals;
    return *this;
}

void TMeasureGroup::AddLoad(int32_t loadId)
{
    // An existing entry for the id is reset to empty too, in both maps.
    std::lock_guard guard(m_energyLock);
    for (auto& map : m_energies)
        map[loadId] = kEmpty;
}

void TMeasureGroup::AddEnergy(int32_t loadId, double value, int index)
{
    // Energy for an id the load list does not know is dropped; this lookup takes the loads' read
    // lock before this group's mutex.
    if (!m_loads->FindById(loadId))
        return;
    std::lock_guard guard(m_energyLock);
    // at() throws std::out_of_range for an index other than 0 or 1; operator[] creates the entry
    // if the load has none yet. The first addition replaces NaN and later ones sum: 0.5 then 0.25
    // gives 0.75.
    double& energy = m_energies.at(static_cast<size_t>(index))[loadId];
    energy = std::isnan(energy) ? value : energy + value;
    const int32_t type = LoadMeasureType(loadId);
    // Only quarter-hour energy of electricity, gas or water loads reaches the totals, which start
    // at 0 rather than NaN: 0.5 to load 1 and 2 to load 10 give totals {0.5, 2, 0}.
    if (index == 0 && type >= 0 && type <= 2)
        m_totals[static_cast<size_t>(type)] += value;
}

void TMeasureGroup::ResetEnergy(int index)
{
    std::lock_guard guard(m_energyLock);
    for (auto& [loadId, energy] : m_energies.at(static_cast<size_t>(index)))
        energy = kEmpty;
    // The totals belong to the quarter hour, so resetting the download's map leaves them as they
    // are.
    if (index == 0)
        m_totals.fill(0.0);
}

std::map<int32_t, double> TMeasureGroup::Energies(int index) const
{
    std::lock_guard guard(m_energyLock);
    return m_energies.at(static_cast<size_t>(index));
}

std::array<double, 3> TMeasureGroup::QuarterTotals() const
{
    std::lock_guard guard(m_energyLock);
    return m_totals;
}

bool CompareMeasureGroupsByName(const TMeasureGroup* a, const TMeasureGroup* b)
{
    // A negative, zero or positive result orders the names; equal names fall back to the id, so
    // the order stays strict.
    const int c = CompareNames(a->name, b->name);
    return c != 0 ? c < 0 : a->id < b->id;
}

TMeasureGroups::TMeasureGroups(TGateways& gateways, const TLoads& loads) : m_gateways(gateways), m_loads(loads) {}

TMeasureGroups::~TMeasureGroups() = default;

QString TMeasureGroups::LoadFromDatabase(sqlite3* db)
{
    // Rows come in sorder, so the position numbers 0, 1, 2… keep the stored order even after the
    // list is sorted by name below.
    TSqlStatement query(db, QStringLiteral("SELECT id, name, description, visible FROM 'group' ORDER BY sorder;"));
    int32_t taken = 0;
    while (query.Next()) {
        const auto id = static_cast<int32_t>(query.Int(0));
        const QString name = query.Text(1);
        // A row with a non-positive id or an empty name is skipped and takes no position number.
        if (id <= 0 || name.isEmpty())
            continue;
        auto group = std::make_unique<TMeasureGroup>(name, query.Text(2), id, m_loads);
        group->visible = query.Int(3) != 0;
        group->position = taken++;
        m_groups.push_back(std::move(group));
    }
    // On a failed read the groups taken so far stay in the list and the statement's error text is
    // returned.
    if (!query.Finalize())
        return query.Error();
    std::sort(m_groups.begin(), m_groups.end(),
              [](const auto& a, const auto& b) { return CompareMeasureGroupsByName(a.get(), b.get()); });
    // New groups continue the count: with three rows taken, the next insert gets position 3.
    m_nextPosition = taken;
    return QString();
}

int TMeasureGroups::Count() const
{
    return static_cast<int>(m_groups.size());
}

TMeasureGroup* TMeasureGroups::Get(int index) const
{
    // Takes no lock; an index out of range gives nullptr.
    return index >= 0 && index < Count() ? m_groups[static_cast<size_t>(index)].get() : nullptr;
}

TMeasureGroup* TMeasureGroups::FindByName(const QString& name) const
{
    platform::ReadLockGuard guard(lock);
    return FindFirst(m_groups, [&](const TMeasureGroup& group) { return CompareNames(group.name, name) == 0; });
}

TMeasureGroup* TMeasureGroups::FindById(int32_t id) const
{
    platform::ReadLockGuard guard(lock);
    return FindFirst(m_groups, [&](const TMeasureGroup& group) { return group.id == id; });
}

std::unique_ptr<TMeasureGroup> TMeasureGroups::NewGroup() const
{
    return std::make_unique<TMeasureGroup>(QString(), QString(), -1, m_loads);
}

QString TMeasureGroups::Insert(std::unique_ptr<TMeasureGroup>& group, sqlite3* db)
{
    // The new row's sorder is one above the highest stored, or 1 in an empty table: sorders 1, 2
    // and 5 give 6.
    TSqlStatement insert(db, QStringLiteral("INSERT INTO 'group' (name, description, sorder) VALUES (?1, ?2, "
                                            "IFNULL((SELECT MAX(sorder) FROM 'group'), 0) + 1);"));
    insert.BindText(1, group->name).BindText(2, group->description);
    // On failure the group stays with the caller, unchanged.
    if (!insert.Run())
        return insert.Error();
    group->id = static_cast<int32_t>(sqlite3_last_insert_rowid(db));
    group->position = m_nextPosition++;
    // Only the push needs the write lock; afterwards the caller's pointer is empty.
    platform::WriteLockGuard guard(lock);
    m_groups.push_back(std::move(group));
    return QString();
}

QString TMeasureGroups::Update(TMeasureGroup* entry, const TMeasureGroup& copy, sqlite3* db)
{
    // Only a change from visible to hidden counts as disabling; showing a group again detaches
    // nothing.
    const bool disabling = entry->visible && !copy.visible;
    // The row update and the detaching of the sensors commit or fail together.
    const QString error = SqlTransaction(db, [&] {
        TSqlStatement update(db, QStringLiteral("UPDATE 'group' SET name = ?1, description = ?2, visible = ?3 WHERE "
                                                "id = ?4;"));
        update.BindText(1, copy.name).BindText(2, copy.description).BindInt(3, copy.visible ? 1 : 0);
        update.BindInt(4, entry->id);
        if (!update.Run())
            return update.Error();
        return disabling ? DetachSensors(*entry, db) : QString();
    });
    // On error the in-memory group keeps its old values, like the unchanged database.
    if (!error.isEmpty())
        return error;
    // A change of the description alone neither marks devices nor notifies the gateways.
    const bool changed = disabling || copy.name != entry->name;
    if (changed)
        m_gateways.MarkGroupDevicesChanged(entry->id);
    if (disabling)
        m_gateways.ClearGroup(entry->id);
    {
        platform::WriteLockGuard guard(lock);
        entry->name = copy.name;
        entry->description = copy.description;
        entry->visible = copy.visible;
    }
    if (changed)
        m_gateways.NotifyConfigurationChanged(false);
    return QString();
}

QString TMeasureGroups::Delete(TMeasureGroup* entry, sqlite3* db)
{
    // The sensors are detached before the row is deleted, in one transaction, so no sensor row
    // keeps the id of a deleted group.
    const QString error = SqlTransaction(db, [&] {
        QString detachError = DetachSensors(*entry, db);
        if (!detachError.isEmpty())
            return detachError;
        TSqlStatement remove(db, QStringLiteral("DELETE FROM 'group' WHERE id = ?1;"));
        remove.BindInt(1, entry->id);
        return remove.Run() ? QString() : remove.Error();
    });
    if (!error.isEmpty())
        return error;
    m_gateways.MarkGroupDevicesChanged(entry->id);
    m_gateways.ClearGroup(entry->id);
    m_gateways.NotifyConfigurationChanged(false);
    // Declared before the guard so the group is destroyed after the write lock is released; the
    // caller's entry pointer dangles once this returns.
    std::unique_ptr<TMeasureGroup> removed;
    platform::WriteLockGuard guard(lock);
    removed = TakeOut(m_groups, entry);
    return QString();
}

QString TMeasureGroups::DetachSensors(const TMeasureGroup& group, sqlite3* db)
{
    // Each of the five group columns that holds the id becomes 0, and the WHERE limits the update
    // to sensors naming the group: a sensor with group2Id and group4Id both 7 gets both zeroed for
    // group 7. It runs in the caller's transaction.
    TSqlStatement update(db, QStringLiteral(
        "UPDATE sensor SET group1Id = CASE group1Id WHEN ?1 THEN 0 ELSE group1Id END, group2Id = CASE group2Id WHEN "
        "?1 THEN 0 ELSE group2Id END, group3Id = CASE group3Id WHEN ?1 THEN 0 ELSE group3Id END, group4Id = CASE "
        "group4Id WHEN ?1 THEN 0 ELSE group4Id END, group5Id = CASE group5Id WHEN ?1 THEN 0 ELSE group5Id END WHERE "
        "?1 in (group1Id, group2Id, group3Id, group4Id, group5Id);"));
    update.BindInt(1, group.id);
    return update.Run() ? QString() : update.Error();
}

void TMeasureGroups::AddLoad(int32_t loadId)
{
    // The write lock is needed because every group gains map entries.
    platform::WriteLockGuard guard(lock);
    for (const auto& group : m_groups)
        group->AddLoad(loadId);
}

void TMeasureGroups::AddEnergy(const std::array<int32_t, 5>& groupIds, int32_t loadId, double value, int index)
{
    platform::ReadLockGuard guard(lock);
    // Zero ids are skipped and unknown ids ignored; an id listed twice gets the energy twice.
    for (int32_t id : groupIds)
        if (id != 0)
            if (TMeasureGroup* group = FindById(id))
                group->AddEnergy(loadId, value, index);
}

void TMeasureGroups::ResetEnergy(int index)
{
    // The read lock is enough: only values change, and each group's mutex guards them.
    platform::ReadLockGuard guard(lock);
    for (const auto& group : m_groups)
        group->ResetEnergy(index);
}

} // namespace tolvane
