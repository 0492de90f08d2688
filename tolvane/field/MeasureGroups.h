#pragma once

#include "platform/RwLock.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct sqlite3;
class QDateTime;

namespace tolvane {

class TConsumption;
class TGateways;
class TLoads;

// A set of devices whose consumption is seen together, split by load. Map 0 collects the recorder's quarter
// hour, map 1 the history download's period; NaN marks an empty entry.
class TMeasureGroup {
public:
    // Both maps get an empty entry for every load of loads.
    TMeasureGroup(const QString& name, const QString& description, int32_t id, const TLoads& loads);
    TMeasureGroup(const TMeasureGroup& other);
    TMeasureGroup& operator=(const TMeasureGroup& other);

    void AddLoad(int32_t loadId);
    // Takes the loads' read lock: callers holding the groups' lock hold it as readers.
    void AddEnergy(int32_t loadId, double value, int index);
    void ResetEnergy(int index);
    // Consistent copies for the writers of the consumption databases and the CSV lines.
    std::map<int32_t, double> Energies(int index) const;
    std::array<double, 3> QuarterTotals() const;

    // Writers of the maps into the yearly consumption database, inside the caller's transaction: every non-empty
    // entry is tried; true only when all succeeded.
    bool SaveQuarterEnergy(sqlite3* db, const QDateTime& quarter) const;
    bool SaveRemoteEnergy(sqlite3* db, const QDateTime& date, int32_t aggregation) const;
    // False when the load does not exist.
    bool ReadConsumption(const QDateTime& date, int32_t loadId, TConsumption& series, QString* errorText) const;

    QString name;
    QString description;
    int32_t id;            // row id in table 'group'; -1 until saved
    int32_t position = 0;
    bool visible = true;

private:
    const TLoads* m_loads;
    // Entries are added only under the list's write lock; values change under its read lock while the main
    // thread may copy the group.
    mutable std::mutex m_energyLock;
    std::array<std::map<int32_t, double>, 2> m_energies;  // guarded by m_energyLock
    std::array<double, 3> m_totals{};                      // by measure type; guarded by m_energyLock
};

class TMeasureGroups {
public:
    TMeasureGroups(TGateways& gateways, const TLoads& loads);
    ~TMeasureGroups();
    TMeasureGroups(const TMeasureGroups&) = delete;
    TMeasureGroups& operator=(const TMeasureGroups&) = delete;

    // Start-up only, after the loads, before any other thread exists. Returns the error text, empty on success.
    QString LoadFromDatabase(sqlite3* db);

    int Count() const;
    TMeasureGroup* Get(int index) const;
    TMeasureGroup* FindByName(const QString& name) const;
    TMeasureGroup* FindById(int32_t id) const;

    std::unique_ptr<TMeasureGroup> NewGroup() const;
    QString Insert(std::unique_ptr<TMeasureGroup>& group, sqlite3* db);
    QString Update(TMeasureGroup* entry, const TMeasureGroup& copy, sqlite3* db);
    QString Delete(TMeasureGroup* entry, sqlite3* db);
    QString DetachSensors(const TMeasureGroup& group, sqlite3* db);

    // Takes the write lock; the caller holds no lock of the loads (the recorder takes groups, then loads).
    void AddLoad(int32_t loadId);
    void AddEnergy(const std::array<int32_t, 5>& groupIds, int32_t loadId, double value, int index);
    void ResetEnergy(int index);
    bool SaveQuarterEnergy(sqlite3* db, const QDateTime& quarter) const;
    bool SaveRemoteEnergy(sqlite3* db, const QDateTime& date, int32_t aggregation) const;
    // Columns of the recorder's Groups CSV files: the visible groups with their quarter totals.
    QString IdList(QChar listSeparator) const;
    QString CsvHeader(int32_t measureType, QChar listSeparator) const;
    QString CsvValues(int32_t measureType, QChar listSeparator, QChar decimalSeparator) const;

    mutable platform::RwLock lock;

private:
    TGateways& m_gateways;
    const TLoads& m_loads;
    std::vector<std::unique_ptr<TMeasureGroup>> m_groups;  // guarded by lock
    int32_t m_nextPosition = 0;
};

// Strict order by name without regard to case, equal names by id.
bool CompareMeasureGroupsByName(const TMeasureGroup* a, const TMeasureGroup* b);

} // namespace tolvane
