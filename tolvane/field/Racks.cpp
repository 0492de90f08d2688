/*
 * Keeps the panel boards in memory in step with table rack. Loading fills and sorts the list once
 * at start-up. Insert, Update and Delete first change the database, Update and Delete inside a
 * transaction, and only on success change the list under the write lock. Update and Delete also
 * unlink gateways from a board that is disabled or removed. They then tell the gateway collection,
 * so its devices are marked and the configuration change is announced.
 */
#include "tolvane/field/Racks.h"

#include "tolvane/field/Gateway.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/OwnedList.h"
#include "tolvane/field/SqlStatement.h"

#include <sqlite3.h>

#include <algorithm>

namespace tolvane {

TRack::TRack(const QString& name, const QString& description, int32_t id)
    : name(name), description(description), id(id)
{
}

bool CompareRacks(const TRack* a, const TRack* b)
{
    const int c = CompareNames(a->name, b->name);
    // Ties on name fall back to id, so two boards of the same name still sort in one fixed order.
    return c != 0 ? c < 0 : a->id < b->id;
}

TRacks::TRacks(TGateways& gateways) : m_gateways(gateways) {}

TRacks::~TRacks() = default;

QString TRacks::LoadFromDatabase(sqlite3* db)
{
    TSqlStatement query(db, QStringLiteral("SELECT id, name, description, visible FROM rack ORDER BY sorder;"));
    int32_t taken = 0;
    while (query.Next()) {
        const auto id = static_cast<int32_t>(query.Int(0));
        const QString name = query.Text(1);
        // Rows with no usable id or with an empty name are skipped and take no position number.
        if (id <= 0 || name.isEmpty())
            continue;
        auto rack = std::make_unique<TRack>(name, query.Text(2), id);
        rack->visible = query.Int(3) != 0;
        // Positions follow sorder among the kept rows; e.g. three kept rows get 0, 1 and 2, and
        // the next insert gets 3.
        rack->position = taken++;
        m_racks.push_back(std::move(rack));
    }
    if (!query.Finalize())
        return query.Error();
    // The list ends in name order, while position keeps the database order.
    std::stable_sort(m_racks.begin(), m_racks.end(),
                     [](const auto& a, const auto& b) { return CompareRacks(a.get(), b.get()); });
    m_nextPosition = taken;
    return QString();
}

int TRacks::Count() const
{
    return static_cast<int>(m_racks.size());
}

TRack* TRacks::Get(int index) const
{
    return index >= 0 && index < Count() ? m_racks[static_cast<size_t>(index)].get() : nullptr;
}

TRack* TRacks::FindByName(const QString& name) const
{
    platform::ReadLockGuard guard(lock);
    return FindFirst(m_racks, [&](const TRack& rack) { return CompareNames(rack.name, name) == 0; });
}

TRack* TRacks::FindById(int32_t id) const
{
    platform::ReadLockGuard guard(lock);
    return FindFirst(m_racks, [&](const TRack& rack) { return rack.id == id; });
}

std::unique_ptr<TRack> TRacks::NewRack()
{
    return std::make_unique<TRack>(QString(), QString(), -1);
}

QString TRacks::Insert(std::unique_ptr<TRack>& rack, sqlite3* db)
{
    // sorder becomes one past the largest, or 1 on an empty table.
    TSqlStatement insert(db, QStringLiteral("INSERT INTO rack (name, description, sorder) VALUES (?1, ?2, "
                                            "IFNULL((SELECT MAX(sorder) FROM rack), 0) + 1);"));
    insert.BindText(1, rack->name).BindText(2, rack->description);
    if (!insert.Run())
        return insert.Error();
    rack->id = static_cast<int32_t>(sqlite3_last_insert_rowid(db));
    rack->position = m_nextPosition++;
    // The database row exists before the write lock is taken; the board is appended at the end,
    // not at its place in name order.
    platform::WriteLockGuard guard(lock);
    m_racks.push_back(std::move(rack));
    return QString();
}

QString TRacks::Update(TRack* entry, const TRack& copy, sqlite3* db)
{
    const bool disabling = entry->visible && !copy.visible;
    // The row update and, when disabling, the detach of its gateways commit together or not at
    // all.
    const QString error = SqlTransaction(db, [&] {
        TSqlStatement update(db, QStringLiteral("UPDATE rack SET name = ?1, description = ?2, visible = ?3 "
                                                "WHERE id = ?4;"));
        update.BindText(1, copy.name).BindText(2, copy.description).BindInt(3, copy.visible ? 1 : 0);
        update.BindInt(4, entry->id);
        if (!update.Run())
            return update.Error();
        return disabling ? DetachGateways(*entry, db) : QString();
    });
    if (!error.isEmpty())
        return error;
    // A change to the description alone is written but marks no devices and announces nothing.
    const bool changed = disabling || copy.name != entry->name;
    if (changed)
        m_gateways.MarkRackDevicesChanged(entry->id);
    if (disabling)
        m_gateways.ClearRack(entry->id);
    {
        platform::WriteLockGuard guard(lock);
        const int32_t id = entry->id;
        // id and position survive the copy, since copy may be a fresh board whose id is -1.
        const int32_t position = entry->position;
        *entry = copy;
        entry->id = id;
        entry->position = position;
    }
    if (changed)
        m_gateways.NotifyConfigurationChanged(false);
    return QString();
}

QString TRacks::Delete(TRack* entry, sqlite3* db)
{
    const QString error = SqlTransaction(db, [&] {
        QString detachError = DetachGateways(*entry, db);
        if (!detachError.isEmpty())
            return detachError;
        TSqlStatement remove(db, QStringLiteral("DELETE FROM rack WHERE id = ?1;"));
        remove.BindInt(1, entry->id);
        return remove.Run() ? QString() : remove.Error();
    });
    if (!error.isEmpty())
        return error;
    m_gateways.MarkRackDevicesChanged(entry->id);
    m_gateways.ClearRack(entry->id);
    m_gateways.NotifyConfigurationChanged(false);
    // Declared before the guard, so it is destroyed after the guard releases the lock and the
    // board is freed outside it.
    std::unique_ptr<TRack> removed;
    platform::WriteLockGuard guard(lock);
    removed = TakeOut(m_racks, entry);
    return QString();
}

QString TRacks::DetachGateways(const TRack& rack, sqlite3* db)
{
    // Every gateway on the board is moved to rack id 0.
    TSqlStatement update(db, QStringLiteral("UPDATE gateway SET rackId = 0 WHERE rackId = ?1;"));
    update.BindInt(1, rack.id);
    return update.Run() ? QString() : update.Error();
}

} // namespace tolvane
