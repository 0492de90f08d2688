#pragma once

#include "tests/support/TestSupport.h"
#include "tolvane/field/DbRout.h"
#include "tolvane/recording/Consumption.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace tolvane {

// An amount added to an item's series in the quarter that starts at quarter (local time).
struct TRecordedQuarter {
    QDateTime quarter;
    TConsumptionFamily family;
    int32_t id;
    int32_t loadId;
    double amount;
};

// Writes the amounts into the yearly databases of workDir as the recorder does: schema, then one transaction per
// year with the delta writer.
inline void RecordConsumption(const QString& workDir, const std::vector<TRecordedQuarter>& amounts)
{
    std::map<int, std::vector<const TRecordedQuarter*>> years;
    for (const TRecordedQuarter& a : amounts)
        years[a.quarter.date().year()].push_back(&a);
    for (const auto& [year, list] : years) {
        sqlite3* db = nullptr;
        const QString path = WorkFilePath(workDir, ConsumptionDbFileName(year));
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(SqlExec(db, QStringLiteral("PRAGMA journal_mode = WAL;") + ConsumptionSchemaScript()), SQLITE_OK);
        EXPECT_EQ(SqlExec(db, QStringLiteral("BEGIN IMMEDIATE;")), SQLITE_OK);
        for (const TRecordedQuarter* a : list)
            EXPECT_TRUE(TConsumption::AddDelta(db, a->quarter, a->family, a->id, a->loadId, a->amount));
        EXPECT_EQ(SqlExec(db, QStringLiteral("COMMIT;")), SQLITE_OK);
        sqlite3_close(db);
    }
}

// Runs SQL on a year's file of workDir with the sqlite3 program; its output without the line end.
inline QString RunSqlite(const QString& workDir, int year, const QString& sql)
{
    QByteArray out;
    const QString path = WorkFilePath(workDir, ConsumptionDbFileName(year));
    EXPECT_EQ(testsupport::runProgram(QStringLiteral("sqlite3"), {path, sql}, &out), 0) << sql.toStdString();
    return QString::fromUtf8(out).trimmed();
}

// What the sqlite3 program sums over the value columns of one aggregation's rows of a period start (local date),
// per id of a family ("loads", "sensors"), from the files of workDir.
inline std::map<int32_t, double> SqliteSums(const QString& workDir, const QString& family,
                                            TConsumptionAggregation aggregation, const QDate& periodStart,
                                            int32_t loadId = -1)
{
    QStringList columns;
    if (aggregation == caDaily) {
        for (int q = 0; q < 96; ++q)
            columns << QStringLiteral("total(h%1m%2)").arg(q / 4, 2, 10, QLatin1Char('0')).arg(q % 4 * 15, 2, 10,
                                                                                               QLatin1Char('0'));
    } else {
        const int slots = aggregation == caMonthly ? 31 : 12;
        for (int s = 1; s <= slots; ++s)
            columns << QStringLiteral("total(%1%2)")
                           .arg(aggregation == caMonthly ? QLatin1Char('d') : QLatin1Char('m'))
                           .arg(s, 2, 10, QLatin1Char('0'));
    }
    const char* const suffix[] = {"Daily", "Monthly", "Yearly"};
    const QString sql =
        QStringLiteral("SELECT id, %1 FROM %2%3 WHERE date(dt + dto, 'unixepoch') = '%4'%5 GROUP BY id;")
            .arg(columns.join(QLatin1Char('+')), family, QLatin1String(suffix[aggregation]),
                 periodStart.toString(Qt::ISODate),
                 loadId < 0 ? QString() : QStringLiteral(" AND loadId = %1").arg(loadId));
    std::map<int32_t, double> sums;
    for (const QString& line : RunSqlite(workDir, periodStart.year(), sql).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList cells = line.split(QLatin1Char('|'));
        if (cells.size() == 2)
            sums[cells[0].toInt()] = cells[1].toDouble();
    }
    return sums;
}

} // namespace tolvane
