/*
 * Tests the CSV export of the export page against the consumption databases. Each test records
 * rows through the fixture, opens the page, checks devices, groups or loads, runs a download, then
 * reads the written files back. ExpectLinesMatchDatabases rebuilds each line's expected fields
 * with the sqlite3 program. It batches the queries per year, so each year's database is read in
 * one call, and then maps the answers back in line order. After each run the tests check the
 * popups Download returns, the hint line and the set of output files. Files left by an earlier
 * case make the next download ask whether to replace them.
 */
#include "ExportFixture.h"

#include <QFileInfo>

using namespace tolvane;

namespace {

// Names of the per-kind files the tests read back; the measure kind is the last word of the name.
const QString kElectricity = QStringLiteral("Devices consumption Electricity.csv");
const QString kGas = QStringLiteral("Devices consumption Gas.csv");

class ExportCsvTest : public ExportFixture {
protected:
    void SetUp() override
    {
        ExportFixture::SetUp();
        // Devices are added after the base setup, so every test can use the fixture's meter, annex
        // meter and boiler.
        AddDevices();
    }

    // Each data line of a devices file checked against the sqlite3 program's sums of the rows of its period:
    // column i + 1 is devices[i]; an item without a row of that period has an empty field.
    void ExpectLinesMatchDatabases(const QList<QStringList>& lines, int rateItem, const QList<TSensor*>& devices)
    {
        // The table, the local date of the row's period and the sum of value columns behind a line's time.
        const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
        // Maps a line's date and time to the table, the period date and the column sum for the
        // chosen rate, following the rate item's case order.
        const auto source = [&](const QDate& date, const QTime& time) -> std::tuple<QString, QDate, QString> {
            switch (rateItem) {
            // Rate item 0 takes one quarter-hour column of the day's row, for example 13:15 reads
            // h13m15.
            case 0: return {QStringLiteral("sensorsDaily"), date, u'h' + two(time.hour()) + u'm' + two(time.minute())};
            // Rate item 1 adds the four quarter columns of the hour, so 13:00 reads
            // h13m00+h13m15+h13m30+h13m45.
            case 1: {
                QStringList quarters;
                for (int m = 0; m < 60; m += 15)
                    quarters << u'h' + two(time.hour()) + u'm' + two(m);
                return {QStringLiteral("sensorsDaily"), date, quarters.join(u'+')};
            }
            // Rate item 2 reads the day column of the month's row, which is dated on the month's
            // first day; for example 20/06/2024 reads d20 of the 2024-06-01 row.
            case 2: return {QStringLiteral("sensorsMonthly"), QDate(date.year(), date.month(), 1), u'd' + two(date.day())};
            // Any other rate item reads the month column of the year's row, which is dated 1
            // January.
            default: return {QStringLiteral("sensorsYearly"), QDate(date.year(), 1, 1), u'm' + two(date.month())};
            }
        };
        // Queries are grouped by the year of their period because every year has its own database
        // file.
        std::map<int, QStringList> statements;
        std::vector<std::pair<int, int>> order;  // year, index of its answer
        for (const QStringList& line : lines) {
            // Read as plain date and clock time: a time of the spring gap is no local instant.
            const QDate date = QDate::fromString(line.value(0).left(10), QStringLiteral("dd/MM/yyyy"));
            const QTime time = QTime::fromString(line.value(0).mid(11), QStringLiteral("HH:mm:ss"));
            ASSERT_TRUE(date.isValid() && time.isValid()) << line.value(0).toStdString();
            const auto [table, period, sum] = source(date, time);
            for (const TSensor* device : devices) {
                // count(*) tells a missing row (count 0) from a row whose columns are NULL, which
                // total() turns into 0. With two rows of 5 and 7 in h00m00, the answer is "2:12".
                statements[period.year()] << QStringLiteral("SELECT count(*) || ':' || CAST(total(%1) AS INTEGER) FROM %2 "
                                                            "WHERE id = %3 AND date(dt + dto, 'unixepoch') = '%4'")
                                                 .arg(sum, table)
                                                 .arg(device->id)
                                                 .arg(period.toString(Qt::ISODate));
                // Remembers where this line-and-device answer will land, so the second pass can
                // read answers in the same lines-then-devices order.
                order.emplace_back(period.year(), int(statements[period.year()].size()) - 1);
            }
        }
        std::map<int, QStringList> answers;
        // One Sqlite call per year; its answers come back in statement order, which is the index
        // stored in order.
        for (const auto& [year, list] : statements)
            answers[year] = Sqlite(year, list);
        // next walks order in step with the nested loops below, which repeat the first pass's
        // order exactly.
        size_t next = 0;
        for (const QStringList& line : lines) {
            for (int i = 0; i < devices.size(); ++i, ++next) {
                const auto [year, index] = order[next];
                const QStringList answer = answers[year].value(index).split(u':');
                // A count of 0 means no row, so the field must be empty. Otherwise the integer
                // total is expected, for example "1:0" expects "0".
                const QString expected = answer.value(0) == QStringLiteral("0") ? QString() : answer.value(1);
                // Column 0 holds the time, so device i is in column i + 1.
                EXPECT_EQ(line.value(i + 1), expected) << line.value(0).toStdString() << " column " << i + 1;
            }
        }
    }

    // Returns the first field of every line after the header.
    QStringList Times(const QList<QStringList>& lines) const
    {
        QStringList times;
        for (qsizetype i = 1; i < lines.size(); ++i)
            times << lines[i].value(0);
        return times;
    }

};

// The slot times a line of each rate begins at: plain clock times from the period start.
QStringList DayTimes(const QDate& day, int stepMinutes)
{
    QStringList times;
    // Clock times are generated from midnight with no gap or repeat, so a change day still yields
    // 96 quarter or 24 hourly times.
    for (int m = 0; m < 24 * 60; m += stepMinutes)
        times << day.toString(QStringLiteral("dd/MM/yyyy ")) + QTime(0, 0).addSecs(m * 60).toString(QStringLiteral("HH:mm:ss"));
    return times;
}
// With months set, steps one calendar month at a time, so from should be a month's first day;
// 2024-03-01 to 2024-06-01 yields four times.
QStringList DateTimes(const QDate& from, const QDate& to, bool months)
{
    QStringList times;
    for (QDate d = from; d <= to; d = months ? d.addMonths(1) : d.addDays(1))
        times << d.toString(QStringLiteral("dd/MM/yyyy 00:00:00"));
    return times;
}

// Runs every rate over periods that include both clock-change days, a 30-day month end, a year
// change and a range that does not start on a period boundary.
TEST_F(ExportCsvTest, EveryRateWritesItsSlotsFromTheDatabases)
{
    // The meter is recorded on every day below, the annex meter on some of them.
    const QList<QDate> days = {QDate(2024, 3, 31), QDate(2024, 4, 10), QDate(2024, 5, 5),   QDate(2024, 6, 15),
                               QDate(2024, 6, 17), QDate(2024, 6, 20), QDate(2024, 6, 29),  QDate(2024, 6, 30),
                               QDate(2024, 7, 1),  QDate(2024, 10, 27), QDate(2024, 12, 31), QDate(2025, 1, 1)};
    RecordDays(cfSensors, meter->id, -1, days);
    // The annex meter's days are a subset, so its column has empty fields where the meter's does
    // not.
    RecordDays(cfSensors, annexMeter->id, -1, {QDate(2024, 3, 31), QDate(2024, 6, 17), QDate(2025, 1, 1)});
    Open(0);
    Check(QStringLiteral("Meter"));
    Check(QStringLiteral("Annex meter"));
    struct Case {
        const char* name;
        int rateItem;
        QDate from, to;
        QStringList times;
    };
    // The months case begins on 15 March and ends on 10 June, but the expected lines start at the
    // first of each month, so the export lists whole periods.
    const Case cases[] = {
        {"quarter hours of the spring change day", 0, {2024, 3, 31}, {2024, 3, 31}, DayTimes({2024, 3, 31}, 15)},
        {"hours of the autumn change day", 1, {2024, 10, 27}, {2024, 10, 27}, DayTimes({2024, 10, 27}, 60)},
        {"quarter hours of the autumn change day", 0, {2024, 10, 27}, {2024, 10, 27}, DayTimes({2024, 10, 27}, 15)},
        {"days 15 to 20", 2, {2024, 6, 15}, {2024, 6, 20}, DateTimes({2024, 6, 15}, {2024, 6, 20}, false)},
        {"a 30-day month ends on its last day", 2, {2024, 6, 28}, {2024, 7, 1}, DateTimes({2024, 6, 28}, {2024, 7, 1}, false)},
        {"months March to June", 3, {2024, 3, 15}, {2024, 6, 10}, DateTimes({2024, 3, 1}, {2024, 6, 1}, true)},
        {"days across the new year", 2, {2024, 12, 30}, {2025, 1, 2}, DateTimes({2024, 12, 30}, {2025, 1, 2}, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Yes answers the replace question that the output files of the previous case raise; the
        // first case has no such files.
        const QStringList popups = Download(c.from, c.to, c.rateItem, false, {QStringLiteral("buttonYes")});
        EXPECT_LE(popups.size(), 1);  // the replace question from the case before
        EXPECT_EQ(HintText(page), QStringLiteral("Data successfully downloaded"));
        const QList<QStringList> lines = ReadCsv(kElectricity);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(Times(lines), c.times);
        // The header is dropped, and the devices are passed in column order: Annex meter before
        // Meter.
        ExpectLinesMatchDatabases(lines.mid(1), c.rateItem, {annexMeter, meter});
    }
}

TEST_F(ExportCsvTest, RowsOfOnePeriodAreAddedAndMissingRowsLeaveEmptyFields)
{
    const QDate first(2024, 2, 10);
    const QDate empty(2024, 2, 11);
    const QDate last(2024, 2, 12);
    // Two rows of the same day and meter are added per column: 5 + 7 gives 12 at 00:00, and 2 at
    // 00:30.
    DailyRow("sensorsDaily", first, meter->id, {{QStringLiteral("h00m00"), 5}, {QStringLiteral("h00m30"), 2}});
    DailyRow("sensorsDaily", first, meter->id, {{QStringLiteral("h00m00"), 7}});
    DailyRow("sensorsDaily", last, annexMeter->id, {{QStringLiteral("h23m45"), 4}});
    // Rows of an unchecked device must leave no lines; 11 February has no rows of a checked
    // device, so it gets none.
    DailyRow("sensorsDaily", empty, boiler->id, {{QStringLiteral("h12m00"), 1}});  // not checked
    Open(0);
    Check(QStringLiteral("Meter"));
    Check(QStringLiteral("Annex meter"));
    Download(first, last, 0);
    const QList<QStringList> lines = ReadCsv(kElectricity);
    EXPECT_EQ(Times(lines), DayTimes(first, 15) + DayTimes(last, 15));
    // One header line plus 96 quarter lines for each of the two days with rows.
    ASSERT_EQ(lines.size(), 1 + 2 * 96);
    // Annex meter first (name order); the meter's NULL columns of an existing row are 0.
    EXPECT_EQ(lines[1], QStringList({QStringLiteral("10/02/2024 00:00:00"), QStringLiteral(""), QStringLiteral("12")}));
    // 00:15 is NULL in both of the meter's rows, so it prints 0, not an empty field.
    EXPECT_EQ(lines[2], QStringList({QStringLiteral("10/02/2024 00:15:00"), QStringLiteral(""), QStringLiteral("0")}));
    EXPECT_EQ(lines[3], QStringList({QStringLiteral("10/02/2024 00:30:00"), QStringLiteral(""), QStringLiteral("2")}));
    // The first line of the second day: the annex meter's row exists, so its unset 00:00 prints 0
    // while the meter, which has no row that day, stays empty.
    EXPECT_EQ(lines[96 + 1], QStringList({QStringLiteral("12/02/2024 00:00:00"), QStringLiteral("0"), QStringLiteral("")}));
    EXPECT_EQ(lines[2 * 96], QStringList({QStringLiteral("12/02/2024 23:45:00"), QStringLiteral("4"), QStringLiteral("")}));
    // Only the electricity file is written, since both checked devices are electric.
    EXPECT_EQ(OutFiles(), QStringList({kElectricity}));
}

TEST_F(ExportCsvTest, FilesCarryTheirNamesMarkHeadersAndCosts)
{
    const QDate day(2024, 5, 5);
    RecordDays(cfSensors, boiler->id, -1, {day});
    RecordDays(cfSensors, meter->id, -1, {day});
    Open(0);
    Check(QStringLiteral("Boiler"));
    Check(QStringLiteral("Meter"));
    // The last argument set to true asks for cost files as well, and no popup is expected.
    EXPECT_EQ(Download(day, day, 2, true), QStringList());
    // Each kind gets a consumption file and a cost file.
    EXPECT_EQ(OutFiles(), QStringList({QStringLiteral("Devices consumption Electricity Cost.csv"), kElectricity,
                                       QStringLiteral("Devices consumption Gas Cost.csv"), kGas}));
    QFile raw(OutFile(kGas));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    // The gas file starts with the header bytes, an empty time field, then "id: name [unit]" and a
    // CRLF line end.
    const QByteArray header = QByteArray("\xEF\xBB\xBF;") + QString::number(boiler->id).toUtf8() + ": Boiler [m\xC2\xB3]\r\n";
    EXPECT_TRUE(bytes.startsWith(header)) << bytes.left(60).toStdString();
    double total = 0;
    // The day rate has a single line per day, whose value is the sum of the day's 96 quarter
    // values, printed with no decimals.
    for (int q = 0; q < 96; ++q)
        total += QuarterValue(boiler->id, day, q);
    EXPECT_EQ(bytes.mid(header.size()), QByteArray("05/05/2024 00:00:00;") + QByteArray::number(total, 'f', 0) + "\r\n");
    const QList<QStringList> costs = ReadCsv(QStringLiteral("Devices consumption Gas Cost.csv"));
    EXPECT_EQ(costs.value(0), QStringList({QStringLiteral(""), QStringLiteral("%1: Boiler [€]").arg(boiler->id)}));
    // The cost is the total at 1.5 per unit, with two decimals and a comma as decimal point.
    EXPECT_EQ(costs.value(1).value(1), QString::number(total * 1.5, 'f', 2).replace(u'.', u','));

    // A name holding the list separator is quoted; Python's reader gives it back whole.
    TSensor* odd = Plant().Device(meter->gateway, QStringLiteral("Hall; \"east\""), TPlant::kMeterModel, 9);
    Open(0);
    Check(odd->name);
    // Yes is needed because the files of the previous download are still in the folder.
    Download(day, day, 2, false, {QStringLiteral("buttonYes")});
    // The header field holding a semicolon and quotes must come back as one field with its text
    // unchanged.
    EXPECT_EQ(ReadCsv(kElectricity).value(0), QStringList({QString(), QStringLiteral("%1: Hall; \"east\" [kWh]").arg(odd->id)}));
}

// Groups give one file per kind even without data, while loads of different units share a single
// file.
TEST_F(ExportCsvTest, GroupsMakeThreeFilesAndLoadsOneOfMixedUnits)
{
    const QDate day(2024, 5, 5);
    TMeasureGroup* offices = Plant().Group(QStringLiteral("Offices"));
    Plant().Group(QStringLiteral("Workshop"));
    RecordDays(cfGroups, offices->id, 1, {day});
    RecordDays(cfGroups, offices->id, 2, {day});
    RecordDays(cfLoads, 1, -1, {day});
    RecordDays(cfLoads, 20, -1, {day});
    Open(0);
    Choose(page->FilterComboBox, TExportForm::fiGroups);
    Check(QStringLiteral("Offices"));
    Check(QStringLiteral("Workshop"));
    Download(day, day, 2);
    double officesTotal = 0;
    for (int q = 0; q < 96; ++q)
        officesTotal += QuarterValue(offices->id, day, q) * 2;  // two electric loads
    const QList<QStringList> electricity = ReadCsv(QStringLiteral("Groups consumption Electricity.csv"));
    EXPECT_EQ(electricity.value(0), QStringList({QStringLiteral(""), QStringLiteral("Offices [kWh]"), QStringLiteral("Workshop [kWh]")}));
    // Workshop has no rows, so its field is empty; the total prints with QString::number's default
    // format.
    EXPECT_EQ(electricity.value(1), QStringList({QStringLiteral("05/05/2024 00:00:00"), QString::number(officesTotal), QStringLiteral("")}));
    // The gas and water files list both groups, with empty fields since no group has rows of those
    // kinds.
    for (const char* kind : {"Gas", "Water"}) {
        const QList<QStringList> lines = ReadCsv(QStringLiteral("Groups consumption %1.csv").arg(QLatin1String(kind)));
        EXPECT_EQ(lines.value(0), QStringList({QStringLiteral(""), QStringLiteral("Offices [m³]"), QStringLiteral("Workshop [m³]")}));
        EXPECT_EQ(lines.value(1), QStringList({QStringLiteral("05/05/2024 00:00:00"), QStringLiteral(""), QStringLiteral("")}));
    }

    Open(0);
    Choose(page->FilterComboBox, TExportForm::fiLoads);
    for (const char* name : {"Heating", "Gas", "Water"})
        Check(QString::fromLatin1(name));
    Download(day, day, 2);
    // Each load's header carries its own unit in one file.
    const QList<QStringList> loads = ReadCsv(QStringLiteral("Loads consumption.csv"));
    EXPECT_EQ(loads.value(0), QStringList({QStringLiteral(""), QStringLiteral("Heating [kWh]"), QStringLiteral("Gas [m³]"), QStringLiteral("Water [m³]")}));
    double water = 0;
    for (int q = 0; q < 96; ++q)
        water += QuarterValue(20, day, q);
    // Load 20's quarter sum fills the fourth column; the gas load has no rows, so the third stays
    // empty.
    EXPECT_EQ(loads.value(1).value(3), QString::number(water));
    EXPECT_EQ(loads.value(1).value(2), QString());
}

TEST_F(ExportCsvTest, ExistingFilesAreReplacedOnlyAfterOneYes)
{
    const QDate day(2024, 5, 5);
    RecordDays(cfSensors, meter->id, -1, {day});
    // Two of the four output files exist before the download, which is enough to raise the
    // question.
    for (const QString& name : {kElectricity, QStringLiteral("Devices consumption Electricity Cost.csv")}) {
        QFile file(OutFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    Open(0);
    Check(QStringLiteral("Meter"));
    Check(QStringLiteral("Boiler"));
    // No stops the download: one question, nothing written and no hint.
    const QStringList no = Download(day, day, 2, true, {QStringLiteral("buttonNo")});
    EXPECT_EQ(no, QStringList({QStringLiteral("One or more file already exist.\nDo you want to replace them?")}));
    EXPECT_EQ(OutFiles().size(), 2);
    QFile kept(OutFile(kElectricity));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
    EXPECT_EQ(HintText(page), QString());

    EXPECT_EQ(Download(day, day, 2, true, {QStringLiteral("buttonYes")}).size(), 1);
    // After one yes, all four files are written, both replaced files included.
    EXPECT_EQ(OutFiles().size(), 4);
    // The replaced file holds a header and the single day line.
    EXPECT_EQ(ReadCsv(kElectricity).size(), 2);
    EXPECT_EQ(HintText(page), QStringLiteral("Data successfully downloaded"));
    EXPECT_EQ(chooser->captions.value(0), QStringLiteral("Select the folder in which data will be saved"));
    // The second folder dialog starts in the folder chosen the first time.
    EXPECT_EQ(chooser->starts, QStringList({QString(), path("out")}));

    // Cancelling the folder dialog does nothing.
    page->ShowHintLine(QString(), true);
    // An empty answer stands for a cancelled folder dialog.
    chooser->answer.clear();
    Popups popups;
    Click(page->DownloadButton);
    EXPECT_EQ(popups.texts, QStringList());
    EXPECT_EQ(HintText(page), QString());
}

TEST_F(ExportCsvTest, FailuresShowTheirMessageAndNothingElse)
{
    const QDate day(2024, 5, 5);
    RecordDays(cfSensors, meter->id, -1, {day});
    Open(0);
    Check(QStringLiteral("Meter"));
    const QString prefix = QStringLiteral("An error occured downloading data.\n");

    // A folder where the file is expected: the question, then the file cannot be created.
    ASSERT_TRUE(QDir().mkpath(OutFile(kElectricity)));
    EXPECT_EQ(Download(day, day, 2, false, {QStringLiteral("buttonYes")}),
              QStringList({QStringLiteral("One or more file already exist.\nDo you want to replace them?"),
                           prefix + QStringLiteral("Error creating file\n") + QDir::toNativeSeparators(OutFile(kElectricity))}));
    EXPECT_EQ(HintText(page), QString());
    ASSERT_TRUE(QDir(OutFile(kElectricity)).removeRecursively());

    // The year's database cannot be opened: a folder stands in its place.
    const QString db2023 = WorkFilePath(app->Config.workDir, ConsumptionDbFileName(2023));
    ASSERT_TRUE(QDir().mkpath(db2023));
    // The range starts on 31 December 2023, so the 2023 database must be opened and fails.
    EXPECT_EQ(Download(QDate(2023, 12, 31), day, 2),
              QStringList({prefix + QStringLiteral("Unable to open consumption DB\n") + QDir::toNativeSeparators(db2023)}));
    EXPECT_EQ(HintText(page), QString());
    // The folder is removed so the fixture's later steps see no leftover.
    ASSERT_TRUE(QDir(db2023).removeRecursively());
}

TEST_F(ExportCsvTest, ADamagedDatabaseStopsTheDownloadWithItsMessage)
{
    QList<QDate> days;
    // A quarter of a year of daily rows spreads the table over several leaf pages, so the middle
    // one is not the first.
    for (QDate d(2024, 1, 1); d <= QDate(2024, 3, 31); d = d.addDays(1))
        days << d;
    RecordDays(cfSensors, meter->id, -1, days);
    // A page in the middle of the daily table overwritten with garbage.
    const QString db = WorkFilePath(app->Config.workDir, ConsumptionDbFileName(2024));
    // dbstat lists the table's leaf pages by number.
    const QStringList pages = Sqlite(2024, {QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'sensorsDaily' AND pagetype = 'leaf' ORDER BY pageno")});
    ASSERT_GE(pages.size(), 3);
    const int pageSize = Sqlite(2024, {QStringLiteral("PRAGMA page_size")}).value(0).toInt();
    QFile file(db);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Page numbers start at 1, so page n begins at (n - 1) * pageSize; the middle leaf is picked
    // so some rows are read before it.
    ASSERT_TRUE(file.seek(qint64(pages[pages.size() / 2].toInt() - 1) * pageSize));
    file.write(QByteArray(pageSize, '\x5A'));
    file.close();

    Open(0);
    Check(QStringLiteral("Meter"));
    const QStringList shown = Download(QDate(2024, 1, 1), QDate(2024, 3, 31), 0);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("An error occured downloading data.\nError reading records\n")))
        << shown[0].toStdString();
    EXPECT_EQ(HintText(page), QString());
    // What was read before the damaged page stays in the file.
    EXPECT_GT(ReadCsv(kElectricity).size(), 96);
}

TEST_F(ExportCsvTest, ADeviceWithoutMeasureTypeGetsNoColumn)
{
    TSensor* counter = Plant().Device(meter->gateway, QStringLiteral("Counter"), kNoTypeModel, 7);
    ASSERT_NE(counter, nullptr);
    // A negative measure type means the device has no kind, so it can go in no kind's file.
    ASSERT_LT(counter->MeasureType(), 0);
    const QDate day(2024, 5, 5);
    RecordDays(cfSensors, meter->id, -1, {day});
    RecordDays(cfSensors, counter->id, -1, {day});
    Open(0);
    Check(QStringLiteral("Counter"));
    Check(QStringLiteral("Meter"));
    EXPECT_EQ(Download(day, day, 2), QStringList());
    EXPECT_EQ(OutFiles(), QStringList({kElectricity}));
    // The header holds the time field and the meter only.
    EXPECT_EQ(ReadCsv(kElectricity).value(0).size(), 2);
}

} // namespace
