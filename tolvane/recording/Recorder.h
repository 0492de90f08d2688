#pragma once

#include "platform/Thread.h"
#include "tolvane/field/Globals.h"
#include "tolvane/recording/KeptEnergy.h"

#include <QChar>
#include <QDateTime>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>

struct sqlite3;

namespace tolvane {

class TGateway;
class TSensor;

// The workstation's recording thread: wakes every second and, at each new local minute, records what the
// communication threads read into the consumption, device-data, energy-quality and quality-check databases of
// the work folder and appends the CSV tree. Gateways that keep their own history are left to the download.
// The constructor and the destructor run on the owner's thread; everything else on the recorder thread (or on
// the test thread that drives Begin and Step instead of starting it).
class TRecorderThread final : public platform::Thread {
public:
    TRecorderThread(bool createSuspended, global::TAppContext& app);
    ~TRecorderThread() override;

    // Set as the thread's very last step, after every connection is closed; read by backup and restore.
    std::atomic<bool> stopped{false};

    // The loop's parts: Begin notes the current minute, day and ISO week, and the first time also takes the
    // devices' energy readings kept by the run before; Step is one wake-up (the settings change, then the tasks
    // of a new minute); End keeps the devices' energy readings for the next run and closes the connections.
    // Never throw.
    void Begin();
    void Step();
    void End();
    // Closes the four connections.
    void CloseDatabases();

    // Milliseconds a writer connection waits for another connection's lock before it gives up.
    static constexpr int kBusyTimeoutMs = 1500;

protected:
    void execute() override;

private:
    struct MonthCache {
        int month = 0;
        int year = 0;
    };

    void RunTasks(const QDateTime& t);
    void TakeSettings();

    // Gateways whose flags bit 0 is clear, each under its read lock, the list's read lock held around.
    void ForEachRecordingGateway(const std::function<void(TGateway&)>& fn) const;
    void ForEachRecordedDevice(const std::function<void(TGateway&, TSensor&)>& fn) const;
    // The gateway's energy-quality device when it is recorded.
    static TSensor* RecordedEqSensor(const TGateway& gateway);

    // Databases.
    bool OpenConsumptionDb(int year);
    void RecordQuarterEnergies(const QDateTime& t);
    // Kept energy readings (of the run before): a device's first reading settles whether its kept one stands.
    void AdoptKeptEnergies();
    bool SettleKeptEnergy(const TGateway& gateway, TSensor& device, const TEnergyReading& kept) const;
    bool KeepEnergy(TKeptEnergyWriter& writer, const TSensor& device, int64_t now) const;
    void KeepEnergies(const QDateTime& now);
    bool OpenMonthlyDb(const QString& fileName, const QDate& month, sqlite3*& db, MonthCache& cache,
                       const QString& tableScript);
    bool CheckDbVersion(const QString& path);
    void RecordStatistics(const QDateTime& t);
    void RecordThd(const QDateTime& t);
    void RecordPowerQuality(const QDateTime& t);
    void RecordEqCheckSample(const QDateTime& t);
    void LoadEqCheckResults(const QDate& d);

    // CSV tree (RecorderCsv.cpp).
    void InitCsvTree();
    void UpdateCsvTree();
    void SetCsvRoot(const QString& root);
    void WriteSummaryCsv(const QDateTime& t);
    void WriteMeasureTypeCsv(const QDateTime& t, int32_t measureType, const QString& folder, bool withLoads);
    void WriteOverallTotalsCsv(const QDateTime& t);
    void WriteDeviceEnergyCsv(const QDateTime& t);
    void WriteStatisticsCsv(const QDateTime& t);
    void WriteStatesCsv(const QDateTime& t);
    void WriteThdCsv(const QDateTime& t);
    void WritePowerQualityCsv(const QDateTime& t);
    void WriteEqCheckCsv(const QDate& d);
    void WriteEnergySettingsCsv(bool dailyMode, const QDateTime& p);
    void WriteDeviceList();
    // A device's folder, made when missing; empty when it cannot be made.
    QString DeviceFolder(const TSensor& device);
    // Appends a row to a device's file "<id>_<model>_<kind>_<a>-<b><suffix>.csv" in its folder.
    void AppendDeviceCsv(const TSensor& device, const char* kind, int a, int b, const std::function<QString()>& header,
                         const QString& row);

    global::TAppContext& m_app;
    global::TSettings m_settings;  // snapshot taken under the settings lock at each wake-up

    sqlite3* consSummDb = nullptr;
    sqlite3* eqDataDb = nullptr;
    sqlite3* eqCheckDb = nullptr;
    sqlite3* devDataDb = nullptr;

    int m_lastSchemaYear = 0;
    // Kept readings of devices still waiting for their first reading of this run; taken by the first Begin.
    std::unordered_map<int32_t, TEnergyReading> m_keptEnergies;
    bool m_keptTaken = false;
    MonthCache m_statCache, m_thdCache, m_eqDataCache;
    MonthCache m_eqCheckCache;  // ISO week and week-numbering year

    int m_notedMinute = -1;
    int m_notedDay = -1;
    int m_notedWeek = -1;

    QString csvRoot;  // empty: no CSV tree is written
    QString energiesDir, gasDir, waterDir, overallTotalDir, devicesDir, statesDir, settingsDir, checkEqDir;
    QChar decimalSeparator;
    QChar listSeparator;
    int32_t csvVariant = 0;
    QString csvSuffix;
    QDateTime m_lastChangeWrite;  // of the device settings log; invalid until the first change
    std::unordered_set<QString> m_deviceFolders;  // made in this run under csvRoot
};

} // namespace tolvane
