#pragma once

#include "tolvane/field/DbRout.h"
#include "tolvane/recording/Consumption.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QString>

#include <map>
#include <vector>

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
