#pragma once

#include "platform/RwLock.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct sqlite3;

namespace tolvane {

class TGateways;

// One panel board: the cabinet its gateways are mounted in.
class TRack {
public:
    TRack(const QString& name, const QString& description, int32_t id);

    QString name;
    QString description;
    int32_t id;            // row id in table rack; -1 until saved
    int32_t position = 0;  // load order, or the next free number for one inserted later
    bool visible = true;   // false: disabled
};

// The panel boards. Writers run on the main thread and do their database work before taking the write lock;
// walkers by index hold the read lock.
class TRacks {
public:
    explicit TRacks(TGateways& gateways);
    ~TRacks();
    TRacks(const TRacks&) = delete;
    TRacks& operator=(const TRacks&) = delete;

    // Start-up only, before any other thread exists. Returns the error text, empty on success.
    QString LoadFromDatabase(sqlite3* db);

    int Count() const;
    TRack* Get(int index) const;
    TRack* FindByName(const QString& name) const;
    TRack* FindById(int32_t id) const;

    static std::unique_ptr<TRack> NewRack();
    // On success the list takes the board out of rack; on failure it stays the caller's.
    QString Insert(std::unique_ptr<TRack>& rack, sqlite3* db);
    QString Update(TRack* entry, const TRack& copy, sqlite3* db);
    QString Delete(TRack* entry, sqlite3* db);
    QString DetachGateways(const TRack& rack, sqlite3* db);

    mutable platform::RwLock lock;

private:
    TGateways& m_gateways;
    std::vector<std::unique_ptr<TRack>> m_racks;  // guarded by lock
    int32_t m_nextPosition = 0;
};

// Strict order by name (without regard to case, user's locale), equal names by id.
bool CompareRacks(const TRack* a, const TRack* b);

} // namespace tolvane
