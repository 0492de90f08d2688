#pragma once

#include "tolvane/field/Variable.h"
#include "tolvane/field/VariableDef.h"
#include "tolvane/field/WakingAtomic.h"

#include <QChar>
#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class QDateTime;
struct sqlite3;

namespace tolvane {

class TCommThread;
class TConsumption;
class TGateway;
class TModbusClient;
struct TSensorModel;

// One aux-data key with the default a family applies in its constructor.
struct TAuxDataDefault {
    const char16_t* key;
    const char16_t* value;
};

// EN 50160 accumulators taken out of a device in one step (see TSensor::TakeEqCheckSample).
struct TEqCheckSample {
    int32_t thdCount = 0;
    double thdSum = 0.0;
    std::array<int32_t, 12> harmonicCounts{};
    std::array<double, 12> harmonicSums{};
};

// One field device behind a gateway; base of the device-family classes.
// Poll, the block reads and writes, Identify and OnVariableRead run on the gateway's communication thread only.
class TSensor {
public:
    // A plain device.
    TSensor(const QString& name, uint8_t unitId, int32_t model, int32_t id);
    // A device that may be a concentrator channel.
    TSensor(const QString& name, uint8_t unitId, int32_t model, int32_t channel, int32_t counterId, int32_t id);
    virtual ~TSensor();
    TSensor(const TSensor&) = delete;
    TSensor& operator=(const TSensor&) = delete;

    // Virtual operations, in slot order.
    virtual int32_t MeasureType() const;
    virtual int32_t GetOption(int32_t index) const;
    virtual bool HasFunction(int32_t kind) const;  // 0 state, 1 command, 2 pulse metering, 3 measuring
    virtual bool SupportsEqCheck() const;
    virtual void SetOptions(int32_t word);
    virtual void SetOption(int32_t index, int32_t value);
    virtual void SetAuxData(const QString& key, const QString& value);
    virtual void SetAuxDataMap(const std::map<QString, QString>& map);
    virtual TVariable* GetVariable(const QString& name, bool includeUnsupported = false) const;
    virtual int32_t GetRegisterFormat(const TVariable* variable) const;
    virtual uint8_t GetFunctionCode(const TVariable* variable) const;
    virtual uint16_t GetRegisterAddress(const TVariable* variable) const;
    virtual double GetScale(const TVariable* variable) const;
    virtual QString StateCsvHeader(QChar listSeparator) const;
    virtual QString StateCsvValues(QChar listSeparator, QChar decimalSeparator) const;
    virtual bool HasStateLog() const;
    virtual int32_t GeneralLayout() const;
    virtual bool IsVariableSupported(const TVariable* variable) const;
    virtual int32_t Identify(TCommThread* thread);
    virtual int32_t CheckConfiguration();
    virtual void OnVariableRead(TVariable* variable);

    void AddVariables(const TVariableDef* table, size_t count);
    void InitAuxData(const TAuxDataDefault* pairs, size_t count);
    // Rows of table sensorAuxData, written inside the caller's transaction; the SQLite error text, empty on
    // success.
    QString SaveAuxData(sqlite3* db) const;
    QString DeleteAuxData(sqlite3* db) const;

    const TSensorModel* DeviceModel() const;
    bool IsConcentrator() const;
    const TSensorModel* CounterModel() const;
    const TSensorModel* Model() const;
    QString AddressText() const;

    void SetGroups(const std::array<int32_t, 5>& ids);
    void SetGroup(int slot, int32_t id);
    bool IsInGroup(int32_t id) const;
    void SetEqSensor(bool flag);
    void ResetEqCheck();
    // The recorder's ten-minute read of the EN 50160 accumulators: a consistent copy, then cleared.
    TEqCheckSample TakeEqCheckSample();

    void Poll(TCommThread* thread);
    bool IsStopping() const;
    // Milliseconds from now (a tick count) until this device's turn has a request to send, 0 when it has one
    // already or the turn has other work (freeing a deleted device); TVariable::kNeverDue when nothing will fall
    // due by time alone.
    uint32_t NextDueIn(uint32_t now) const;
    // The same for the identification that a turn would run; families whose Identify reads no table rows
    // answer 0 (due at every turn that needs it).
    virtual uint32_t IdentificationDueIn(uint32_t now) const;
    // One request for the rows [first, first + count); the client's result, 0 for success.
    int32_t ReadRegisterBlock(TCommThread* thread, size_t first, uint32_t count);
    int32_t ReadBitBlock(TCommThread* thread, size_t first, uint32_t count);
    int32_t WriteRegisters(TCommThread* thread, TVariable* variable);
    int32_t WriteCoils(TCommThread* thread, TVariable* variable);

    // Recording: the recorder and the history download call these on their own thread, on a connection they
    // opened.
    void InsertStat(int64_t dt, int32_t dto, sqlite3* db);
    void InsertThd(int64_t dt, int32_t dto, sqlite3* db);
    void InsertHarmonics(int64_t dt, int32_t dto, sqlite3* db);
    void InsertEqCheckSample(int64_t dt, int32_t dto, sqlite3* db);
    void LoadEqCheckResult(sqlite3* db);
    QString EqCheckCsvLine(QChar listSeparator) const;
    double LastRemoteUpdate() const;
    bool SaveRemoteUpdate(sqlite3* db, double periodTime, int32_t aggregation);
    bool AddRemoteEnergy(sqlite3* db, double periodTime, int32_t aggregation, double energy);
    // The energy of the quarter that starts at quarter; false when the consumption database refused it.
    bool RecordQuarterEnergy(sqlite3* db, const QDateTime& quarter);
    bool ReadConsumption(const QDateTime& date, TConsumption& series, QString* errorText) const;
    QString CsvHeader(const std::vector<size_t>& list, QChar listSeparator) const;
    QString CsvValues(const std::vector<size_t>& list, QChar listSeparator, QChar decimalSeparator) const;
    QString EnergySettingsCsvLine(QChar listSeparator) const;
    QString GeneralCsvLine(int gatewayNumber, QChar listSeparator) const;

    uint8_t unitId;
    uint16_t channelStride;
    int32_t naMode;
    int32_t options;
    std::atomic<int32_t> configState;
    std::atomic<int32_t> commState;
    WakingAtomic<int32_t, TSensor> identState;
    bool identRequired;
    std::map<QString, QString> auxData;
    int32_t id;
    int32_t remoteId;
    QString name;
    int32_t model;
    int32_t counterId;
    int32_t channel;
    int32_t flags;
    int32_t loadId;
    std::array<int32_t, 5> groupIds;
    WakingAtomic<bool, TSensor> sampled;
    WakingAtomic<bool, TSensor> isEqSensor;
    WakingAtomic<bool, TSensor> deleted;
    std::atomic<bool> changed;
    TGateway* gateway;
    WakingAtomic<uint32_t, TSensor> pollFocusMask;
    std::vector<TVariable*> variables;
    size_t pollPosition;
    std::map<QString, size_t> variableIndex;
    std::vector<size_t> csvList;
    std::vector<size_t> statList;
    std::vector<size_t> thdList;
    std::vector<size_t> harmonicList;
    QString harmonicColumns;
    QString harmonicParams;
    QString thdColumns;
    QString thdParams;
    QString statColumns;
    QString statParams;
    std::atomic<double> lastEnergy;
    // UNIX time at which lastEnergy was taken, by the first reading or by the recorder. Stored before
    // lastEnergy, so a thread that sees a reading also sees its time.
    std::atomic<int64_t> lastEnergyTime;
    std::atomic<double> quarterEnergy;
    std::array<double, 3> lastRemoteUpdate;  // local date-times: daily, monthly, yearly
    std::atomic<int32_t> eqResult;
    // EN 50160 accumulators: the communication thread adds, the recorder takes; guarded by eqLock.
    int32_t thdCount;
    std::array<int32_t, 12> harmonicCounts;
    double thdSum;
    std::array<double, 12> harmonicSums;
    mutable std::mutex eqLock;

private:
    int32_t ReadBlock(TCommThread* thread, size_t first, uint32_t count, bool bits);
    int32_t SendWrite(TCommThread* thread, TVariable* variable, bool coil);
    void ServePendingWrite(TCommThread* thread);
};

} // namespace tolvane
