/*
 * Checks the SQLite helpers SqlExec, SqlQueryInt, SqlQueryInt64 and the user-version pair against
 * a fresh in-memory database per test. It covers multi-statement scripts, empty scripts, failure
 * codes with their messages, queries that keep the caller's value when no row comes back, and
 * user-version round trips.
 */
#include "tolvane/field/DbRout.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>

using namespace tolvane;

namespace {

class DbRoutTest : public ::testing::Test {
protected:
    // Each test gets its own ":memory:" database, so tables made in one test never reach another;
    // ASSERT ends the test at once if opening fails.
    void SetUp() override { ASSERT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK); }
    void TearDown() override { sqlite3_close(m_db); }

    int64_t count(const char* table)
    {
        // Starts at -1 so that a count which was never filled in stands out in the assertions of
        // the caller.
        int64_t n = -1;
        EXPECT_EQ(SqlQueryInt64(m_db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(table)), n),
                  SQLITE_OK);
        return n;
    }

    sqlite3* m_db = nullptr;
};

} // namespace

TEST_F(DbRoutTest, ScriptRunsEveryStatement)
{
    // Preset to non-null text, so the check below proves that success resets the error to null
    // instead of leaving it alone.
    QString error = QStringLiteral("stale");
    // The script mixes a trailing comment, a non-ASCII literal, a SELECT whose rows are thrown
    // away and a semicolon inside quotes; two rows in t show that the quoted semicolon did not
    // split the last INSERT.
    const int rc = SqlExec(m_db,
                           QStringLiteral("CREATE TABLE t(a INTEGER, b TEXT); -- a comment\n"
                                          "INSERT INTO t VALUES(1, 'città');\n"
                                          "SELECT * FROM t;\n"
                                          "INSERT INTO t VALUES(2, 'x;y');"),
                           &error);
    EXPECT_EQ(rc, SQLITE_OK);
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(count("t"), 2);
}

TEST_F(DbRoutTest, EmptyScriptsSucceed)
{
    // A null string, an empty one, lone semicolons with whitespace and a comment-only script hold
    // no statement, and each must return SQLITE_OK with a null error.
    for (const QString& script : {QString(), QStringLiteral(""), QStringLiteral("  ;\n ; "), QStringLiteral("-- only\n")}) {
        QString error = QStringLiteral("stale");
        EXPECT_EQ(SqlExec(m_db, script, &error), SQLITE_OK) << script.toStdString();
        EXPECT_TRUE(error.isNull());
    }
}

// A failing statement stops the script; what ran before stays, since no transaction is opened.
TEST_F(DbRoutTest, FailingStatementKeepsEarlierEffects)
{
    ASSERT_EQ(SqlExec(m_db, QStringLiteral("CREATE TABLE t(a INTEGER PRIMARY KEY);")), SQLITE_OK);
    QString error;
    // The second insert repeats key 1, so the third insert never runs and only the first row
    // remains, giving a count of 1.
    int rc = SqlExec(m_db,
                     QStringLiteral("INSERT INTO t VALUES(1); INSERT INTO t VALUES(1); INSERT INTO t VALUES(3);"),
                     &error);
    EXPECT_EQ(rc, SQLITE_CONSTRAINT);
    EXPECT_EQ(error, QStringLiteral("UNIQUE constraint failed: t.a"));
    EXPECT_EQ(count("t"), 1);

    // The insert of 5 lands before the syntax error, taking the count from 1 to 2, and error is
    // overwritten with the new message.
    rc = SqlExec(m_db, QStringLiteral("INSERT INTO t VALUES(5); SELEC nonsense;"), &error);
    EXPECT_EQ(rc, SQLITE_ERROR);
    EXPECT_EQ(error, QStringLiteral("near \"SELEC\": syntax error"));
    EXPECT_EQ(count("t"), 2);
    EXPECT_EQ(SqlExec(m_db, QStringLiteral("DROP TABLE missing")), SQLITE_ERROR); // no error destination
}

TEST_F(DbRoutTest, QueryKeepsPresetWithoutRow)
{
    ASSERT_EQ(SqlExec(m_db, QStringLiteral("CREATE TABLE t(a INTEGER); INSERT INTO t VALUES(7), (8);")), SQLITE_OK);
    // Both the preset value and the preset error must survive a query that matches no row, while
    // SQLITE_OK is still returned.
    int32_t value = -1;
    QString error = QStringLiteral("untouched");
    EXPECT_EQ(SqlQueryInt(m_db, QStringLiteral("SELECT a FROM t WHERE a > 100"), value, &error), SQLITE_OK);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(error, QStringLiteral("untouched"));

    // With several rows the first in result order is taken: 8 under DESC over the rows 7 and 8.
    EXPECT_EQ(SqlQueryInt(m_db, QStringLiteral("SELECT a FROM t ORDER BY a DESC"), value), SQLITE_OK);
    EXPECT_EQ(value, 8);

    int64_t big = -1;
    // 5000000000 is beyond the int32 range, so this shows that the 64-bit variant keeps every bit.
    EXPECT_EQ(SqlQueryInt64(m_db, QStringLiteral("SELECT 5000000000"), big), SQLITE_OK);
    EXPECT_EQ(big, 5000000000LL);

    value = -1;
    // A query on a missing table returns SQLITE_ERROR, leaves value at -1 and fills the message.
    EXPECT_EQ(SqlQueryInt(m_db, QStringLiteral("SELECT a FROM nowhere"), value, &error), SQLITE_ERROR);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(error, QStringLiteral("no such table: nowhere"));
}

TEST_F(DbRoutTest, UserVersionRoundTrip)
{
    int32_t version = -1;
    // A new database starts at user version 0.
    EXPECT_EQ(SqlGetUserVersion(m_db, version), SQLITE_OK);
    EXPECT_EQ(version, 0);
    // A positive value, a negative one and the largest int32 value must each read back unchanged.
    for (int32_t v : {111, -3, 2147483647}) {
        QString error;
        EXPECT_EQ(SqlSetUserVersion(m_db, v, &error), SQLITE_OK);
        EXPECT_TRUE(error.isNull());
        EXPECT_EQ(SqlGetUserVersion(m_db, version), SQLITE_OK);
        EXPECT_EQ(version, v);
    }
}
