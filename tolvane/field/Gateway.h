#pragma once

#include "platform/RwLock.h"
#include "platform/Thread.h"
#include "tolvane/field/WakingAtomic.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct sqlite3;

namespace tolvane {

class TGateways;
class TCommThread;
class TModbusClient;
class TSensor;
class TVariable;
struct TImportingSensor;

// One Modbus TCP gateway with the devices behind it. Its communication thread alone talks to the devices; pages,
// the recorder and the history download meet that thread through the marks and slots below, which are single
// atomic words so that no lock is needed for them. The thread sleeps until a read is due; a change to any mark or
// slot that it serves wakes it.
class TGateway {
public:
    TGateway(const QString& name, const QString& description, const QString& address, int32_t id);
    ~TGateway();
    TGateway(const TGateway&) = delete;
    TGateway& operator=(const TGateway&) = delete;

    // Address text: host, optionally ":" and the port. A port part that is no integer gives -1, a trailing ":"
    // gives 0, no ":" gives defaultPort (when it is not 0).
    static void SplitHostPort(const QString& text, QString& host, int32_t& port, int32_t defaultPort);
    static bool ValidateHostname(const QString& text, QString& normalised);
    // Host, and ":" with the port unless it is 502.
    QString GetHostname() const;
    // A changed text makes the communication thread drop its connection and connect to the new address.
    void SetHostname(const QString& address);
    QString Host() const;
    int32_t Port() const;

    // Stores id when it is 0 or rackExists, else 0: the caller asks the panel-board list.
    void SetRackId(int32_t id, bool rackExists);
    void SetEqSensorId(int32_t deviceId, bool apply);

    // Starts the communication thread, unless sampling is off for the whole program ("nosample").
    void StartCommunication(bool noSample);
    bool IsStopping() const;
    // The communication loop; runs on the gateway's thread only.
    void Poll(TCommThread* thread);
    // Wakes the communication thread to look at its work now; any thread may call it.
    void Wake();

    // Device list; each operation takes the lock itself (a caller may already hold the write lock). While the
    // thread runs, only it removes devices: everybody else marks them deleted.
    void AddSensor(TSensor* device);
    void RemoveSensor(TSensor* device);
    void SortSensors();
    TSensor* FindSensorById(int32_t id) const;
    TSensor* FindSensorByRemoteId(int32_t remoteId) const;
    TSensor* FindSensorByUnitId(int32_t unitId, bool includeChannels) const;
    TSensor* FindSensorByUnitIdAndChannel(int32_t unitId, int32_t channel) const;
    // Count and index over the devices not marked deleted: the way pages and other threads walk a gateway.
    int SensorCount() const;
    TSensor* GetSensor(int index) const;
    void MarkDeleted(bool mark);
    // Proposal for the devices page; the caller owns the result, which is not added to the gateway.
    std::unique_ptr<TSensor> NewSensor(bool concentrator) const;

    enum TImportingResultCode : int32_t {
        irOk = 0,
        irInvalidName = 1,
        irDuplicateName = 2,
        irUnknownModel = 3,
        irDifferentModel = 4,
        irRemoved = 5,
    };
    // Fetches the device list the gateway publishes over HTTP and compares it with the known devices (main
    // thread). Returns -1 when the list could not be fetched (list and errorText unchanged), -2 when it could not
    // be read (errorText set), else the number of entries with a problem. Changes neither gateway nor database.
    int32_t ImportDevices(std::vector<TImportingSensor>& list, QString& errorText, const TGateways& gateways,
                          quint16 httpPort = 80) const;

    // Device rows of the system database (main thread). Each returns the SQLite error text, empty on success;
    // the memory changes only after the database accepted the change, and gateways is told.
    // On success the gateway takes the device out of device; on failure it stays the caller's.
    QString InsertSensor(std::unique_ptr<TSensor>& device, sqlite3* db, TGateways& gateways);
    QString UpdateSensor(TSensor* live, const TSensor& copy, sqlite3* db, TGateways& gateways);
    QString DeleteSensor(TSensor* device, sqlite3* db, TGateways& gateways);

    int32_t id;
    QString name;
    QString description;
    std::atomic<int32_t> rackId{0};
    std::atomic<int32_t> eqSensorId{0};
    std::atomic<uint32_t> flags{0};  // bit 0: keeps its own history (downloaded, not recorded)
    std::atomic<bool> visible{true};
    WakingAtomic<bool, TGateway> sampled{this, true};  // false stops all traffic with the gateway

    std::atomic<int32_t> commState{0};  // 0 not sampled, 1 connected, 2 not connected
    WakingAtomic<int32_t, TGateway> testState{this, 0};  // a page writes 3, the thread answers 1 or 2
    WakingAtomic<bool, TGateway> stopMark{this, false};
    WakingAtomic<bool, TGateway> deleted{this, false};
    WakingAtomic<bool, TGateway> reconnect{this, false};
    // The one write handed over by a page; the page empties it on time-out, the thread once it is done.
    WakingAtomic<TVariable*, TGateway> pendingWrite{this, nullptr};
    std::atomic<double> nextDownloadTime{0.0};
    std::atomic<bool> busy{false};  // a history download works on this gateway

    std::unique_ptr<TCommThread> thread;
    // Guards the device vector and the address.
    mutable platform::RwLock lock;

private:
    // Fails a pending write aimed at a device about to be freed, so the waiting page gets false.
    void FailPendingWriteOf(const TSensor* device);
    // Milliseconds from now (a tick count) until the first of the devices has a request due; TVariable::kNeverDue
    // when none will by time alone.
    uint32_t NextDueIn(uint32_t now) const;

    QString host;   // guarded by lock
    int32_t port;   // guarded by lock
    std::vector<TSensor*> sensors;  // owned; guarded by lock
    std::atomic<int> turnCursor{0};
};

// One device of a gateway's published list, paired with the known device of the same remote id.
struct TImportingSensor {
    std::unique_ptr<TSensor> imported;  // null for a known device that vanished from the list
    TSensor* existing = nullptr;        // not owned
    int32_t result = TGateway::irOk;
};

// Names of gateways and devices compared without regard to case, in the user's locale.
int CompareNames(const QString& a, const QString& b);
// Strict order by name, equal names by id.
bool CompareSensorsByName(const TSensor* a, const TSensor* b);

// Serves one gateway for the life of the program with the Modbus client it owns; the client is used on this
// thread only.
class TCommThread final : public platform::Thread {
public:
    TCommThread(bool createSuspended, TGateway* gateway);
    ~TCommThread() override;

    // The sleeps of the loop; each ends early when the thread is woken or asked to terminate.
    void SleepUntilTick(uint32_t tick);
    void SleepUntilWoken();

    TGateway* const gateway;
    const std::unique_ptr<TModbusClient> client;

protected:
    void execute() override;
};

} // namespace tolvane
