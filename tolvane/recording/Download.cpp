/*
 * Walks one gateway's history hour by hour and stores the energies of its monthly, daily and
 * hourly XML files, while a scheduler thread starts one such walk at a time. TDownloaderThread
 * wakes each second and, once per 15-second slot, builds a TGatewayDownloadThread for the first
 * due gateway; that thread starts in its constructor and runs execute. Each step asks the gateway
 * to change folder with DirectoryCommand, opens the year's consumption database and the
 * remote-update database, opens a transaction on both, fetches and parses one file, and commits.
 * Device times changed in memory are kept in m_touched so that Rollback can put them back together
 * with the database rows. The malformed-file counts are shared by all download threads under their
 * own mutex.
 */
#include "tolvane/recording/Download.h"

#include "platform/Clock.h"
#include "platform/HttpGet.h"
#include "platform/RwLock.h"
#include "tolvane/field/DbRout.h"
#include "tolvane/field/DebugRout.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/recording/Recorder.h"

#include <QHash>
#include <QXmlStreamReader>

#include <sqlite3.h>

#include <cmath>
#include <mutex>
#include <optional>

namespace tolvane {

// Raised by each TGatewayDownloadThread constructor and lowered by its destructor, so it counts
// download objects alive, including one whose walk has ended but which the scheduler has not yet
// freed.
std::atomic<int32_t> RunningDownloadCount{0};

namespace {

// Tries per request in Request; a non-2xx status ends the tries at once.
constexpr int kAttempts = 3;

// Treats both an OK and a DONE code as success, for calls that may end on either.
bool succeeded(int rc) { return rc == SQLITE_OK || rc == SQLITE_DONE; }

// The walk counts whole hours of the local calendar, so wall-clock times are kept with the UTC spec: no
// daylight-saving shift creeps into the arithmetic.
QDateTime wallClock(const QDateTime& t) { return QDateTime(t.date(), t.time(), Qt::UTC); }
QDateTime wallFromDouble(double value) { return wallClock(LocalDateTimeFromDouble(value)); }

// The unsigned cast with %02u or %04u pads with leading zeros, e.g. 7 gives "07" and fmt4(2024)
// gives "2024".
QString fmt2(int n) { return QString::asprintf("%02u", unsigned(n)); }
QString fmt4(int n) { return QString::asprintf("%04u", unsigned(n)); }

using DeviceValue = TGatewayDownloadThread::DeviceValue;

// Energies are machine data: C-locale decimals only, and nothing negative, non-finite or beyond what a series
// cell holds (such a value would fail the whole file for every device).
std::optional<double> energyOf(const QStringView text)
{
    bool ok = false;
    const double v = text.toString().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0.0 || v >= kMaxSeriesEnergy)
        return std::nullopt;
    return v;
}

// History files that were not well-formed, by URL, with the downloads in a row that found them so. A file cut
// off for good on the gateway would otherwise stop its history at that hour forever.
constexpr int kMalformedRunsBeforeSkip = 3;
// Guards malformedRuns, which every download thread reads and writes.
std::mutex malformedMutex;
QHash<QString, int> malformedRuns;

// Counts one more download that found the file malformed; true when it is to be passed over from now on.
bool PassOverMalformed(const QString& url)
{
    std::lock_guard guard(malformedMutex);
    // The first and second failing downloads raise the count to 1 and 2 and return false. The
    // third reaches 3, drops the entry and returns true, so any later failure counts from 1 again.
    if (++malformedRuns[url] < kMalformedRunsBeforeSkip)
        return false;
    malformedRuns.remove(url);
    return true;
}

// Called once the file parses, so only failures in a row add up.
void ForgetMalformed(const QString& url)
{
    std::lock_guard guard(malformedMutex);
    malformedRuns.remove(url);
}

// Reads the "Device" children of a "values" document. False when the body is not a plain well-formed document
// (document type declarations are refused); hasValues tells whether the top-level element is "values".
bool parseHistory(const QByteArray& body, std::vector<DeviceValue>& out, bool& hasValues)
{
    QXmlStreamReader xml(body);
    int depth = 0;
    bool inValues = false;
    DeviceValue* device = nullptr;
    int eaDepth = 0;  // depth of the device's first "Ea" while its first child is awaited
    bool eaSeen = false;
    hasValues = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD)
            return false;
        // The token right after the first Ea start decides its energy. Text goes through energyOf;
        // anything else, such as the end tag of an empty Ea, leaves the energy empty. Invalid
        // tokens are passed over, so the wait goes on.
        if (eaDepth && token != QXmlStreamReader::Invalid) {
            if (token == QXmlStreamReader::Characters)
                device->energy = energyOf(xml.text());
            eaDepth = 0;
        }
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1) {
                // Only a root named values makes its Device children count; any other root parses
                // to an empty list with hasValues false.
                inValues = xml.name() == QLatin1StringView("values");
                hasValues = inValues;
            } else if (inValues && depth == 2 && xml.name() == QLatin1StringView("Device")) {
                bool ok = false;
                // A missing or non-numeric ID becomes -1, which StoreBody matches to no device.
                const int32_t id = xml.attributes().value(QLatin1StringView("ID")).toString().toInt(&ok);
                out.push_back({ok ? id : -1, std::nullopt});
                // The pointer into out stays valid until the next push_back, and the next Device
                // only comes after depth 2 has closed and reset it.
                device = &out.back();
                eaSeen = false;
            } else if (device && depth == 3 && !eaSeen && xml.name() == QLatin1StringView("Ea")) {
                eaSeen = true;
                eaDepth = depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 2)
                device = nullptr;
            --depth;
        }
    }
    // A body cut off before its end leaves hasError true, so a truncated file is refused as well.
    return !xml.hasError();
}

} // namespace

QByteArray EncodeGatewayUrl(const QString& url)
{
    static const QByteArray special = "\"*<>#%{}|\\^[]`";
    const QByteArray utf8 = url.toUtf8();
    // The first '?' splits path from query: a '+' before it, or anywhere when there is none, is
    // encoded.
    const qsizetype query = utf8.indexOf('?');
    QByteArray out;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const bool encode =
            c < 0x21 || c > 0x7F || special.contains(char(c)) || (c == '+' && (query < 0 || i < query));
        if (encode)
            out += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        else
            out += char(c);
    }
    return out;
}

TGatewayDownloadThread::TGatewayDownloadThread(TGateway* gateway, const QDateTime& now, global::TAppContext& app,
                                               const TDownloadOptions& options)
    : m_gateway(gateway), m_now(wallClock(now)), m_app(app), m_options(options)
{
    // busy and the count are set before start so they hold for the whole run; the destructor
    // clears them only after waitFor.
    m_gateway->busy = true;
    ++RunningDownloadCount;
    m_host = m_gateway->Host();
    if (m_options.httpPort != 80)
        m_host += u':' + QString::number(m_options.httpPort);
    // Started last, once m_host is built, since execute reads it.
    start();
}

TGatewayDownloadThread::~TGatewayDownloadThread()
{
    // Ends the run and waits for it before the count is lowered and busy is cleared.
    terminate();
    waitFor();
    --RunningDownloadCount;
    m_gateway->busy = false;
}

QDateTime TGatewayDownloadThread::StartStep() const
{
    double earliest = 0.0;
    {
        platform::ReadLockGuard guard(m_gateway->lock);
        for (int i = 0, n = m_gateway->SensorCount(); i < n; ++i) {
            const TSensor* device = m_gateway->GetSensor(i);
            if (!device)
                continue;
            const double last = device->LastRemoteUpdate();
            // Takes the earliest last remote update over the devices, so the walk resumes where
            // the device furthest behind stopped.
            earliest = i == 0 ? last : std::min(earliest, last);
        }
    }
    const QDateTime first(QDate(2013, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime value = wallFromDouble(earliest);
    // With no usable time the walk starts at 2013-02-01 00:00. That step is midnight on day 1, so
    // its first period is the monthly file of January 2013.
    if (!value.isValid() || value < first)
        return QDateTime(QDate(2013, 2, 1), QTime(0, 0), Qt::UTC);
    // Two hours on, because a step's hourly period is the hour before it: a last update at 10:00
    // gives step 12:00, whose hourly period is 11:00.
    return value.addSecs(2 * 3600);
}

void TGatewayDownloadThread::execute()
{
    QDateTime step = StartStep();
    // Hourly files are fetched only from the first of last month and daily files only from 1
    // January of last year; monthly files have no limit. For example, now 2024-03-15 gives
    // 2024-02-01 and 2023-01-01.
    const QDate monthStart(m_now.date().year(), m_now.date().month(), 1);
    const QDateTime hourLimit(monthStart.addMonths(-1), QTime(0, 0), Qt::UTC);
    const QDateTime dayLimit(QDate(m_now.date().year() - 1, 1, 1), QTime(0, 0), Qt::UTC);
    bool hardFailure = false;

    while (!terminated() && step <= m_now && !hardFailure && !m_gateway->deleted) {
        m_skipTarget = QDateTime();
        const bool midnight = step.time() == QTime(0, 0);
        // Coarsest first. caYearly takes the month file from the year folder, caMonthly the day
        // file from the month folder, and caDaily the hour file from the day folder.
        for (int aggregation = caYearly; aggregation >= caDaily; --aggregation) {
            QDateTime period;
            bool taken = false;
            if (aggregation == caDaily) {
                period = step.addSecs(-3600);
                taken = period >= hourLimit;
            } else if (aggregation == caMonthly) {
                period = QDateTime(step.date().addDays(-1), QTime(0, 0), Qt::UTC);
                taken = midnight && period >= dayLimit;
            } else {
                const QDate d = step.date();
                period = QDateTime(QDate(d.year(), d.month(), 1).addMonths(-1), QTime(0, 0), Qt::UTC);
                taken = midnight && d.day() == 1;
            }
            if (!taken)
                continue;

            const Result dir = DirectoryCommand(period, aggregation);
            // A missing folder or an HTTP error status drops the finer files of this step. Only a
            // missing folder sets m_skipTarget.
            if (dir == rSkip)
                break;
            hardFailure = dir == rFail || !OpenDatabases(period.date().year());
            // A transaction is begun only on a connection in autocommit, that is with none open.
            // BEGIN IMMEDIATE takes the write lock up front, so a busy database fails here and not
            // halfway through the file.
            for (sqlite3* db : {m_consDb, m_infoDb})
                if (!hardFailure && sqlite3_get_autocommit(db))
                    hardFailure = !succeeded(SqlExec(db, QStringLiteral("BEGIN IMMEDIATE;")));
            // Each file commits on its own, so an earlier file of the step stays stored when a
            // later one fails.
            hardFailure = hardFailure || FetchFile(period, aggregation) == rFail || !Commit();
            if (hardFailure)
                break;
        }
        // Undoes whatever a break left open and restores device times; after a successful Commit
        // it has nothing to do.
        Rollback();
        if (m_skipTarget.isValid())
            step = m_skipTarget;
        step = step.addSecs(3600);
    }

    CloseDatabases();
    // After a hard failure the gateway is due again in five minutes; otherwise at minute 5 of the
    // next hour, e.g. now 14:37:20 gives 15:05:20.
    const QDateTime next = hardFailure ? m_now.addSecs(5 * 60)
                                       : QDateTime(m_now.date(),
                                                   QTime(m_now.time().hour(), 5, m_now.time().second(),
                                                         m_now.time().msec()),
                                                   Qt::UTC)
                                             .addSecs(3600);
    m_gateway->nextDownloadTime = LocalDateTimeToDouble(next);
}

void TGatewayDownloadThread::onTerminate() { m_cancel.cancel(); }

TGatewayDownloadThread::Result TGatewayDownloadThread::Request(const QString& url, QByteArray& body) const
{
    platform::HttpGetOptions options;
    options.connectTimeoutMs = m_options.timeoutMs;
    options.readTimeoutMs = m_options.timeoutMs;
    options.cancel = &m_cancel;
    const QByteArray encoded = EncodeGatewayUrl(url);
    // The loop also stops when the thread is told to end and then returns rFail, so a cancel ends
    // the walk as a hard failure.
    for (int attempt = 0; attempt < kAttempts && !terminated(); ++attempt) {
        platform::HttpGetResult reply = platform::HttpGet(encoded, options);
        if (reply.ok) {
            body = std::move(reply.body);
            return rOk;
        }
        // A status outside 2xx is the gateway's answer; no status, or a 2xx cut short, is the line's fault.
        if (reply.status != 0 && (reply.status < 200 || reply.status > 299))
            return rSkip;
    }
    return rFail;
}

TGatewayDownloadThread::Result TGatewayDownloadThread::DirectoryCommand(const QDateTime& period, int aggregation)
{
    const QDate d = period.date();
    // Backslash path for the gateway's cd command: always the year, the month for the monthly and
    // daily levels, and the day for daily. For example, daily 2024-02-10 gives
    // \dataic\2024\02\10\.
    QString dir = QStringLiteral("\\dataic\\") + fmt4(d.year()) + u'\\';
    if (aggregation <= caMonthly)
        dir += fmt2(d.month()) + u'\\';
    if (aggregation == caDaily)
        dir += fmt2(d.day()) + u'\\';
    QByteArray body;
    const Result result = Request(QStringLiteral("http://") + m_host + QStringLiteral("/command.xml?cd b") + dir, body);
    if (result != rOk)
        return result;
    // Any other reply, ignoring case and surrounding blanks, counts as a missing folder.
    if (QString::fromUtf8(body).trimmed().compare(QLatin1StringView("ResDIR: done"), Qt::CaseInsensitive) == 0)
        return rOk;
    // The gateway has no such folder: go on after the day, month or year the period lies in.
    m_skipTarget = aggregation == caDaily     ? QDateTime(d.addDays(1), QTime(0, 0), Qt::UTC)
                   : aggregation == caMonthly ? QDateTime(QDate(d.year(), d.month(), 1).addMonths(1), QTime(0, 0), Qt::UTC)
                                              : QDateTime(QDate(d.year() + 1, 1, 1), QTime(0, 0), Qt::UTC);
    return rSkip;
}

bool TGatewayDownloadThread::OpenDatabases(int year)
{
    // The yearly database stays open while periods stay in its year; the remote-update database is
    // opened once for the whole walk.
    if (m_consDb && m_consYear == year)
        return true;
    if (m_consDb) {
        // No transaction is open here, since each file is committed or rolled back before the next
        // period is taken.
        sqlite3_close(m_consDb);
        m_consDb = nullptr;
    }
    const QString consPath = WorkFilePath(m_app.Config.workDir, ConsumptionDbFileName(year));
    const QString infoPath = WorkFilePath(m_app.Config.workDir, QString::fromUtf16(kRemoteUpdateDbFileName));
    // Held across the open and the schema script, so that creating a year's file is serialised
    // with other holders of ConsumptionDbLock.
    std::lock_guard guard(m_app.ConsumptionDbLock);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_WAL;
    bool ok = sqlite3_open_v2(consPath.toUtf8().constData(), &m_consDb, flags, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(m_consDb, TRecorderThread::kBusyTimeoutMs);
        ok = succeeded(SqlExec(m_consDb, ConsumptionSchemaScript()));
        // A schema script that fails partway may leave a transaction open; it is rolled back
        // before the close.
        if (!ok && !sqlite3_get_autocommit(m_consDb))
            SqlExec(m_consDb, QStringLiteral("ROLLBACK;"));
    }
    if (ok && !m_infoDb) {
        ok = sqlite3_open16(infoPath.utf16(), &m_infoDb) == SQLITE_OK;
        if (ok) {
            sqlite3_busy_timeout(m_infoDb, TRecorderThread::kBusyTimeoutMs);
            // The system database creates the table when it attaches the file; a file made here needs it too.
            QString table = RemoteUpdateTableScript();
            ok = succeeded(SqlExec(m_infoDb, table.replace(QLatin1StringView("info.remoteUpdate"),
                                                           QLatin1StringView("main.remoteUpdate"))));
        }
        if (!ok) {
            // SQLite can hand back a handle even when the open fails, so it is closed either way.
            sqlite3_close(m_infoDb);
            m_infoDb = nullptr;
        }
    }
    if (!ok) {
        // Also covers a failed open of the yearly file. m_infoDb stays open when it was already
        // open and only the yearly file failed.
        sqlite3_close(m_consDb);
        m_consDb = nullptr;
        return false;
    }
    m_consYear = uint16_t(year);
    return true;
}

void TGatewayDownloadThread::CloseDatabases()
{
    // Rolled back first, so device times touched by an unfinished file are restored before the
    // connections close.
    Rollback();
    sqlite3_close(m_consDb);
    sqlite3_close(m_infoDb);
    m_consDb = nullptr;
    m_infoDb = nullptr;
    m_consYear = 0;
}

TGatewayDownloadThread::Result TGatewayDownloadThread::FetchFile(const QDateTime& period, int aggregation)
{
    const QDate d = period.date();
    // Hourly period 2024-02-10 05:00 gives /SD/dataic/2024/02/10/ich05.xml; that day's daily file
    // is /SD/dataic/2024/02/icd10.xml, and February's monthly file is /SD/dataic/2024/icm02.xml.
    QString url = QStringLiteral("http://") + m_host + QStringLiteral("/SD/dataic/") + fmt4(d.year()) + u'/';
    if (aggregation == caYearly)
        url += QStringLiteral("icm") + fmt2(d.month());
    else if (aggregation == caMonthly)
        url += fmt2(d.month()) + QStringLiteral("/icd") + fmt2(d.day());
    else
        url += fmt2(d.month()) + u'/' + fmt2(d.day()) + QStringLiteral("/ich") + fmt2(period.time().hour());
    url += QStringLiteral(".xml");

    QByteArray body;
    const Result result = Request(url, body);
    if (result != rOk)
        return result;
    // An empty body is passed over without touching the malformed counts.
    if (body.isEmpty())
        return rSkip;
    std::vector<DeviceValue> values;
    bool hasValues = false;
    // A broken document is fetched again at the next download, until it has failed in a few downloads in a row.
    if (!parseHistory(body, values, hasValues)) {
        // rFail ends the walk, so the file is fetched again at the next download five minutes on.
        if (!PassOverMalformed(url))
            return rFail;
        DebugPrint("History file %s skipped: not well-formed in %d downloads in a row", qUtf8Printable(url),
                   kMalformedRunsBeforeSkip);
        return rSkip;
    }
    ForgetMalformed(url);
    // A well-formed file with another root stores nothing but still counts as done.
    if (!hasValues)
        return rOk;
    // StoreBody has already rolled back on failure, so rSkip lets the walk go on past this file.
    return StoreBody(values, period, aggregation) ? rOk : rSkip;
}

bool TGatewayDownloadThread::StoreBody(const std::vector<DeviceValue>& values, const QDateTime& period,
                                       int aggregation)
{
    m_app.MeasureGroups.ResetEnergy(1);
    m_app.Loads.ResetEnergy(1);
    const double p = LocalDateTimeToDouble(period);
    bool ok = true;
    for (const DeviceValue& v : values) {
        // Negative IDs, and devices not found or without flag 2, are passed over and add nothing
        // to m_touched.
        TSensor* device = v.remoteId >= 0 ? m_gateway->FindSensorByRemoteId(v.remoteId) : nullptr;
        if (!device || !(device->flags & 2))
            continue;
        // Saved before any write, so Rollback can restore the time even when a write below fails.
        m_touched.emplace_back(device, device->lastRemoteUpdate);
        // A device with no readable Ea still has SaveRemoteUpdate called for the period.
        ok = (!v.energy || device->AddRemoteEnergy(m_consDb, p, aggregation, *v.energy)) &&
             device->SaveRemoteUpdate(m_infoDb, p, aggregation);
        if (!ok)
            break;
    }
    const QDateTime date = LocalDateTimeFromDouble(p);
    ok = ok && m_app.MeasureGroups.SaveRemoteEnergy(m_consDb, date, aggregation) &&
         m_app.Loads.SaveRemoteEnergy(m_consDb, date, aggregation);
    // Half a file would leave the device times ahead of the energies: the file is kept out whole.
    if (!ok)
        Rollback();
    return ok;
}

bool TGatewayDownloadThread::Commit()
{
    for (sqlite3* db : {m_consDb, m_infoDb}) {
        if (db && !sqlite3_get_autocommit(db) && !succeeded(SqlExec(db, QStringLiteral("COMMIT;")))) {
            // Rolls back whatever is still open. Device times are restored only while m_touched
            // holds them, that is only when the yearly database failed.
            Rollback();
            return false;
        }
        // The energies are in: from here on the times in memory must stay with them.
        if (db == m_consDb)
            m_touched.clear();
    }
    return true;
}

void TGatewayDownloadThread::Rollback()
{
    for (sqlite3* db : {m_consDb, m_infoDb})
        if (db && !sqlite3_get_autocommit(db))
            SqlExec(db, QStringLiteral("ROLLBACK;"));
    // Reverse order, so that for a device touched more than once the earliest saved time is the
    // one left.
    for (auto it = m_touched.rbegin(); it != m_touched.rend(); ++it)
        it->first->lastRemoteUpdate = it->second;
    m_touched.clear();
}

TDownloaderThread::TDownloaderThread(bool createSuspended, global::TAppContext& app, const TDownloadOptions& options)
    : m_app(app), m_options(options)
{
    // With createSuspended the owner starts the thread later.
    if (!createSuspended)
        start();
}

TDownloaderThread::~TDownloaderThread()
{
    // onTerminate passes the end on to a running download, and execute frees it on its way out.
    terminate();
    waitFor();
}

void TDownloaderThread::execute()
{
    setCurrentThreadName(QStringLiteral("Download"));
    int lastSlot = -1;
    while (!sleepUnlessTerminated(std::chrono::milliseconds(1000))) {
        // A finished download is freed here; while one runs, m_download stays set and no second
        // one starts.
        if (m_download && m_download->finished())
            FreeDownload();
        if (m_download)
            continue;
        const QDateTime now = platform::localNow();
        // Slots 0 to 3 of the minute, e.g. 14:00:07 is slot 0 and 14:00:16 is slot 1. The scan
        // runs once when the slot changes, not every second.
        const int slot = now.time().second() / 15;
        if (slot == lastSlot)
            continue;
        lastSlot = slot;
        const double nowValue = LocalDateTimeToDouble(now);
        // The gateway list stays read-locked through the scan and while the download is built.
        platform::ReadLockGuard guard(m_app.Gateways.lock);
        for (int i = 0, n = m_app.Gateways.Count(); i < n; ++i) {
            TGateway* gateway = m_app.Gateways.Get(i);
            if (gateway && (gateway->flags & 1) && gateway->sampled && gateway->nextDownloadTime <= nowValue) {
                std::lock_guard lock(m_downloadMutex);
                // Checked under the lock onTerminate takes: no download starts once told, or onTerminate finds it.
                if (!terminated())
                    m_download = std::make_unique<TGatewayDownloadThread>(gateway, now, m_app, m_options);
                // Only the first due gateway is taken; the others wait for a later slot after this
                // download is freed.
                break;
            }
        }
    }
    // Frees a download still running when the loop ends.
    FreeDownload();
}

void TDownloaderThread::onTerminate()
{
    std::lock_guard lock(m_downloadMutex);
    if (m_download)
        m_download->terminate();
}

void TDownloaderThread::FreeDownload()
{
    if (!m_download)
        return;
    m_download->terminate();
    m_download->waitFor();
    // The lock is taken only for the reset. The reset runs the destructor, which lowers
    // RunningDownloadCount and clears the gateway's busy flag.
    std::lock_guard lock(m_downloadMutex);
    m_download.reset();
}

} // namespace tolvane
