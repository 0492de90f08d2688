// Tolvane's old quarter-hour consumption databases, converted at start-up: a "consdata_YYYY.db" in the work
// folder made from the fuzzer's bytes. The conversion must end with an error text or with a summary in which the
// daily, monthly and yearly tables add up to the same energy; a failed one must keep its source.
//
// Byte 0 picks the year, byte 1 the form of the file: the old table, one without its offset column, a view, or
// (any other value) the rest of the input as the file's own bytes. Then rows to the end, ten columns each (the
// seven ids, dt, dto, value); a column is a tag byte whose low three bits say: 0 NULL, 1 a one-byte integer, 2 a
// four-byte one, 3 an eight-byte one, 4 an eight-byte real, 5 text and 6 a blob of (tag >> 3) bytes, 7 a quarter
// of the year for dt (two bytes more, counted from the year's first hour in UTC) and (tag >> 3) hours elsewhere.

#include "tests/fuzz/FuzzSupport.h"
#include "tolvane/field/Globals.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/recording/ConversionProgress.h"
#include "tolvane/recording/Convert.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include <sqlite3.h>

using namespace tolvane;

namespace {

class SilentProgress : public IConversionProgress {
public:
    void SetTitle(const QString&) override {}
    void SetItem(const QString&) override {}
    void SetMaximum(double) override {}
    void SetProgress(double) override {}
    void SetShown(bool shown) override { m_shown = shown; }
    bool IsShown() const override { return m_shown; }
    void ProcessMessages() override {}

private:
    bool m_shown = false;
};

// In memory where the system has such a folder: the conversion syncs every commit to disk.
QString WorkTemplate()
{
    return QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm/consumption_db-XXXXXX")
                                                              : QDir::tempPath() + QStringLiteral("/consumption_db-XXXXXX");
}

struct Work {
    Work() : dir(WorkTemplate())
    {
        // A zone with both clock changes, so that quarters fall into the spring gap and the autumn repeat.
        setenv("TZ", "Europe/Rome", 1);
        tzset();
        app.Config.workDir = dir.path();
    }
    QTemporaryDir dir;
    global::TAppContext app;
};

// Reads the next n bytes as a big-endian number; false when the input ends first.
bool Take(const uint8_t*& data, size_t& size, size_t n, uint64_t& value)
{
    if (size < n)
        return false;
    value = 0;
    for (size_t i = 0; i < n; ++i)
        value = value << 8 | data[i];
    data += n;
    size -= n;
    return true;
}

// Binds one column of a row as the tag says; false when the input ends first.
bool BindColumn(sqlite3_stmt* insert, int column, bool isDt, int64_t yearStart, const uint8_t*& data, size_t& size)
{
    uint64_t tag = 0, v = 0;
    if (!Take(data, size, 1, tag))
        return false;
    const int index = column + 1;
    switch (tag & 7) {
    case 0: sqlite3_bind_null(insert, index); return true;
    case 1: if (!Take(data, size, 1, v)) return false; sqlite3_bind_int64(insert, index, int8_t(v)); return true;
    case 2: if (!Take(data, size, 4, v)) return false; sqlite3_bind_int64(insert, index, int32_t(v)); return true;
    case 3: if (!Take(data, size, 8, v)) return false; sqlite3_bind_int64(insert, index, int64_t(v)); return true;
    case 4: {
        if (!Take(data, size, 8, v))
            return false;
        double d;
        std::memcpy(&d, &v, sizeof d);
        sqlite3_bind_double(insert, index, d);
        return true;
    }
    case 5:
    case 6: {
        const size_t n = std::min<size_t>(tag >> 3, size);
        if ((tag & 7) == 5)
            sqlite3_bind_text(insert, index, reinterpret_cast<const char*>(data), int(n), SQLITE_TRANSIENT);
        else
            sqlite3_bind_blob(insert, index, data, int(n), SQLITE_TRANSIENT);
        data += n;
        size -= n;
        return true;
    }
    default:
        if (!isDt) {
            sqlite3_bind_int64(insert, index, int64_t(tag >> 3) * 3600);
            return true;
        }
        if (!Take(data, size, 2, v))
            return false;
        sqlite3_bind_int64(insert, index, yearStart + int64_t(v) * 900);
        return true;
    }
}

// The energy a summary table holds, every cell added up.
double TableTotal(sqlite3* db, const char* table, const char* firstColumn, int columns)
{
    QString sql = QStringLiteral("SELECT total(");
    for (int c = 0; c < columns; ++c) {
        QString column;
        if (firstColumn[0] == 'h')
            column = QString::asprintf("h%02dm%02d", c / 4, 15 * (c % 4));
        else
            column = QString::asprintf("%c%02d", firstColumn[0], c + 1);
        sql += (c ? QStringLiteral(" + IFNULL(") : QStringLiteral("IFNULL(")) + column + QStringLiteral(", 0)");
    }
    sql += QStringLiteral(") FROM ") + QLatin1StringView(table);
    sqlite3_stmt* stmt = nullptr;
    double total = NAN;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        total = sqlite3_column_double(stmt, 0);
    sqlite3_finalize(stmt);
    return total;
}

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)}); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Work work;
    static const int years[] = {2023, 2024, 1970, 2038, 2100, 9999};
    if (size < 2)
        return 0;
    const int year = years[data[0] % std::size(years)];
    const uint8_t form = data[1];
    data += 2;
    size -= 2;

    QDir dir(work.dir.path());
    for (const QString& name : dir.entryList(QDir::Files))
        dir.remove(name);
    const QString source = dir.filePath(QStringLiteral("consdata_%1.db").arg(year));
    if (form > 2) {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    } else {
        sqlite3* db = nullptr;
        if (sqlite3_open(source.toUtf8().constData(), &db) != SQLITE_OK)
            std::abort();
        const char* schema[] = {
            "CREATE TABLE data (sensorId INTEGER, loadId INTEGER, group1Id INTEGER, group2Id INTEGER, "
            "group3Id INTEGER, group4Id INTEGER, group5Id INTEGER, dt INTEGER, dto INTEGER, value REAL)",
            "CREATE TABLE data (sensorId, loadId, group1Id, group2Id, group3Id, group4Id, group5Id, dt, x, value)",
            "CREATE TABLE rows (a, b, c, d, e, f, g, h, i, j); CREATE VIEW data AS SELECT a AS sensorId, b AS loadId, "
            "c AS group1Id, d AS group2Id, e AS group3Id, f AS group4Id, g AS group5Id, h AS dt, i AS dto, "
            "j AS value FROM rows",
        };
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_exec(db, schema[form], nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, form == 2 ? "INSERT INTO rows VALUES (?,?,?,?,?,?,?,?,?,?)"
                                         : "INSERT INTO data VALUES (?,?,?,?,?,?,?,?,?,?)",
                           -1, &insert, nullptr);
        const int64_t yearStart = QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
        for (bool more = true; more && size > 0;) {
            sqlite3_reset(insert);
            for (int c = 0; c < 10 && more; ++c)
                more = BindColumn(insert, c, c == 7, yearStart, data, size);
            if (more)
                sqlite3_step(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    SilentProgress progress;
    ConsumptionConverter converter(progress);
    const QString error = converter.Convert();
    if (!error.isEmpty()) {
        if (!QFile::exists(source))
            std::abort();
        return 0;
    }
    if (QFile::exists(source))
        std::abort();
    sqlite3* summary = nullptr;
    if (sqlite3_open_v2(dir.filePath(ConsumptionDbFileName(year)).toUtf8().constData(), &summary,
                        SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        std::abort();
    for (const char* family : {"sensors", "loads", "groups"}) {
        const QByteArray f(family);
        const double daily = TableTotal(summary, (f + "Daily").constData(), "h", 96);
        const double monthly = TableTotal(summary, (f + "Monthly").constData(), "d", 31);
        const double yearly = TableTotal(summary, (f + "Yearly").constData(), "m", 12);
        if (!Near(daily, monthly) || !Near(monthly, yearly))
            std::abort();
    }
    sqlite3_close(summary);
    return 0;
}
