#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <string>
#include <vector>

using Strs = std::vector<std::string>;

// Every row of a query, its columns "|"-joined (a statement without rows, such as CREATE TRIGGER, gives none).
inline Strs Rows(sqlite3* db, const char* sql)
{
    Strs rows;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        QStringList cells;
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
            cells << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
        rows.push_back(cells.join(QLatin1Char('|')).toStdString());
    }
    sqlite3_finalize(statement);
    return rows;
}
