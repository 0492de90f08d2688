/*
 * Tests the system database end to end: creating it from the machine's initial PINs, reading and
 * checking those PINs, upgrading an older schema, and loading and saving settings, plus the
 * eqcheck file name. Every check reads the file through the separate sqlite3 tool, so it sees only
 * what was committed, never our connection's view. Failures are forced with a second connection
 * from the fixture that holds a read or write lock. Tests that touch settings first call
 * createAndOpen, because LoadSettings and SaveSettings work through m_app->SystemDb.
 */
#include "SysDbFixture.h"

#include "tolvane/field/SystemDb.h"
#include "tolvane/field/Users.h"

#include <QFileInfo>

using namespace tolvane;

namespace {

// Adds only the start-up sequence that most tests need before they call the settings or upgrade
// functions.
class SystemDbTest : public SysDbFixture {
protected:
    // A created file opened the way the start-up opens it, without the collections.
    void createAndOpen()
    {
        std::array<QString, 3> pins;
        // An empty string means success; the PINs come from the machine values that the fixture
        // wrote in SetUp.
        ASSERT_EQ(ReadInitialPins(m_app->Config, pins), QString());
        ASSERT_EQ(CreateSystemDatabase(dbPath(), pins), QString());
        // The handle is stored in the context, where LoadSettings, SaveSettings and
        // UpgradeSystemDatabase find it. It is opened only after creation, so it attaches to the
        // finished file.
        ASSERT_EQ(sqlite3_open16(dbPath().utf16(), &m_app->SystemDb), SQLITE_OK);
    }
};

TEST_F(SystemDbTest, CreatesTablesBuiltInRowsAndHashedPins)
{
    createAndOpen();
    EXPECT_EQ(sql(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                 "ORDER BY name;")),
              QStringLiteral("gateway\ngroup\nload\nrack\nsensor\nsensorAuxData\nuser"));
    EXPECT_EQ(sql(QStringLiteral("PRAGMA user_version;")), QStringLiteral("111"));
    // The six numbered loads keep their id as sort order, while 10, 20 and 99 all sort at 0.
    EXPECT_EQ(sql(QStringLiteral("SELECT group_concat(id || ':' || sorder) FROM (SELECT * FROM load ORDER BY id);")),
              QStringLiteral("1:1,2:2,3:3,4:4,5:5,6:6,10:0,20:0,99:0"));
    // The rows follow the fixture's PIN order, so stored[i] below belongs to pins[i].
    EXPECT_EQ(sql(QStringLiteral("SELECT id, username, permission, enabled FROM user ORDER BY id;")),
              QStringLiteral("1|ADMINISTRATOR|31|1\n2|INSTALLER|30|1\n3|USER|28|1"));
    const QStringList stored = sql(QStringLiteral("SELECT password FROM user ORDER BY id;")).split(u'\n');
    ASSERT_EQ(stored.size(), 3);
    const QStringList pins{QStringLiteral("11111"), QStringLiteral("22222"), QStringLiteral("33333")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(stored[i].startsWith(QStringLiteral("pbkdf2-sha256$"))) << stored[i].toStdString();
        // The stored text must not contain the clear PIN; only PinMatches can relate the two.
        EXPECT_FALSE(stored[i].contains(pins[i]));
        EXPECT_TRUE(PinMatches(stored[i], pins[i]));
        // (i + 1) % 3 tries another user's PIN, so for i = 2 it tries pins[0].
        EXPECT_FALSE(PinMatches(stored[i], pins[(i + 1) % 3]));
    }

    QString error;
    // With an empty setting table the load writes nothing back, but it still fills in a default
    // CSV folder under the work folder and creates that folder.
    ASSERT_TRUE(LoadSettings(*m_app, error)) << error.toStdString();
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM setting;")), QStringLiteral("0"));
    EXPECT_EQ(m_app->Settings.csvDir, QDir(m_app->Config.workDir).filePath(QStringLiteral("CSV")));
    EXPECT_TRUE(QFileInfo(m_app->Settings.csvDir).isDir());
}

TEST_F(SystemDbTest, MissingOrMalformedInitialPinIsNamed)
{
    const struct {
        QStringList pins;
        const char* named;
    } cases[] = {
        {{QStringLiteral("11111"), QStringLiteral("22222"), QString()}, "InitialPinUser"},
        {{QString(), QStringLiteral("22222"), QStringLiteral("33333")}, "InitialPinAdministrator"},
        {{QStringLiteral("11111"), QStringLiteral("2222"), QStringLiteral("33333")}, "InitialPinInstaller"},
        {{QStringLiteral("11111"), QStringLiteral("22222"), QStringLiteral("3333x")}, "InitialPinUser"},
    };
    for (const auto& c : cases) {
        // setMachinePins clears the group first, so earlier cases leave nothing behind. A null
        // entry leaves its key absent, which is a different case from a value that is too short or
        // not all digits.
        setMachinePins(c.pins);
        std::array<QString, 3> pins;
        const QString error = ReadInitialPins(m_app->Config, pins);
        EXPECT_TRUE(error.contains(QLatin1String(c.named))) << error.toStdString();
    }
}

// Schema 108 with PINs in the clear: no loads 10 and 20, no sensorAuxData, no sensor columns counterId..remoteId,
// no gateway flags.
TEST_F(SystemDbTest, UpgradesSchema108InOneOpen)
{
    // The old schema is written by the tool while m_app->SystemDb is still unset, so the open
    // below is the first time our code sees the file.
    sql(QStringLiteral(
        "CREATE TABLE rack (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, description TEXT "
        "DEFAULT(''), sorder INTEGER NOT NULL, visible INTEGER NOT NULL DEFAULT(1));"
        "CREATE TABLE load (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, sorder INTEGER NOT "
        "NULL, visible INTEGER NOT NULL DEFAULT(1));"
        "INSERT INTO load VALUES(99, '', 0, 1), (1, '', 1, 1), (2, '', 2, 1);"
        "CREATE TABLE 'group' (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, description TEXT "
        "DEFAULT(''), sorder INTEGER NOT NULL, visible INTEGER NOT NULL DEFAULT(1));"
        "CREATE TABLE gateway (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, description TEXT "
        "DEFAULT(''), hostname TEXT NOT NULL, rackId INTEGER NOT NULL DEFAULT(0), eqSensorId INTEGER NOT NULL "
        "DEFAULT(0), sorder INTEGER NOT NULL, visible INTEGER NOT NULL DEFAULT(1), sampled INTEGER NOT NULL "
        "DEFAULT(1));"
        "CREATE TABLE sensor (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, model INTEGER NOT "
        "NULL, unitId INTEGER, gatewayId INTEGER NOT NULL, loadId INTEGER NOT NULL DEFAULT(0), group1Id INTEGER NOT "
        "NULL DEFAULT(0), group2Id INTEGER NOT NULL DEFAULT(0), group3Id INTEGER NOT NULL DEFAULT(0), group4Id "
        "INTEGER NOT NULL DEFAULT(0), group5Id INTEGER NOT NULL DEFAULT(0), sorder INTEGER NOT NULL, visible INTEGER "
        "NOT NULL DEFAULT(1), sampled INTEGER NOT NULL DEFAULT(1));"
        "CREATE TABLE user (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, username TEXT NOT NULL, password TEXT NOT "
        "NULL, permission INTEGER NOT NULL, enabled INTEGER NOT NULL );"
        "INSERT INTO user VALUES(1, 'ADMINISTRATOR', '12345', 31, 1), (2, 'VIEWER', '54321', 8, 1), "
        "(3, 'NOVIEW', '00000', 4, 1);"
        "PRAGMA user_version = 108;"));
    m_app->CmdLineSwitches.nosample = 1;
    QString error;
    // The open runs every upgrade step from 108 in one call, including hashing the clear PINs.
    ASSERT_TRUE(OpenSystemDatabase(*m_app, error)) << error.toStdString();

    EXPECT_EQ(sql(QStringLiteral("SELECT group_concat(id) FROM (SELECT id FROM load ORDER BY id);")),
              QStringLiteral("1,2,10,20,99"));
    EXPECT_EQ(sql(QStringLiteral("SELECT group_concat(permission) FROM (SELECT permission FROM user ORDER BY id);")),
              QStringLiteral("31,24,4"));
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sensorAuxData';")),
              QStringLiteral("1"));
    EXPECT_EQ(sql(QStringLiteral("SELECT group_concat(name) FROM pragma_table_info('sensor') WHERE name IN "
                                 "('counterId', 'channel', 'options', 'flags', 'remoteId');")),
              QStringLiteral("counterId,channel,options,flags,remoteId"));
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('gateway') WHERE name = 'flags';")),
              QStringLiteral("1"));
    EXPECT_EQ(sql(QStringLiteral("PRAGMA user_version;")), QStringLiteral("112"));

    // PINs an earlier version kept in the clear are hashed by the open and still log in.
    for (const QString& stored : sql(QStringLiteral("SELECT password FROM user;")).split(u'\n'))
        EXPECT_TRUE(stored.startsWith(QStringLiteral("pbkdf2-sha256$"))) << stored.toStdString();
    // Logging in with the old clear PIN "54321" must still find the user, now through the hashed
    // value.
    const TUser* viewer = m_app->Users.Login(QStringLiteral("54321"));
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->userName, QStringLiteral("VIEWER"));
    EXPECT_FALSE(IsLegacyPin(viewer->pin));

    // A current file needs no write: the upgrade succeeds while another connection holds the write lock.
    holdWriteLock();
    // The file is already current, so the upgrade writes nothing and does not hit the lock.
    EXPECT_EQ(UpgradeSystemDatabase(m_app->SystemDb), QString());
}

TEST_F(SystemDbTest, FailedUpgradeReportsAndRunsAgainAtNextOpen)
{
    createAndOpen();
    // This undoes part of an upgrade and lowers the version, so the next upgrade has work to do.
    sql(QStringLiteral("DELETE FROM load WHERE id = 20; PRAGMA user_version = 108;"));
    holdWriteLock();
    // The write lock makes the upgrade fail; it must return an error text rather than an empty
    // string.
    EXPECT_FALSE(UpgradeSystemDatabase(m_app->SystemDb).isEmpty());
    releaseLock();
    // The same handle, with the lock released, repeats the upgrade and restores load 20.
    EXPECT_EQ(UpgradeSystemDatabase(m_app->SystemDb), QString());
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM load WHERE id = 20;")), QStringLiteral("1"));
    EXPECT_EQ(sql(QStringLiteral("PRAGMA user_version;")), QStringLiteral("110"));
}

TEST_F(SystemDbTest, SettingsReadRoundedMatchedAndDefaulted)
{
    // Under de_DE the defaults used without stored values are EUR, ';' as list separator and ','
    // as decimal separator.
    testsupport::ScopedLocale locale("de_DE");
    createAndOpen();
    QString error;
    ASSERT_TRUE(LoadSettings(*m_app, error)) << error.toStdString();
    EXPECT_EQ(m_app->Settings.currencyCode, QStringLiteral("EUR"));
    EXPECT_EQ(m_app->Settings.csvListSeparator, QChar(u';'));
    EXPECT_EQ(m_app->Settings.csvDecimalSeparator, QChar(u','));

    const QString csv = m_dir.filePath(QStringLiteral("deep/csv folder"));
    // The keys differ in letter case from those SaveSettings writes (for example 'kWh cost'), so
    // matching ignores case. The 'unknown' row must be ignored.
    sql(QStringLiteral("INSERT INTO setting VALUES('KWH COST', 0.12345), ('Gas KWh/m³', 10.5499999), "
                       "('currency', 'usd'), ('CSV list separator', '|x'), ('CSV decimal separator', ''), "
                       "('CSV directory', '%1'), ('unknown', 'x');")
            .arg(csv));
    // The -1 values show whether LoadSettings called the hook at all.
    double costs[3] = {-1, -1, -1};
    m_app->SetUnitCosts = [&](double kWh, double gas, double water) {
        costs[0] = kWh;
        costs[1] = gas;
        costs[2] = water;
    };
    ASSERT_TRUE(LoadSettings(*m_app, error)) << error.toStdString();
    // 0.12345 is rounded to three decimals (0.123), and 10.5499999 to two (10.55).
    EXPECT_DOUBLE_EQ(m_app->Settings.kWhCost, 0.123);
    EXPECT_DOUBLE_EQ(m_app->Settings.gasKWhPerM3, 10.55);
    EXPECT_EQ(m_app->Settings.currencyIndex, 2);
    EXPECT_EQ(m_app->Settings.currencyCode, QStringLiteral("USD"));
    EXPECT_EQ(m_app->Settings.currencySymbol, QStringLiteral("$"));
    // Only the first character of '|x' is used. The empty decimal separator leaves the locale
    // default ',' in place.
    EXPECT_EQ(m_app->Settings.csvListSeparator, QChar(u'|'));
    EXPECT_EQ(m_app->Settings.csvDecimalSeparator, QChar(u','));
    EXPECT_EQ(m_app->Settings.csvDir, csv);
    EXPECT_TRUE(QFileInfo(csv).isDir());
    EXPECT_DOUBLE_EQ(costs[0], 0.123);

    // An unknown currency code falls back to index 0, which is EUR here.
    sql(QStringLiteral("UPDATE setting SET value = 'XYZ' WHERE id = 'currency';"));
    ASSERT_TRUE(LoadSettings(*m_app, error));
    EXPECT_EQ(m_app->Settings.currencyIndex, 0);
    EXPECT_EQ(m_app->Settings.currencyCode, QStringLiteral("EUR"));
}

TEST_F(SystemDbTest, SaveSettingsIsAllOrNothing)
{
    createAndOpen();
    QString error;
    ASSERT_TRUE(LoadSettings(*m_app, error));
    m_app->Settings.kWhCost = 0.25;
    m_app->Settings.currencyCode = QStringLiteral("CHF");
    m_app->Settings.csvListSeparator = u'\t';

    holdReadLock();
    // With a read lock held, the save can begin but cannot commit, so it reports "locked".
    EXPECT_TRUE(SaveSettings(*m_app).contains(QLatin1String("locked")));
    releaseLock();
    // The failed save left no rows in the table, and the values in memory are unchanged.
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM setting;")), QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(m_app->Settings.kWhCost, 0.25);

    EXPECT_EQ(SaveSettings(*m_app), QString());
    // Each of the eight settings becomes one row, and the cost is stored as plain text "0.25".
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM setting;")), QStringLiteral("8"));
    EXPECT_EQ(sql(QStringLiteral("SELECT value FROM setting WHERE id = 'kWh cost';")), QStringLiteral("0.25"));
    ASSERT_TRUE(LoadSettings(*m_app, error));
    EXPECT_EQ(m_app->Settings.currencySymbol, QStringLiteral("Fr."));
    EXPECT_EQ(m_app->Settings.csvListSeparator, QChar(u'\t'));
}

// The name uses the ISO week-numbering year, which can differ from the calendar year near the turn
// of the year. The last case shows a late-December Monday that opens week 1 of the next year.
TEST(EqCheckDbFileNameTest, IsoWeekOfTheDay)
{
    const struct {
        QDate day;
        const char* name;
    } cases[] = {
        {QDate(2024, 1, 1), "eqcheck_2024-01.db"},   // a Monday opens week 1
        {QDate(2021, 1, 3), "eqcheck_2020-53.db"},   // early January in the previous week-numbering year
        {QDate(2026, 12, 14), "eqcheck_2026-51.db"},
        {QDate(2024, 12, 30), "eqcheck_2025-01.db"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EqCheckDbFileName(c.day), QLatin1String(c.name));
}

} // namespace
