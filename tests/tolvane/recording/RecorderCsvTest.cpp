/*
 * Tests the recorder's CSV output. The first test checks the helpers for path-safe names and the
 * Windows-1252 code page. Each fixture test then sets readings and states on the fixture's devices
 * and calls TickAt at quarter-hour times. It reads the written files back through Python's CSV
 * reader and compares rows cell by cell. Paths are built with CsvFile, under Settings.csvDir,
 * which SetUp places in the temporary folder.
 */
#include "RecorderFixture.h"

#include "platform/IniFile.h"
#include "tolvane/recording/RecorderCsv.h"

#include <QDir>
#include <QFileInfo>

using namespace tolvane;

using namespace rectest;

namespace {

// The default "utf-8-sig" codec drops a leading byte-order mark, so the first header cell compares
// without it. The settings test passes "cp1252" for the device list instead.
QList<QStringList> ReadCsv(const QString& path, QChar delimiter, const char* encoding = "utf-8-sig")
{
    return testsupport::readCsvWithPython(path, delimiter, encoding);
}

// Reads raw bytes, with no decoding, to check the byte-order mark that ReadCsv would strip. If the
// file cannot be opened it returns an empty array, so the comparison fails rather than crashing.
QByteArray Head(const QString& path, int n)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(n) : QByteArray();
}

} // namespace

TEST(RecorderCsvHelpers, PathSafeNamesAndCodePage)
{
    // Both kinds of slash become underscores.
    EXPECT_EQ(PathSafeName(QStringLiteral("M/1\\x")), u"M_1_x");
    // A name made only of dots has every dot replaced, while a dot inside a longer name, as in
    // "a.b", is kept.
    EXPECT_EQ(PathSafeName(QStringLiteral("..")), u"__");
    EXPECT_EQ(PathSafeName(QStringLiteral(".")), u"_");
    EXPECT_EQ(PathSafeName(QStringLiteral("a.b")), u"a.b");
    // A character outside the code page comes out as '?', as the last expected byte shows.
    EXPECT_EQ(EncodeWindows1252(QStringLiteral("é€ž✓")), QByteArray("\xE9\x80\x9E?"));
}

// Two quarters: the summary files of the month that the quarter began in, the per-device files of the tick's
// month, headers with the byte-order mark, values with the decimal separator, and the signatures.
TEST_F(RecorderTest, CsvTreeAtTheTurnOfTheMonth)
{
    // In the States file these values appear as CLOSED for device 7 and TRIPPED for device 9.
    // Device 8, whose state is never set, gets an empty cell.
    gas->var(u"State")->SetUInt(2);
    meter->var(u"State")->SetUInt(1);
    meter->var(u"avg U12")->SetFloat(230.4);
    meter->SetEnergy(1000);
    gas->SetEnergy(20);
    TickAt(Local(2022, 5, 31, 23, 45));
    meter->SetEnergy(1012);
    gas->SetEnergy(23);
    // This tick closes the quarter 23:45-00:00, which began in May: the meter rises 1012 - 1000 =
    // 12 and the gas device 23 - 20 = 3.
    TickAt(Local(2022, 6, 1, 0, 0));

    const QString devices = CsvFile(QStringLiteral("Energies/Devices_05-2022.csv"));
    EXPECT_EQ(Head(devices, 3), QByteArray("\xEF\xBB\xBF"));
    const auto rows = ReadCsv(devices, u';');
    // The header plus one row per tick.
    ASSERT_EQ(rows.size(), 3);
    // The first cell of the header is empty because the first column holds the row's time.
    EXPECT_EQ(rows[0], (QStringList{QString(), u"7_M/1 [kWh]"_qs, u"8_M/1 [kWh]"_qs}));
    EXPECT_EQ(rows[1].mid(1), (QStringList{QString(), QString()}));  // first quarter: no increase yet
    EXPECT_EQ(rows[2].mid(1), (QStringList{u"12"_qs, QString()}));   // 8 was never valid
    EXPECT_EQ(rows[2][0], CsvTimeText(Local(2022, 6, 1, 0, 0)));

    EXPECT_EQ(ReadCsv(CsvFile(QStringLiteral("Gas/Devices_05-2022.csv")), u';').last().mid(1), QStringList{u"3"_qs});
    // Load 99 has no device with energy, so its column stays empty, while Heating (load 1)
    // receives the meter's 12.
    EXPECT_EQ(ReadCsv(CsvFile(QStringLiteral("Energies/Loads_05-2022.csv")), u';').first(),
              (QStringList{QString(), u"Heating [kWh]"_qs, u"Others [kWh]"_qs}));
    EXPECT_EQ(ReadCsv(CsvFile(QStringLiteral("Energies/Loads_05-2022.csv")), u';').last().mid(1),
              (QStringList{u"12"_qs, QString()}));
    // The meter belongs to both groups 3 and 7, so each group gets the whole 12.
    EXPECT_EQ(ReadCsv(CsvFile(QStringLiteral("Energies/Groups_05-2022.csv")), u';').last().mid(1),
              (QStringList{u"12"_qs, u"12"_qs}));
    // Group 3 receives the gas device's 3, while group 7, which has no gas device, shows 0 rather
    // than an empty cell.
    EXPECT_EQ(ReadCsv(CsvFile(QStringLiteral("Gas/Groups_05-2022.csv")), u';').last().mid(1),
              (QStringList{u"3"_qs, u"0"_qs}));
    const auto costs = ReadCsv(CsvFile(QStringLiteral("Overall Total/OverallTotalCosts_05-2022.csv")), u';');
    EXPECT_EQ(costs.first(), (QStringList{QString(), u"Electricity [€]"_qs, u"Gas [€]"_qs, u"Water [€]"_qs}));
    // The cost is 12 kWh × kWhCost 0.25 = 3, written with two decimals and the decimal comma.
    EXPECT_EQ(costs.last().mid(1), (QStringList{u"3,00"_qs, u"0,00"_qs, u"0,00"_qs}));

    // Per-device files and the States file of the tick's month, in a path-safe folder.
    const QString folder = CsvFile(QStringLiteral("Devices/7_M_1/"));
    const auto energies = ReadCsv(folder + QStringLiteral("7_M_1_Energies_06-2022.csv"), u';');
    EXPECT_EQ(energies.first(), (QStringList{QString(), u"Ea+ [kWh]"_qs}));
    // The per-device file holds the raw counter reading, not the increase.
    EXPECT_EQ(energies.last().mid(1), QStringList{u"1012"_qs});
    EXPECT_EQ(ReadCsv(folder + QStringLiteral("7_M_1_Statistiques_06-2022.csv"), u';').last().mid(1),
              (QStringList{u"230"_qs, QString()}));
    // The 23:45 tick, which fell in May, also wrote a May per-device file.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("7_M_1_Energies_05-2022.csv")));
    const auto states = ReadCsv(CsvFile(QStringLiteral("States/States_06-2022.csv")), u';');
    EXPECT_EQ(states.first(), (QStringList{QString(), u"7_M/1"_qs, u"8_M/1"_qs, u"9_GM"_qs}));
    EXPECT_EQ(states.last().mid(1), (QStringList{u"CLOSED"_qs, QString(), u"TRIPPED"_qs}));

    platform::IniFile signature;
    // The Energies signature follows the quarter's month (5), while the States signature below
    // follows the tick's month (6).
    ASSERT_TRUE(signature.load(CsvFile(QStringLiteral("Energies/csvsign.ini"))));
    EXPECT_EQ(signature.readInteger(u"Sensors"_qs, u"Month"_qs, 0), 5);
    EXPECT_EQ(signature.readInteger(u"Sensors"_qs, u"Year"_qs, 0), 2022);
    EXPECT_EQ(signature.readString(u"Sensors"_qs, u"Sign"_qs), u"7;8;,");
    EXPECT_EQ(signature.readString(u"Loads"_qs, u"Sign"_qs), u"1;99;,");
    ASSERT_TRUE(signature.load(CsvFile(QStringLiteral("States/csvsign.ini"))));
    EXPECT_EQ(signature.readInteger(u"Sensors"_qs, u"Month"_qs, 0), 6);
}

// A device folder removed while the program runs is made again at the next quarter, its file with a header.
TEST_F(RecorderTest, RemovedDeviceFolderIsMadeAgain)
{
    meter->SetEnergy(1000);
    TickAt(Local(2022, 5, 3, 10, 0));
    const QString folder = CsvFile(QStringLiteral("Devices/7_M_1"));
    // The folder is deleted between two ticks while the same recorder stays alive.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    meter->SetEnergy(1004);
    TickAt(Local(2022, 5, 3, 10, 15));
    const auto rows = ReadCsv(folder + QStringLiteral("/7_M_1_Energies_05-2022.csv"), u';');
    // The header plus only the row of the second tick; the first tick's row was lost with the
    // deleted folder.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], (QStringList{QString(), u"Ea+ [kWh]"_qs}));
    EXPECT_EQ(rows[1].mid(1), QStringList{u"1004"_qs});
}

// A device added in the month and a separator change each start the next variant under a new header.
TEST_F(RecorderTest, CsvVariantsFollowColumnsAndSeparators)
{
    meter->SetEnergy(10);
    TickAt(Local(2022, 5, 10, 12, 0));
    // The new device goes into load 99 and has no groups.
    auto* added = addDevice(*gateway, QStringLiteral("New"), 11, kElectricModel, 99, {});
    added->SetEnergy(1);
    TickAt(Local(2022, 5, 10, 12, 15));
    const auto first = ReadCsv(CsvFile(QStringLiteral("Energies/Devices_05-2022.csv")), u';');
    const auto second = ReadCsv(CsvFile(QStringLiteral("Energies/Devices_05-2022-1.csv")), u';');
    // The first variant keeps its original three columns: the time, device 7 and device 8.
    EXPECT_EQ(first.size(), 2);
    EXPECT_EQ(first.first().size(), 3);
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(second.first().last(), u"11_M/1 [kWh]");

    app->Settings.csvListSeparator = u',';
    app->Settings.csvDecimalSeparator = u'.';
    // The cost per kWh changes along with the separators, so the cost line below reflects the new
    // price.
    app->Settings.kWhCost = 0.125;
    meter->SetEnergy(30);
    TickAt(Local(2022, 5, 10, 12, 30));
    platform::IniFile root;
    ASSERT_TRUE(root.load(CsvFile(QStringLiteral("csvsign.ini"))));
    EXPECT_EQ(root.readInteger(u"General"_qs, u"Variant"_qs, 0), 1);
    EXPECT_EQ(root.readString(u"General"_qs, u"List separator"_qs), u",");
    const auto third = ReadCsv(CsvFile(QStringLiteral("Energies/Devices_05-2022-2.csv")), u',');
    ASSERT_EQ(third.size(), 2);
    // The meter rises 30 - 10 = 20, device 8 is still empty, and device 11 rose from 1 to 1,
    // giving 0.
    EXPECT_EQ(third.last().mid(1), (QStringList{u"20"_qs, QString(), u"0"_qs}));
    // The per-device file also starts a new variant, because of the separator change alone.
    EXPECT_TRUE(QFileInfo::exists(CsvFile(QStringLiteral("Devices/7_M_1/7_M_1_Energies_05-2022-1.csv"))));
    // No variant for the overall totals: the rows continue with the new separators.
    const auto costs = ReadCsv(CsvFile(QStringLiteral("Overall Total/OverallTotalCosts_05-2022.csv")), u',');
    // The cost is 20 kWh × 0.125 = 2.50, written with the new '.' separator.
    EXPECT_EQ(costs.last().mid(1), (QStringList{u"2.50"_qs, u"0.00"_qs, u"0.00"_qs}));
}

// A configuration change writes the changed devices at once and the full list the next midnight.
TEST_F(RecorderTest, SettingsLogAndDeviceList)
{
    meter->name = QStringLiteral("Pompe à chaleur");
    meter->changed = true;
    app->Gateways.NotifyConfigurationChanged(false);
    // The clock is set and Begin and Step run directly, without TickAt, so both calls see the same
    // time, 20 seconds into 09:00.
    clock.setUtcNow(Local(2022, 5, 10, 9, 0).toUTC().addSecs(20));
    Recorder().Begin();
    Recorder().Step();
    EXPECT_FALSE(meter->changed.load());
    const QString log = CsvFile(QStringLiteral("Settings/EnergySettings.csv"));
    auto rows = ReadCsv(log, u';');
    // The header plus one line for the single changed device.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].size(), 15);
    EXPECT_EQ(rows[1].mid(1), (QStringList{QString(), u"7"_qs, u"M/1"_qs, u"1"_qs, u"127.0.0.1"_qs, u"GW1"_qs,
                                           QString(), u"Heating"_qs, u"Floor 1"_qs, u"Floor 2"_qs, QString(),
                                           QString(), QString(), u"FALSE"_qs}));
    const auto list = ReadCsv(CsvFile(QStringLiteral("Settings/General.csv")), u';', "cp1252");
    // The header plus one line for each of the four devices across both gateways.
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list[0].size(), 20);
    EXPECT_EQ(list[1][15], u"Pompe à chaleur");
    EXPECT_EQ(list[4][9], u"2");

    TickAt(Local(2022, 5, 11, 0, 0));
    rows = ReadCsv(log, u';');
    // The midnight tick appends a line for each of the four devices to the two rows already there.
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[5][1], u"Y");
    TickAt(Local(2022, 5, 12, 0, 0));  // a day without changes: no snapshot
    EXPECT_EQ(ReadCsv(log, u';').size(), 6);
}
