/*
 * Keeps the workstation's loads in memory and in table load of the system database, and decides
 * which name, icon and sort place each id gets. Ids 1 to 99 are standard and take their names from
 * a fixed table, with ids 31 to 99 sharing the entry of "Others"; other ids are user loads.
 * Insert, Update and Delete change the database first and touch the list, the device marks and the
 * groups only after it succeeded. Each load also keeps energy slots that are added to and reset
 * under the load's own mutex.
 */
#include "tolvane/field/Loads.h"

#include "shared/UiText.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/MeasureGroups.h"
#include "tolvane/field/OwnedList.h"
#include "tolvane/field/SqlStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace tolvane {

namespace {

// NaN marks a slot nothing was added to yet, so a total of zero stays distinct from no reading.
constexpr double kEmpty = std::numeric_limits<double>::quiet_NaN();

// key names the text for UiText, text is the English name, and icon becomes the load's
// description.
struct TStandardLoad {
    int32_t id;
    const char16_t* key;
    const char16_t* text;
    const char16_t* icon;
};

const TStandardLoad kStandardLoads[] = {
    {1, u"StandardLoad1", u"Heating", u"Heating"},
    {2, u"StandardLoad2", u"Air conditioning", u"AirConditioning"},
    {3, u"StandardLoad3", u"Hot water", u"HotWater"},
    {4, u"StandardLoad4", u"Ventilation", u"Ventilation"},
    {5, u"StandardLoad5", u"Lighting", u"Lighting"},
    {6, u"StandardLoad6", u"Wall sockets", u"WallSockets"},
    {10, u"StandardLoad10", u"Gas", u"Gas"},
    {20, u"StandardLoad20", u"Water", u"Water"},
    {kLoadOthers, u"StandardLoadOthers", u"Others", u"Other"},
};

// The standard entry that serves id: ids from 31 to 99 share the entry of "Others"; null for ids without one.
const TStandardLoad* StandardLoad(int32_t id)
{
    // StandardLoad(45) and StandardLoad(99) return the Others entry; StandardLoad(7) finds no
    // entry and returns null.
    if (id >= 31 && id <= 99)
        id = kLoadOthers;
    for (const auto& load : kStandardLoads)
        if (load.id == id)
            return &load;
    return nullptr;
}

bool IsStandardId(int32_t id)
{
    return id >= 1 && id <= 99;
}

} // namespace

int32_t LoadMeasureType(int32_t loadId)
{
    // Ids 1 to 9 and 99 or above give 0, 10 to 19 give 1, 20 to 29 give 2; zero, negative ids and
    // 30 to 98 give -1.
    if ((loadId >= 1 && loadId <= 9) || loadId >= 99)
        return 0;
    if (loadId >= 10 && loadId <= 19)
        return 1;
    if (loadId >= 20 && loadId <= 29)
        return 2;
    return -1;
}

TLoad::TLoad(const QString& name, int32_t id) : id(id), m_energy{0.0, kEmpty}
{
    // A standard id ignores name and takes the table's text and icon, or empty texts when it has
    // no entry (7, for instance); any other id keeps name with the description "Custom".
    if (IsStandardId(id)) {
        const TStandardLoad* standard = StandardLoad(id);
        this->name = standard ? QString::fromUtf16(standard->text) : QString();
        description = standard ? QString::fromUtf16(standard->icon) : QString();
    } else {
        this->name = name;
        description = QStringLiteral("Custom");
    }
}

TLoad::TLoad(const TLoad& other)
    : name(other.name), description(other.description), id(other.id), position(other.position),
      visible(other.visible)
{
    std::lock_guard guard(other.m_energyLock);
    m_energy = other.m_energy;
}

TLoad& TLoad::operator=(const TLoad& other)
{
    if (this == &other)
        return *this;
    name = other.name;
    description = other.description;
    id = other.id;
    position = other.position;
    visible = other.visible;
    // The source's slots are copied under its mutex, then stored under this one; the two mutexes
    // are never held together, so assignments running in opposite directions cannot wait on each
    // other.
    const auto energy = [&] {
        std::lock_guard guard(other.m_energyLock);
        return other.m_energy;
    }();
    std::lock_guard guard(m_energyLock);
    m_energy = energy;
    return *this;
}

QString TLoad::DisplayName() const
{
    // Ids up to 31 (31 resolving to Others) and kLoadOthers get the UiText text for their key in
    // the "Loads" section. A standard id without an entry gives an empty name, and every other id
    // gives its stored name.
    if (id >= 1 && id <= 31) {
        const TStandardLoad* standard = StandardLoad(id);
        return standard ? UiText(QStringLiteral("Loads"), QString::fromUtf16(standard->key),
                                 QString::fromUtf16(standard->text))
                        : QString();
    }
    if (id == kLoadOthers)
        return UiText(QStringLiteral("Loads"), QStringLiteral("StandardLoadOthers"), QStringLiteral("Others"));
    return name;
}

void TLoad::AddEnergy(double value, int index)
{
    std::lock_guard guard(m_energyLock);
    double& energy = m_energy.at(static_cast<size_t>(index));
    // With a slot at NaN, AddEnergy(2.5) leaves 2.5 and a following AddEnergy(1.0) leaves 3.5;
    // at() throws std::out_of_range for an index outside the slots.
    energy = std::isnan(energy) ? value : energy + value;
}

double TLoad::Energy(int index) const
{
    std::lock_guard guard(m_energyLock);
    return m_energy.at(static_cast<size_t>(index));
}

void TLoad::ResetEnergy(int index)
{
    std::lock_guard guard(m_energyLock);
    m_energy.at(static_cast<size_t>(index)) = kEmpty;
}

bool CompareLoads(const TLoad* a, const TLoad* b)
{
    // Loads with a position come first, by position. The rest follow with Others ahead of every
    // other id, then by id. Positions 2 and 1 sort as 1, 2, then Others, then 10 before 20.
    const bool aHas = a->position > 0;
    const bool bHas = b->position > 0;
    return std::make_tuple(!aHas, aHas ? a->position : 0, a->id != kLoadOthers, a->id) <
           std::make_tuple(!bHas, bHas ? b->position : 0, b->id != kLoadOthers, b->id);
}

TLoads::TLoads(TGateways& gateways, TMeasureGroups& groups) : m_gateways(gateways), m_groups(groups) {}

TLoads::~TLoads() = default;

QString TLoads::LoadFromDatabase(sqlite3* db)
{
    TSqlStatement query(db, QStringLiteral("SELECT id, name, visible FROM load ORDER BY sorder;"));
    int32_t position = 1;
    while (query.Next()) {
        const auto id = static_cast<int32_t>(query.Int(0));
        if (id < 0)
            continue;
        auto load = std::make_unique<TLoad>(query.Text(1), id);
        load->visible = query.Int(2) != 0;
        // Only loads of measure type 0 other than Others get consecutive positions, in sorder
        // order and starting at 1. Rows with ids 1, 10, 2 get positions 1, 0, 2.
        load->position = id != kLoadOthers && LoadMeasureType(id) == 0 ? position++ : 0;
        m_loads.push_back(std::move(load));
    }
    if (!query.Finalize())
        return query.Error();
    std::sort(m_loads.begin(), m_loads.end(),
              [](const auto& a, const auto& b) { return CompareLoads(a.get(), b.get()); });
    // The next position Insert hands out; with the rows above, 3.
    m_nextPosition = position;
    return QString();
}

int TLoads::Count() const
{
    return static_cast<int>(m_loads.size());
}

TLoad* TLoads::Get(int index) const
{
    return index >= 0 && index < Count() ? m_loads[static_cast<size_t>(index)].get() : nullptr;
}

TLoad* TLoads::FindByName(const QString& text) const
{
    platform::ReadLockGuard guard(lock);
    return FindFirst(m_loads, [&](const TLoad& load) { return CompareNames(load.DisplayName(), text) == 0; });
}

TLoad* TLoads::FindById(int32_t id) const
{
    platform::ReadLockGuard guard(lock);
    return FindFirst(m_loads, [&](const TLoad& load) { return load.id == id; });
}

std::unique_ptr<TLoad> TLoads::NewLoad()
{
    return std::make_unique<TLoad>(QString(), -1);
}

QString TLoads::Insert(std::unique_ptr<TLoad>& load, sqlite3* db)
{
    // The new row's sorder follows the largest one outside ids 10 and 20, or is 1 when there is no
    // such row.
    TSqlStatement insert(db, QStringLiteral("INSERT INTO load (name, sorder) VALUES (?1, IFNULL((SELECT MAX(sorder) "
                                            "FROM load WHERE id NOT IN (10,20)), 0) + 1);"));
    insert.BindText(1, load->DisplayName());
    if (!insert.Run())
        return insert.Error();
    load->id = static_cast<int32_t>(sqlite3_last_insert_rowid(db));
    load->position = m_nextPosition++;
    const int32_t id = load->id;
    {
        platform::WriteLockGuard guard(lock);
        m_loads.push_back(std::move(load));
        std::sort(m_loads.begin(), m_loads.end(),
                  [](const auto& a, const auto& b) { return CompareLoads(a.get(), b.get()); });
    }
    // Not inside the loads' write lock: the recorder takes the groups' lock before the loads'.
    m_groups.AddLoad(id);
    return QString();
}

QString TLoads::Update(TLoad* entry, const TLoad& copy, sqlite3* db)
{
    // Only hiding a visible load counts; showing it again moves no devices back.
    const bool disabling = entry->visible && !copy.visible;
    const QString error = SqlTransaction(db, [&] {
        TSqlStatement update(db, QStringLiteral("UPDATE load SET name = ?1, visible = ?2 WHERE id = ?3;"));
        update.BindText(1, copy.DisplayName()).BindInt(2, copy.visible ? 1 : 0).BindInt(3, entry->id);
        if (!update.Run())
            return update.Error();
        // Devices of a hidden load are moved to load 99 in the same transaction as the rename.
        return disabling ? DetachSensors(*entry, db) : QString();
    });
    if (!error.isEmpty())
        return error;
    // A renamed or hidden load marks its devices, so the NotifyConfigurationChanged(false) below
    // raises the recorder's flag.
    const bool changed = disabling || copy.DisplayName() != entry->DisplayName();
    if (changed)
        m_gateways.MarkLoadDevicesChanged(entry->id);
    if (disabling)
        m_gateways.ClearLoad(entry->id);
    {
        platform::WriteLockGuard guard(lock);
        // id and position are kept; only the texts and the visibility are taken from copy.
        entry->name = copy.name;
        entry->description = copy.description;
        entry->visible = copy.visible;
    }
    if (changed)
        m_gateways.NotifyConfigurationChanged(false);
    return QString();
}

QString TLoads::Delete(TLoad* entry, sqlite3* db)
{
    const QString error = SqlTransaction(db, [&] {
        QString detachError = DetachSensors(*entry, db);
        if (!detachError.isEmpty())
            return detachError;
        TSqlStatement remove(db, QStringLiteral("DELETE FROM load WHERE id = ?1;"));
        remove.BindInt(1, entry->id);
        return remove.Run() ? QString() : remove.Error();
    });
    if (!error.isEmpty())
        return error;
    m_gateways.MarkLoadDevicesChanged(entry->id);
    m_gateways.ClearLoad(entry->id);
    m_gateways.NotifyConfigurationChanged(false);
    // Declared before the guard, so the load is destroyed after the write lock is released.
    std::unique_ptr<TLoad> removed;
    platform::WriteLockGuard guard(lock);
    removed = TakeOut(m_loads, entry);
    return QString();
}

QString TLoads::DetachSensors(const TLoad& load, sqlite3* db)
{
    // Runs inside the caller's transaction; the devices of the load fall back to load 99.
    TSqlStatement update(db, QStringLiteral("UPDATE sensor SET loadId = 99 WHERE loadId = ?1;"));
    update.BindInt(1, load.id);
    return update.Run() ? QString() : update.Error();
}

void TLoads::AddEnergy(int32_t loadId, double value, int index)
{
    // A read lock is enough because each load's own mutex guards its slots; an unknown loadId adds
    // nothing.
    platform::ReadLockGuard guard(lock);
    if (TLoad* load = FindFirst(m_loads, [&](const TLoad& l) { return l.id == loadId; }))
        load->AddEnergy(value, index);
}

void TLoads::ResetEnergy(int index)
{
    platform::ReadLockGuard guard(lock);
    for (const auto& load : m_loads)
        load->ResetEnergy(index);
}

} // namespace tolvane
