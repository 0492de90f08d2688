#pragma once

#include "platform/RwLock.h"
#include "tolvane/field/Gateway.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct sqlite3;

namespace tolvane {

class TRacks;
class TSensor;

// The workstation's gateways. Its lock is taken before any gateway's lock; only the main thread takes it for
// writing. Gateways marked deleted are invisible to the counts and lookups.
class TGateways {
public:
    TGateways() = default;
    ~TGateways();
    TGateways(const TGateways&) = delete;
    TGateways& operator=(const TGateways&) = delete;

    int Count() const;
    TGateway* Get(int index) const;
    TGateway* FindByName(const QString& name) const;
    // Compares the parsed address: host without regard to case, port 502 when the text names none.
    TGateway* FindByHostname(const QString& address) const;
    TSensor* FindSensorByName(const QString& name) const;
    int SensorCount() const;

    // Only device gets a poll focus (mask); every other device's mask is cleared. Null clears them all.
    void SetFocusedSensor(TSensor* device, uint32_t mask);
    void StopAll();
    // Asks every gateway's communication thread to end, without waiting.
    void TerminateThreads();
    // Ends every gateway's communication thread and waits for them; the gateways and their devices stay. For the
    // end of the program, before the records the threads use go.
    void EndThreads();
    void ClearRack(int32_t rackId);
    void ClearLoad(int32_t loadId);
    void ClearGroup(int32_t groupId);
    void MarkRackDevicesChanged(int32_t rackId);
    void MarkLoadDevicesChanged(int32_t loadId);
    void MarkGroupDevicesChanged(int32_t groupId);

    // Raises the recorder's configuration-changed flag when forced or when a device carries its changed mark;
    // never lowers it.
    void NotifyConfigurationChanged(bool force);
    // The recorder's side: the flag, lowered in the same step.
    bool TakeConfigurationChanged();

    static std::unique_ptr<TGateway> NewGateway();

    // Columns of the recorder's summary CSV files: the sampled devices of sampled gateways whose flags bit 0 is
    // clear, of one measure type (or, for the states, having a "State" variable), in gateway and device order.
    QString SensorIdList(int32_t measureType, QChar listSeparator) const;
    QString SensorsCsvHeader(int32_t measureType, QChar listSeparator) const;
    QString SensorsCsvValues(int32_t measureType, QChar listSeparator, QChar decimalSeparator) const;
    QString StateSensorIdList(QChar listSeparator) const;
    QString StatesCsvHeader(QChar listSeparator) const;
    QString StatesCsvValues(QChar listSeparator, QChar decimalSeparator) const;

    // Main thread only. Add appends; Remove marks the gateway deleted, unlinks it under the write lock and frees
    // it after the lock is released, so that its thread and a running history download can still finish.
    void Add(std::unique_ptr<TGateway> gateway);
    void Remove(TGateway* gateway);

    // Rows of the system database (main thread). Each returns the SQLite error text, empty on success; the
    // memory changes only after the database accepted the change.
    // Start-up, before any communication thread exists: the gateways with their devices, sorted, each started
    // unless noSample.
    QString LoadFromDatabase(sqlite3* db, const TRacks& racks, bool noSample);
    // On success the list takes the gateway out of gateway (communication is not started here).
    QString Insert(std::unique_ptr<TGateway>& gateway, sqlite3* db);
    QString Update(TGateway* live, const TGateway& copy, sqlite3* db, const TRacks& racks);
    QString Delete(TGateway* gateway, sqlite3* db);

    mutable platform::RwLock lock;

private:
    template <typename Fn>
    void ForEachDevice(Fn fn) const;

    std::vector<std::unique_ptr<TGateway>> gateways;  // guarded by lock
    std::atomic<bool> configurationChanged{false};
};

// Strict order by name, equal names by id.
bool CompareGatewaysByName(const TGateway* a, const TGateway* b);

} // namespace tolvane
