#pragma once

#include "platform/RwLock.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct sqlite3;
class QDateTime;

namespace tolvane {

class TConsumption;
class TGateways;
class TMeasureGroups;

// Measure type of a load id: 1..9 and 99 up electricity (0), 10..19 gas (1), 20..29 water (2), others -1.
int32_t LoadMeasureType(int32_t loadId);

// The load that takes the devices of a disabled or deleted load.
inline constexpr int32_t kLoadOthers = 99;

// One kind of consumer with its two energy accumulators: index 0 the recorder's quarter hour, index 1 the
// history download's period. NaN marks an empty accumulator.
class TLoad {
public:
    // Ids 1..99 take the standard name and icon key; the given name is then ignored.
    TLoad(const QString& name, int32_t id);
    TLoad(const TLoad& other);
    TLoad& operator=(const TLoad& other);

    // The name to show: the standard load's text in the current language, else the load's own name.
    QString DisplayName() const;

    void AddEnergy(double value, int index);
    double Energy(int index) const;
    void ResetEnergy(int index);

    // Writers of the accumulators into the yearly consumption database, inside the caller's transaction; an
    // empty accumulator writes nothing and succeeds.
    bool SaveQuarterEnergy(sqlite3* db, const QDateTime& quarter) const;
    bool SaveRemoteEnergy(sqlite3* db, const QDateTime& date, int32_t aggregation) const;
    bool ReadConsumption(const QDateTime& date, TConsumption& series, QString* errorText) const;

    QString name;
    QString description;   // icon key of a standard load, else "Custom"
    int32_t id;            // row id in table load; -1 until saved
    int32_t position = 0;  // 0: none (99, gas, water)
    bool visible = true;

private:
    // The accumulators are written by the recorder or the download thread under the list's read lock while the
    // main thread may copy the load.
    mutable std::mutex m_energyLock;
    std::array<double, 2> m_energy;  // guarded by m_energyLock
};

// The loads. Configuration changes run on the main thread; the recorder and the history download change the
// accumulators under the read lock, each its own index.
class TLoads {
public:
    TLoads(TGateways& gateways, TMeasureGroups& groups);
    ~TLoads();
    TLoads(const TLoads&) = delete;
    TLoads& operator=(const TLoads&) = delete;

    // Start-up only, before any other thread exists. Returns the error text, empty on success.
    QString LoadFromDatabase(sqlite3* db);

    int Count() const;
    TLoad* Get(int index) const;
    // By shown name, without regard to case.
    TLoad* FindByName(const QString& text) const;
    TLoad* FindById(int32_t id) const;

    static std::unique_ptr<TLoad> NewLoad();
    // On success the list takes the load out of load and every measure group gets an entry for it.
    QString Insert(std::unique_ptr<TLoad>& load, sqlite3* db);
    QString Update(TLoad* entry, const TLoad& copy, sqlite3* db);
    QString Delete(TLoad* entry, sqlite3* db);
    QString DetachSensors(const TLoad& load, sqlite3* db);

    // Energy of a load id not in the list is dropped.
    void AddEnergy(int32_t loadId, double value, int index);
    void ResetEnergy(int index);
    // Columns of the recorder's Loads CSV file: the visible loads of a measure type.
    QString IdList(int32_t measureType, QChar listSeparator) const;
    QString CsvHeader(int32_t measureType, QChar listSeparator) const;
    QString CsvValues(int32_t measureType, QChar listSeparator, QChar decimalSeparator) const;
    // Every load is tried; true only when all succeeded.
    bool SaveQuarterEnergy(sqlite3* db, const QDateTime& quarter) const;
    bool SaveRemoteEnergy(sqlite3* db, const QDateTime& date, int32_t aggregation) const;

    mutable platform::RwLock lock;

private:
    TGateways& m_gateways;
    TMeasureGroups& m_groups;
    std::vector<std::unique_ptr<TLoad>> m_loads;  // guarded by lock
    int32_t m_nextPosition = 1;
};

// Strict order of the list: by position where both have one, loads with a position first, then 99, then by id.
bool CompareLoads(const TLoad* a, const TLoad* b);

} // namespace tolvane
