/*
 * Runs the recorder thread's one-second loop and, on each new local minute, writes SQLite rows
 * into the work folder: quarter-hour tasks, ten-minute tasks, per-minute power quality, a daily
 * settings snapshot and weekly quality-check results. Each task opens or reuses one of four
 * connection members and walks devices through ForEachRecordingGateway, which holds the gateway
 * list's read lock and each gateway's read lock. Writes go inside BEGIN IMMEDIATE transactions.
 * Quarter energies and kept energy baselines share one transaction, and a failed quarter puts the
 * in-memory energies back so the next quarter records the whole increase. Kept baselines are
 * loaded once by Begin, adopted as devices deliver their first reading, and written again by End.
 */
#include "tolvane/recording/Recorder.h"

#include "platform/Clock.h"
#include "tolvane/field/DbRout.h"
#include "tolvane/field/DebugRout.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/recording/Consumption.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// SQLITE_DONE is also accepted, so a result that ends with a finished step counts as success just
// like a plain OK.
bool succeeded(int rc) { return rc == SQLITE_OK || rc == SQLITE_DONE; }

// Nulling the reference lets callers test the member for an open connection, and lets closeDb run
// again on an already closed member, since closing a null handle does nothing.
void closeDb(sqlite3*& db)
{
    sqlite3_close_v2(db);
    db = nullptr;
}

// Opens a writer connection with the busy time-out; false (and no connection) on failure.
bool openUtf16(const QString& path, sqlite3*& db)
{
    // Any connection the reference still holds is closed first, so reopening never leaks the older
    // handle.
    closeDb(db);
    if (sqlite3_open16(path.utf16(), &db) != SQLITE_OK) {
        // sqlite3_open16 can hand back a handle even when it fails. Closing it here keeps the "no
        // connection" rule of the result.
        closeDb(db);
        return false;
    }
    sqlite3_busy_timeout(db, TRecorderThread::kBusyTimeoutMs);
    return true;
}

bool isRecorded(const TGateway& gateway, const TSensor& device)
{
    // A device is recorded only when both it and its gateway are sampled and it is not deleted;
    // all three are atomics read without locks.
    return device.sampled.load() && gateway.sampled.load() && !device.deleted.load();
}

// Moves a file aside without replacing anything; false when the name is taken or the move fails.
bool moveAside(const QString& from, const QString& to)
{
    // Checking first means an earlier moved-aside copy is never overwritten. A second old file
    // with the same target name simply stays where it is.
    return !QFileInfo::exists(to) && QFile::rename(from, to);
}

// Writes a tick's rows: rows(row) calls row(insert) once per row, in order. The rows share one commit, as a
// commit per row costs a disk flush per device. A transaction that SQLite gave up, or a refused commit, sends
// every row once more through a commit of its own, so a failing row still costs only that row; a refused BEGIN
// writes row by row.
template <typename Rows>
void WriteTickRows(sqlite3* db, const Rows& rows)
{
    // A tick without rows takes no write lock: another writer of the file must not make it wait for nothing.
    bool any = false;
    // This first pass only looks for a row. Rows is called up to three times, so it must yield the
    // same rows in the same order on every call.
    rows([&](const auto&) { any = true; });
    if (!any)
        return;
    // When BEGIN is refused, grouped is false and every insert below commits on its own.
    const bool grouped = succeeded(SqlExec(db, QStringLiteral("BEGIN IMMEDIATE;")));
    bool lost = false;
    try {
        rows([&](const auto& insert) {
            if (lost)
                return;
            insert();
            // Autocommit coming back on inside a group means SQLite rolled the whole transaction
            // back. The rest of the rows are then skipped, and all of them are sent again below.
            lost = grouped && sqlite3_get_autocommit(db);
        });
    } catch (...) {
        // The connection stays open for the next ticks, which must not write into a transaction left behind.
        if (!sqlite3_get_autocommit(db))
            SqlExec(db, QStringLiteral("ROLLBACK;"));
        throw;
    }
    // Returns when the rows were already written one by one, or when the group committed.
    if (!grouped || (!lost && succeeded(SqlExec(db, QStringLiteral("COMMIT;")))))
        return;
    if (!sqlite3_get_autocommit(db))
        SqlExec(db, QStringLiteral("ROLLBACK;"));
    // This replay also rewrites the rows that an abandoned transaction had taken with it, each in
    // its own autocommit.
    rows([](const auto& insert) { insert(); });
}

} // namespace

TRecorderThread::TRecorderThread(bool createSuspended, global::TAppContext& app) : m_app(app)
{
    // Settings are taken before the CSV tree is built, because InitCsvTree reads the root and
    // separators from m_settings.
    TakeSettings();
    InitCsvTree();
    if (!createSuspended)
        start();
}

TRecorderThread::~TRecorderThread()
{
    // The loop ends and End runs before waitFor returns. CloseDatabases can then run again without
    // harm, because closeDb leaves null members.
    terminate();
    waitFor();
    // A recorder that never ran still owns what a test's Step opened.
    CloseDatabases();
}

void TRecorderThread::execute()
{
    setCurrentThreadName(QStringLiteral("Recorder"));
    Begin();
    while (!sleepUnlessTerminated(std::chrono::milliseconds(1000)))
        Step();
    End();
    // Set only after End has closed every connection.
    stopped = true;
}

void TRecorderThread::End()
{
    try {
        // Exceptions are swallowed so that CloseDatabases below still runs.
        KeepEnergies(platform::localNow());
    } catch (...) {
        // The readings kept with the last quarter stand.
    }
    CloseDatabases();
}

void TRecorderThread::CloseDatabases()
{
    closeDb(consSummDb);
    closeDb(eqDataDb);
    closeDb(eqCheckDb);
    closeDb(devDataDb);
}

void TRecorderThread::TakeSettings()
{
    // The copy lets the rest of the tick read one consistent set of settings without holding the
    // lock.
    std::lock_guard guard(m_app.SettingsLock);
    m_settings = m_app.Settings;
}

void TRecorderThread::Begin()
{
    const QDateTime now = platform::localNow();
    // Noting the current minute means the starting minute's tasks are not run; the first tasks run
    // at the next minute change.
    m_notedMinute = now.time().minute();
    m_notedDay = now.date().day();
    m_notedWeek = now.date().weekNumber();
    // Only the first Begin loads the kept readings, so a test that calls Begin again does not
    // reload entries already settled.
    if (!m_keptTaken) {
        m_keptTaken = true;
        m_keptEnergies = LoadKeptEnergies(m_app.Config.workDir, now.date());
    }
}

void TRecorderThread::Step()
{
    try {
        TakeSettings();
        // Taken in one exchange, so a change notified while the log is written waits for the next wake-up.
        if (m_app.Gateways.TakeConfigurationChanged()) {
            UpdateCsvTree();
            // Change mode appends only the devices flagged as changed and refreshes the device
            // list.
            WriteEnergySettingsCsv(false, platform::localNow());
        }
        const QDateTime now = platform::localNow();
        // Several wake-ups fall in the same minute; only the first one after a change runs the
        // tasks.
        if (now.time().minute() == m_notedMinute)
            return;
        m_notedMinute = now.time().minute();
        // Stepping back on the time line keeps the instant right in the hour that repeats in autumn.
        RunTasks(now.addMSecs(-(now.time().second() * 1000 + now.time().msec())));
    } catch (...) {
        // A failing task skips the rest of this tick; the loop goes on.
    }
}

void TRecorderThread::RunTasks(const QDateTime& t)
{
    UpdateCsvTree();
    const int minute = t.time().minute();
    // Quarter tasks run at minutes 0, 15, 30 and 45, and ten-minute tasks at multiples of 10, so
    // minutes 0 and 30 run both groups.
    if (minute % 15 == 0) {
        RecordQuarterEnergies(t);
        WriteSummaryCsv(t);
        WriteOverallTotalsCsv(t);
        WriteDeviceEnergyCsv(t);
        RecordStatistics(t);
        WriteStatisticsCsv(t);
        WriteStatesCsv(t);
    }
    if (minute % 10 == 0) {
        RecordThd(t);
        WriteThdCsv(t);
        RecordEqCheckSample(t);
    }
    // The day-of-month comparison catches the first tick of a new day. That day's snapshot is
    // stamped at its midnight.
    if (t.date().day() != m_notedDay) {
        WriteEnergySettingsCsv(true, QDateTime(t.date(), QTime(0, 0)));
        m_notedDay = t.date().day();
    }
    RecordPowerQuality(t);
    WritePowerQualityCsv(t);
    if (t.date().weekNumber() != m_notedWeek) {
        // On the first tick of a new ISO week, d lies seven days back, inside the week that just
        // ended; its results are loaded and then written out.
        const QDate d = t.date().addDays(-7);
        LoadEqCheckResults(d);
        WriteEqCheckCsv(d);
        m_notedWeek = t.date().weekNumber();
    }
}

void TRecorderThread::ForEachRecordingGateway(const std::function<void(TGateway&)>& fn) const
{
    platform::ReadLockGuard listGuard(m_app.Gateways.lock);
    for (int i = 0; i < m_app.Gateways.Count(); ++i) {
        TGateway* gateway = m_app.Gateways.Get(i);
        // Gateways with bit 0 of flags set are skipped entirely.
        if (!gateway || (gateway->flags.load() & 1))
            continue;
        platform::ReadLockGuard guard(gateway->lock);
        fn(*gateway);
    }
}

void TRecorderThread::ForEachRecordedDevice(const std::function<void(TGateway&, TSensor&)>& fn) const
{
    ForEachRecordingGateway([&fn](TGateway& gateway) {
        for (int j = 0; j < gateway.SensorCount(); ++j) {
            TSensor* device = gateway.GetSensor(j);
            if (device && isRecorded(gateway, *device))
                fn(gateway, *device);
        }
    });
}

TSensor* TRecorderThread::RecordedEqSensor(const TGateway& gateway)
{
    const int32_t id = gateway.eqSensorId.load();
    // An id of 0 means the gateway has no energy-quality device.
    TSensor* device = id != 0 ? gateway.FindSensorById(id) : nullptr;
    return device && isRecorded(gateway, *device) ? device : nullptr;
}

bool TRecorderThread::OpenConsumptionDb(int year)
{
    const QString path = WorkFilePath(m_app.Config.workDir, ConsumptionDbFileName(year));
    // The lock is held across opening the file and running the schema scripts.
    std::lock_guard guard(m_app.ConsumptionDbLock);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_WAL;
    if (sqlite3_open_v2(path.toUtf8().constData(), &consSummDb, flags, nullptr) != SQLITE_OK) {
        closeDb(consSummDb);
        return false;
    }
    sqlite3_busy_timeout(consSummDb, kBusyTimeoutMs);
    // The schema and upgrade scripts run only on the first successful open for each year in this
    // run. Any transaction they leave open is rolled back before the connection closes.
    if (year != m_lastSchemaYear && (!succeeded(SqlExec(consSummDb, ConsumptionSchemaScript())) ||
                                     !succeeded(UpgradeConsumptionDb(consSummDb)))) {
        if (!sqlite3_get_autocommit(consSummDb))
            SqlExec(consSummDb, QStringLiteral("ROLLBACK;"));
        closeDb(consSummDb);
        return false;
    }
    m_lastSchemaYear = year;
    return true;
}

void TRecorderThread::RecordQuarterEnergies(const QDateTime& t)
{
    // Before the snapshot below, so that a rolled-back quarter keeps an adopted reading.
    AdoptKeptEnergies();
    // q is the start of the quarter that just ended. At 00:00 on the year's first day, q falls on
    // the year before, so that year's database gets the row.
    const QDateTime q = t.addSecs(-15 * 60);
    if (!OpenConsumptionDb(q.date().year()))
        return;
    // Another writer holds the file: skip the quarter with nothing changed; the next one covers both.
    if (!succeeded(SqlExec(consSummDb, QStringLiteral("BEGIN IMMEDIATE;")))) {
        closeDb(consSummDb);
        return;
    }

    // What a rolled-back quarter restores, so that the next quarter records the whole increase.
    struct Reading {
        double last, quarter;
        int64_t time;
    };
    // The snapshot covers every device of the recording gateways, recorded or not, because a
    // rollback must restore each one.
    std::unordered_map<int32_t, Reading> readings;
    ForEachRecordingGateway([&readings](TGateway& gateway) {
        for (int j = 0; j < gateway.SensorCount(); ++j)
            if (TSensor* d = gateway.GetSensor(j))
                readings[d->id] = {d->lastEnergy.load(), d->quarterEnergy.load(), d->lastEnergyTime.load()};
    });
    std::vector<std::pair<int32_t, double>> loadEnergies;
    std::vector<std::pair<int32_t, std::map<int32_t, double>>> groupEnergies;
    {
        platform::ReadLockGuard guard(m_app.MeasureGroups.lock);
        for (int i = 0; i < m_app.MeasureGroups.Count(); ++i)
            groupEnergies.emplace_back(m_app.MeasureGroups.Get(i)->id, m_app.MeasureGroups.Get(i)->Energies(0));
    }
    {
        platform::ReadLockGuard guard(m_app.Loads.lock);
        for (int i = 0; i < m_app.Loads.Count(); ++i)
            loadEnergies.emplace_back(m_app.Loads.Get(i)->id, m_app.Loads.Get(i)->Energy(0));
    }

    // Slot 0 of groups and loads is cleared here. A failed quarter adds the copies above back.
    m_app.MeasureGroups.ResetEnergy(0);
    m_app.Loads.ResetEnergy(0);
    bool ok = true;
    {
        // The quarter's increments share a few prepared statements, finalized before the connection closes.
        TConsumptionStatements statements(consSummDb);
        // The readings go with the rows they end at: a crash can never leave them ahead of the rows.
        TKeptEnergyWriter keeper(consSummDb);
        const int64_t now = t.toSecsSinceEpoch();
        ForEachRecordingGateway([&](TGateway& gateway) {
            // The first failing device stops the writing. The remaining gateways are still
            // visited, but the ok test skips their devices.
            for (int j = 0; ok && j < gateway.SensorCount(); ++j)
                if (TSensor* d = gateway.GetSensor(j))
                    ok = d->RecordQuarterEnergy(consSummDb, q) && KeepEnergy(keeper, *d, now);
        });
        ok = ok && m_app.MeasureGroups.SaveQuarterEnergy(consSummDb, q);
        ok = ok && m_app.Loads.SaveQuarterEnergy(consSummDb, q);
    }
    if (ok && succeeded(SqlExec(consSummDb, QStringLiteral("COMMIT;")))) {
        closeDb(consSummDb);
        return;
    }

    // Reached when a row, the baseline or the COMMIT failed. The connection is closed on both
    // paths, so each quarter reopens it.
    SqlExec(consSummDb, QStringLiteral("ROLLBACK;"));
    closeDb(consSummDb);
    ForEachRecordingGateway([&readings](TGateway& gateway) {
        for (int j = 0; j < gateway.SensorCount(); ++j) {
            TSensor* d = gateway.GetSensor(j);
            const auto it = d ? readings.find(d->id) : readings.end();
            if (it != readings.end()) {
                d->lastEnergyTime = it->second.time;
                d->lastEnergy = it->second.last;
                d->quarterEnergy = it->second.quarter;
            }
        }
    });
    // The counters are cleared again before the copies are added back. NaN copies are skipped, so
    // a slot that held no value stays cleared.
    m_app.MeasureGroups.ResetEnergy(0);
    m_app.Loads.ResetEnergy(0);
    {
        platform::ReadLockGuard guard(m_app.MeasureGroups.lock);
        for (const auto& [groupId, energies] : groupEnergies)
            if (TMeasureGroup* group = m_app.MeasureGroups.FindById(groupId))
                for (const auto& [loadId, energy] : energies)
                    if (!std::isnan(energy))
                        group->AddEnergy(loadId, energy, 0);
    }
    for (const auto& [loadId, energy] : loadEnergies)
        if (!std::isnan(energy))
            m_app.Loads.AddEnergy(loadId, energy, 0);
}

void TRecorderThread::AdoptKeptEnergies()
{
    // Once every kept reading is settled, the map stays empty and the walk is skipped.
    if (m_keptEnergies.empty())
        return;
    std::unordered_set<int32_t> waiting;
    ForEachRecordingGateway([&](TGateway& gateway) {
        for (int j = 0; j < gateway.SensorCount(); ++j) {
            TSensor* d = gateway.GetSensor(j);
            const auto it = d ? m_keptEnergies.find(d->id) : m_keptEnergies.end();
            if (it == m_keptEnergies.end())
                continue;
            // True means the kept reading is settled, whether adopted or refused, and is dropped.
            // False keeps it for the next quarter.
            if (SettleKeptEnergy(gateway, *d, it->second))
                m_keptEnergies.erase(it);
            else
                waiting.insert(d->id);
        }
    });
    // The entries left are those whose ids were not found on any recording gateway; each is
    // dropped with a debug line.
    std::erase_if(m_keptEnergies, [&waiting](const auto& entry) {
        if (waiting.contains(entry.first))
            return false;
        DebugPrint("Kept energy reading of device %d unused: no such recorded device", int(entry.first));
        return true;
    });
}

bool TRecorderThread::SettleKeptEnergy(const TGateway& gateway, TSensor& device, const TEnergyReading& kept) const
{
    const std::optional<TEnergyReading> first = EnergyReadingOf(device);
    QString refusal;
    // Refusals are logged and return true, so the device starts from its own first reading and the
    // kept one is dropped.
    if (!isRecorded(gateway, device)) {
        refusal = QStringLiteral("device not sampled");
    } else if (!first) {
        refusal = QStringLiteral("no %1 counter").arg(kept.counter);
    } else if (std::isnan(first->value)) {
        // Not read yet in this run: as if it had been unreachable since.
        return false;
    } else {
        // Empty when the kept reading matches in model and counter, is not above the first
        // reading, and lies within maxEnergyGap seconds of it.
        refusal = KeptEnergyRefusal(kept, *first, m_app.Config.maxEnergyGap);
    }
    if (!refusal.isEmpty()) {
        DebugPrint("Energy of device %d recorded from its first reading: %s", int(device.id), qUtf8Printable(refusal));
        return true;
    }
    // The communication thread writes lastEnergy only while it holds no reading, which it does now.
    device.lastEnergyTime = kept.dt;
    device.lastEnergy = kept.value;
    return true;
}

bool TRecorderThread::KeepEnergy(TKeptEnergyWriter& writer, const TSensor& device, int64_t now) const
{
    // A kept reading still waiting for the device's first one stays as it is in the file.
    if (m_keptEnergies.contains(device.id))
        return true;
    std::optional<TEnergyReading> reading = EnergyReadingOf(device);
    // Devices without an energy counter are not a failure.
    if (!reading)
        return true;
    // "No reading" is as new as the moment it is written, so no older reading of another file outlives it.
    if (std::isnan(reading->value))
        reading->dt = now;
    // A refused write returns false, which rolls the caller's whole transaction back.
    return writer.Write(*reading);
}

void TRecorderThread::KeepEnergies(const QDateTime& now)
{
    // Adopting first lets every device settled now write its current baseline rather than be held
    // back as waiting.
    AdoptKeptEnergies();
    // The year used is that of the stop time, not that of the last quarter.
    if (!OpenConsumptionDb(now.date().year()))
        return;
    bool ok = succeeded(SqlExec(consSummDb, QStringLiteral("BEGIN IMMEDIATE;")));
    if (ok) {
        TKeptEnergyWriter keeper(consSummDb);
        const int64_t time = now.toSecsSinceEpoch();
        ForEachRecordingGateway([&](TGateway& gateway) {
            for (int j = 0; ok && j < gateway.SensorCount(); ++j)
                if (const TSensor* d = gateway.GetSensor(j))
                    ok = KeepEnergy(keeper, *d, time);
        });
    }
    // On any failure the baselines written with the last quarter stay in the file.
    if (!ok || !succeeded(SqlExec(consSummDb, QStringLiteral("COMMIT;"))))
        SqlExec(consSummDb, QStringLiteral("ROLLBACK;"));
    closeDb(consSummDb);
}

bool TRecorderThread::CheckDbVersion(const QString& path)
{
    // A missing file passes; the caller creates it.
    if (!QFileInfo::exists(path))
        return true;
    sqlite3* db = nullptr;
    int32_t version = 0;
    const bool read = openUtf16(path, db) && succeeded(SqlGetUserVersion(db, version));
    closeDb(db);
    // A file whose user version cannot be read is not opened or moved.
    if (!read)
        return false;
    if (version >= kRecordingDbVersion)
        return true;
    const int dot = path.lastIndexOf(u'.');
    // For example, "data.db" becomes "data-104.db".
    const QString target = path.left(dot) + QStringLiteral("-104") + path.mid(dot);
    if (!moveAside(path, target))
        return false;
    // Journal, WAL and shared-memory files follow the main file under the new name. A companion
    // that fails to move is left in place.
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
        const QString from = path + QLatin1String(companion);
        if (QFileInfo::exists(from))
            moveAside(from, target + QLatin1String(companion));
    }
    return true;
}

bool TRecorderThread::OpenMonthlyDb(const QString& fileName, const QDate& month, sqlite3*& db, MonthCache& cache,
                                    const QString& tableScript)
{
    // The connection is reused while the cache's month and year match and it is still open.
    if (cache.month == month.month() && cache.year == month.year() && db)
        return true;
    closeDb(db);
    const QString path = WorkFilePath(m_app.Config.workDir, fileName);
    if (!CheckDbVersion(path) || !openUtf16(path, db))
        return false;
    // The user version and the table script go in one transaction, so a failure leaves neither.
    if (!succeeded(SqlExec(db, QStringLiteral("BEGIN IMMEDIATE;"))) ||
        !succeeded(SqlSetUserVersion(db, kRecordingDbVersion)) || !succeeded(SqlExec(db, tableScript)) ||
        !succeeded(SqlExec(db, QStringLiteral("COMMIT;")))) {
        closeDb(db);
        return false;
    }
    // The cache is set only after success, so a failed open is retried on the next call.
    cache = {month.month(), month.year()};
    return true;
}

void TRecorderThread::RecordStatistics(const QDateTime& t)
{
    // Statistics and THD share devDataDb but keep separate caches. The first call of either in a
    // new month reopens the connection and runs its own table script.
    if (!OpenMonthlyDb(DevDataDbFileName(t.date().year(), t.date().month()), t.date(), devDataDb, m_statCache,
                       StatTableScript()))
        return;
    const int64_t dt = t.toSecsSinceEpoch();
    // Each row stores the UTC offset next to the UNIX time, so the repeated hour in autumn can
    // still be told apart.
    const int32_t dto = t.offsetFromUtc();
    WriteTickRows(devDataDb, [&](const auto& row) {
        ForEachRecordedDevice([&](TGateway&, TSensor& d) {
            if (!d.statList.empty())
                row([&] { d.InsertStat(dt, dto, devDataDb); });
        });
    });
}

void TRecorderThread::RecordThd(const QDateTime& t)
{
    if (!OpenMonthlyDb(DevDataDbFileName(t.date().year(), t.date().month()), t.date(), devDataDb, m_thdCache,
                       ThdTableScript()))
        return;
    const int64_t dt = t.toSecsSinceEpoch();
    const int32_t dto = t.offsetFromUtc();
    WriteTickRows(devDataDb, [&](const auto& row) {
        ForEachRecordedDevice([&](TGateway&, TSensor& d) {
            if (!d.thdList.empty())
                row([&] { d.InsertThd(dt, dto, devDataDb); });
        });
    });
}

void TRecorderThread::RecordPowerQuality(const QDateTime& t)
{
    if (!OpenMonthlyDb(EqDataDbFileName(t.date().year(), t.date().month()), t.date(), eqDataDb, m_eqDataCache,
                       HarmonicTableScript() + ThdTableScript()))
        return;
    const int64_t dt = t.toSecsSinceEpoch();
    const int32_t dto = t.offsetFromUtc();
    WriteTickRows(eqDataDb, [&](const auto& row) {
        ForEachRecordingGateway([&](TGateway& gateway) {
            if (TSensor* d = RecordedEqSensor(gateway)) {
                if (!d->harmonicList.empty())
                    row([&] { d->InsertHarmonics(dt, dto, eqDataDb); });
                if (!d->thdList.empty())
                    row([&] { d->InsertThd(dt, dto, eqDataDb); });
            }
        });
    });
}

void TRecorderThread::RecordEqCheckSample(const QDateTime& t)
{
    // Ten minutes back places the 00:00 sample of a Monday in the week that just ended.
    const QDate s = t.addSecs(-10 * 60).date();
    int weekYear = 0;
    const int week = s.weekNumber(&weekYear);
    // MonthCache's fields hold the ISO week and the week-numbering year here.
    if (week != m_eqCheckCache.month || weekYear != m_eqCheckCache.year || !eqCheckDb) {
        const QString path = WorkFilePath(m_app.Config.workDir, EqCheckDbFileName(weekYear, week));
        if (!openUtf16(path, eqCheckDb) || !succeeded(SqlExec(eqCheckDb, QStringLiteral("BEGIN IMMEDIATE;"))) ||
            !succeeded(SqlExec(eqCheckDb, EqCheckTableScript())) ||
            !succeeded(SqlExec(eqCheckDb, QStringLiteral("COMMIT;")))) {
            closeDb(eqCheckDb);
            return;
        }
        m_eqCheckCache = {week, weekYear};
    }
    const int64_t dt = t.toSecsSinceEpoch();
    const int32_t dto = t.offsetFromUtc();
    ForEachRecordingGateway([&](TGateway& gateway) {
        // These samples are inserted outside any explicit transaction.
        if (TSensor* d = RecordedEqSensor(gateway))
            d->InsertEqCheckSample(dt, dto, eqCheckDb);
    });
}

void TRecorderThread::LoadEqCheckResults(const QDate& d)
{
    int weekYear = 0;
    const int week = d.weekNumber(&weekYear);
    const QString path = WorkFilePath(m_app.Config.workDir, EqCheckDbFileName(weekYear, week));
    if (!QFileInfo::exists(path))
        return;
    sqlite3* db = nullptr;
    // The empty IMMEDIATE transaction succeeds only when no other connection holds the write lock
    // within the busy time-out; the results are loaded only then.
    if (openUtf16(path, db) && succeeded(SqlExec(db, QStringLiteral("BEGIN IMMEDIATE;"))) &&
        succeeded(SqlExec(db, QStringLiteral("COMMIT;")))) {
        ForEachRecordingGateway([db](TGateway& gateway) {
            if (TSensor* device = RecordedEqSensor(gateway))
                device->LoadEqCheckResult(db);
        });
    }
    closeDb(db);
}

} // namespace tolvane
