/*
 * Tests the general report that the export page writes as a PDF. The fixture builds a plant with
 * one gateway and its meter, records days of consumption into the yearly databases, and sets the
 * period on the page before pressing Create. It then reads the written file back with pdftotext,
 * pdfinfo and pdffonts, and compares the printed rows with sums taken by the sqlite3 program from
 * the same databases. Layout checks instead look up items of the prepared report model by their
 * object names. Each test runs SetUp, then AddDevice and RecordPlant, then Create, and only then
 * reads the results through PageTexts, Info or Prepared.
 */
#include "ExportFixture.h"

#include "platform/report/ReportDocument.h"
#include "tolvane/recording/Recorder.h"
#include "platform/report/ReportChart.h"
#include "tests/support/ReportTexts.h"
#include "tolvane/views/ReportTemplate.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace tolvane;

namespace {

using platform::report::mm;

// The general report created through the page over a recorded plant, read back with poppler's tools and
// compared with the sqlite3 program's sums.
class GeneralReportTest : public ExportFixture {
protected:
    void SetUp() override
    {
        // The base fixture must run first, since Plant(), app and the page used below come from
        // it.
        ExportFixture::SetUp();
        TGateway* main = Plant().Gateway(QStringLiteral("Main"));
        // The meter takes position 1 on the gateway, so AddDevice numbers later devices from 2 on.
        Plant().Device(main, QStringLiteral("Meter"), TPlant::kMeterModel, 1);
        // A gas conversion of 10 kWh per m³ makes the report print the gas energy equivalent; the
        // test of the gas energy box sets it back to 0 case by case.
        app->Settings.gasKWhPerM3 = 10.0;
    }

    void AddDevice(const QString& name, int32_t model)
    {
        TGateway* gateway = app->Gateways.Get(0);
        // Numbers the new device after the ones already on the first gateway: with only the meter
        // there, "Boiler" gets 2 and "Tap" 3.
        Plant().Device(gateway, name, model, uint8_t(gateway->SensorCount() + 1));
    }

    // Every visible load, and the group's electricity and gas, over the days.
    void RecordPlant(const QList<QDate>& days)
    {
        // Loads are recorded with -1 in the load slot, while the group's rows below carry the load
        // ids 1 and 10, which the group sums later pick as electricity and gas.
        for (int i = 0; i < app->Loads.Count(); ++i)
            RecordDays(cfLoads, app->Loads.Get(i)->id, -1, days);
        // Reuses the first group when one exists, so tests that delete the groups and make their
        // own get their first one recorded; otherwise "Offices" is made here.
        TMeasureGroup* offices = app->MeasureGroups.Count() > 0 ? app->MeasureGroups.Get(0) : Plant().Group(QStringLiteral("Offices"));
        RecordDays(cfGroups, offices->id, 1, days);
        RecordDays(cfGroups, offices->id, 10, days);
    }

    // Chooses the period on the page and presses Create; the pop-ups answered in turn, their texts returned.
    QStringList Create(int month, int year, QStringList answers = {})
    {
        Open(1);
        if (month > 0) {
            page->MonthlyRadioButton->setChecked(true);
            // Months are 1-based but the combo's index is 0-based: May (5) becomes index 4.
            page->MonthComboBox->SetItemIndex(month - 1);
        } else {
            page->YearlyRadioButton->setChecked(true);
        }
        // The year list is taken to start at 2010, so 2024 becomes index 14.
        page->YearComboBox->SetItemIndex(year - 2010);
        // The fake folder chooser answers with the "out" folder, where OutFile later looks for the
        // PDF.
        chooser->answer = path("out");
        EXPECT_TRUE(page->CreateButton->isEnabled());
        // Popups catches the message boxes shown while it is in scope, answers them with the given
        // answers in turn and keeps their texts.
        Popups popups;
        popups.answers = std::move(answers);
        Click(page->CreateButton);
        return popups.texts;
    }

    static QString Tool(const QString& program, const QStringList& args)
    {
        QByteArray out;
        // A nonzero exit fails the test, but whatever stdout held is still returned so the caller
        // can go on.
        EXPECT_EQ(testsupport::runProgram(program, args, &out), 0) << program.toStdString();
        return QString::fromUtf8(out);
    }
    // The text of every page, laid out as printed.
    QStringList PageTexts(const QString& file) const
    {
        QStringList pages =
            Tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), OutFile(file), QStringLiteral("-")}).split(u'\f');
        // The form feed after the last page leaves one empty piece at the end; dropping it makes
        // the count equal pdfinfo's "Pages".
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        return pages;
    }
    // pdfinfo's "Key: value" lines.
    std::map<std::string, QString> Info(const QString& file) const
    {
        std::map<std::string, QString> info;
        for (const QString& line : Tool(QStringLiteral("pdfinfo"), {OutFile(file)}).split(u'\n')) {
            // Splits at the first colon only, so a value holding colons stays whole; lines without
            // a key before a colon are skipped, and a repeated key keeps its last value.
            const qsizetype colon = line.indexOf(u':');
            if (colon > 0)
                info[line.left(colon).toStdString()] = line.mid(colon + 1).trimmed();
        }
        return info;
    }

    // A line of the text holding every cell in order, with blanks between them.
    static bool HasRow(const QString& text, const QStringList& cells)
    {
        QStringList escaped;
        for (const QString& cell : cells)
            escaped << QRegularExpression::escape(cell);
        // Cells are joined by two or more blanks because -layout pads columns that way, and the
        // anchors stop the first or last cell from matching the end or start of a longer word; for
        // example {"Gas", "4.00 m³"} matches "  Gas      4.00 m³".
        return QRegularExpression(QStringLiteral("(^|\\s)") + escaped.join(QStringLiteral("\\s{2,}")) + QStringLiteral("($|\\s)"),
                                  QRegularExpression::MultilineOption)
            .match(text)
            .hasMatch();
    }

    // The sum of a monthly table's day columns for the rows the condition picks, by the sqlite3 program.
    double Sum(int year, const QString& table, const QString& where) const
    {
        QStringList days;
        for (int d = 1; d <= 31; ++d)
            days << QStringLiteral("total(d%1)").arg(d, 2, 10, QLatin1Char('0'));
        // Runs against the database of the given year and reads the first output line; no output
        // turns into 0.
        return Sqlite(year, {QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(days.join(u'+'), table, where)})
            .value(0)
            .toDouble();
    }
    double MonthSum(const QString& table, const QString& where, const QDate& month) const
    {
        return Sum(month.year(), table,
                   where + QStringLiteral(" AND date(dt + dto, 'unixepoch') = '%1'").arg(month.toString(Qt::ISODate)));
    }
    // Every load's sum of the month, in one run of the sqlite3 program.
    std::map<int32_t, double> LoadSums(const QDate& month) const
    {
        QStringList days;
        for (int d = 1; d <= 31; ++d)
            days << QStringLiteral("total(d%1)").arg(d, 2, 10, QLatin1Char('0'));
        std::map<int32_t, double> sums;
        // A single query grouped by id prints one "id|sum" line per load, which saves one sqlite3
        // run per load.
        for (const QString& line : Sqlite(month.year(), {QStringLiteral("SELECT id || '|' || (%1) FROM loadsMonthly WHERE "
                                                                        "date(dt + dto, 'unixepoch') = '%2' GROUP BY id")
                                                             .arg(days.join(u'+'), month.toString(Qt::ISODate))})) {
            const QStringList parts = line.split(u'|');
            // Loads without a row that month never enter the map, and OfType skips them.
            sums[parts.value(0).toInt()] = parts.value(1).toDouble();
        }
        return sums;
    }
    double LoadsOfType(int32_t measureType, const QDate& month) const { return OfType(LoadSums(month), measureType); }
    double OfType(const std::map<int32_t, double>& sums, int32_t measureType) const
    {
        double sum = 0;
        for (int i = 0; i < app->Loads.Count(); ++i) {
            const TLoad* load = app->Loads.Get(i);
            // Only visible loads of the wanted measure type count; the tests use type 0 for
            // electricity, 1 for gas and 2 for water, as their cost rates 0.25, 1.5 and 2.0 show.
            if (LoadMeasureType(load->id) == measureType && load->visible && sums.count(load->id))
                sum += sums.at(load->id);
        }
        return sum;
    }

    QString Quantity(double v, int32_t q, bool noEquivalent = false) const
    {
        // Formats with the report's own text function and the current settings, so the expected
        // strings follow any change of units, decimals or the gas equivalent; noEquivalent leaves
        // the equivalent out.
        return reports::ReportQuantityText(v, q, noEquivalent, app->Settings);
    }
    QString Cost(double v) const { return reports::ReportCostText(v, app->Settings); }
    // The model the page prepared on its last Create; items are looked up in it by object name.
    const platform::report::PreparedReport& Prepared() const { return page->GeneralReport->prepared(); }
};

TEST_F(GeneralReportTest, MonthlyReportPrintsTheDatabasesSums)
{
    // A gas and a water device give the report its gas and water sections.
    AddDevice(QStringLiteral("Boiler"), kGasModel);
    AddDevice(QStringLiteral("Tap"), kWaterModel);
    // 15 electricity loads: the standard ones, "Others" and eight of the user's.
    for (int i = 0; i < 8; ++i) {
        auto load = std::make_unique<TLoad>(QStringLiteral("Load %1").arg(i), -1);
        // Insert returns an empty string on success.
        ASSERT_EQ(app->Loads.Insert(load, app->SystemDb), QString());
    }
    // April gives the previous period the report compares against; two days fall in May.
    RecordPlant({QDate(2024, 4, 3), QDate(2024, 5, 7), QDate(2024, 5, 30)});
    // The last hour of the month comes from the recorder's own tick on the manual clock: the meter on the heating
    // load and in the group, a reading at every quarter.
    TSensor* meter = app->Gateways.Get(0)->GetSensor(0);
    // Tying the meter to load 1 and to the first group sends its readings into both the loads and
    // the groups tables.
    meter->loadId = 1;
    meter->groupIds[0] = app->MeasureGroups.Get(0)->id;
    TVariable* energy = meter->GetVariable(QStringLiteral("Ea+"));
    ASSERT_NE(energy, nullptr);
    {
        TRecorderThread recorder(true, *app);
        for (int quarter = 0; quarter <= 4; ++quarter) {
            // Readings q = 0 to 4 are 5000, 5340, 5760, 6260 and 6840, so the hour adds 6840 −
            // 5000 = 1840, the value checked below.
            energy->SetFloat(5000 + quarter * (300 + 40 * quarter));
            const QDateTime tick(QDate(2024, 5, 31), QTime(23, 0));
            // Each quarter, Begin runs one minute before the quarter's tick and Step on it; the
            // fifth tick falls at midnight on 1 June, yet the check below expects the whole 1840
            // on day 31.
            clock.setUtcNow(tick.addSecs(quarter * 900 - 60).toUTC());
            recorder.Begin();
            clock.setUtcNow(tick.addSecs(quarter * 900).toUTC());
            recorder.Step();
        }
        // The databases are closed before the report and sqlite3 read them.
        recorder.CloseDatabases();
    }
    // Moves now past May 2024 before the report is made.
    clock.setUtcNow(QDateTime(QDate(2025, 2, 10), QTime(12, 0)).toUTC());
    ASSERT_EQ(Sqlite(2024, {QStringLiteral("SELECT total(d31) FROM loadsMonthly WHERE id = 1")}),
              QStringList{QStringLiteral("1840.0")});

    const QString file = QStringLiteral("Monthly report 05-2024.pdf");
    // No file exists yet, so no pop-up may appear.
    EXPECT_EQ(Create(5, 2024), QStringList());
    EXPECT_EQ(HintText(page), QStringLiteral("Report successfully created"));
    EXPECT_EQ(chooser->captions, QStringList{QStringLiteral("Select the folder in which report will be saved")});

    std::map<std::string, QString> info = Info(file);
    EXPECT_EQ(info["Title"], QStringLiteral("Monthly report - May 2024"));
    EXPECT_EQ(info["Creator"], QStringLiteral("Tolvane"));
    EXPECT_EQ(info.count("Author"), 0u);
    EXPECT_EQ(info.count("Subject"), 0u);
    // pdfinfo writes the page size followed by a paper name, e.g. "595 x 842 pts (A4)".
    EXPECT_TRUE(info["Page size"].contains(QStringLiteral("(A4)"))) << info["Page size"].toStdString();
    EXPECT_EQ(info["Encrypted"], QStringLiteral("no"));
    const int pages = info["Pages"].toInt();
    // Title page, a summary and a trend page per measure type, the loads and groups.
    EXPECT_GE(pages, 8);
    const QStringList fonts = Tool(QStringLiteral("pdffonts"), {OutFile(file)}).split(u'\n', Qt::SkipEmptyParts);
    // pdffonts prints two header lines before one line per font.
    ASSERT_GT(fonts.size(), 2);
    for (const QString& line : fonts.mid(2))
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("\\s+yes\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+$"))))
            << "not embedded: " << line.toStdString();

    // Page furniture: the period at the top right from page 2 on, the file name and the page number everywhere.
    const QStringList texts = PageTexts(file);
    ASSERT_EQ(texts.size(), pages);
    for (int p = 1; p <= pages; ++p) {
        QStringList lines = texts[p - 1].split(u'\n');
        // Dropping blank lines makes the first and last lines the header and the footer.
        lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
        ASSERT_FALSE(lines.isEmpty()) << p;
        // The title page starts with the title itself; the other pages start with the period
        // pushed to the right.
        if (p == 1)
            EXPECT_TRUE(lines.first().trimmed() == QStringLiteral("Monthly report - May 2024")) << lines.first().toStdString();
        else
            EXPECT_TRUE(lines.first().endsWith(QStringLiteral("May 2024")) && lines.first().startsWith(u' '))
                << p << ": " << lines.first().toStdString();
        // The footer holds the file name and then this page's number, with two or more blanks
        // between them.
        EXPECT_TRUE(HasRow(lines.last() + u'\n', {file, QString::number(p)})) << p << ": " << lines.last().toStdString();
    }
    const std::vector<const platform::report::PreparedItem*> names = Prepared().items(QStringLiteral("NameMemo"));
    // NameMemo appears once on every page but one, the first of them at page index 1.
    ASSERT_EQ(int(names.size()), pages - 1);
    EXPECT_EQ(names.front()->page, 1);

    // Overall tables and per-type totals.
    const QDate may(2024, 5, 1), april(2024, 4, 1);
    const std::map<int32_t, double> maySums = LoadSums(may), aprilSums = LoadSums(april);
    // The cost per unit of types 0, 1 and 2, which Cost is multiplied by below.
    const std::array<double, 3> costs = {0.25, 1.5, 2.0};
    const QString first = texts[0];
    for (int q = 0; q < 3; ++q) {
        const double chosen = OfType(maySums, q);
        const double previous = OfType(aprilSums, q);
        EXPECT_GT(chosen, 0) << q;
        // The first page lists each type's name, amount and cost for both May and April.
        EXPECT_TRUE(HasRow(first, {QuantityTexts[q], Quantity(chosen, q), Cost(chosen * costs[q])})) << q << first.toStdString();
        EXPECT_TRUE(HasRow(first, {QuantityTexts[q], Quantity(previous, q), Cost(previous * costs[q])})) << q;
    }
    const QString all = texts.join(u'\f');
    for (int q = 0; q < 3; ++q) {
        const double a = OfType(maySums, q), b = OfType(aprilSums, q);
        // Somewhere in the document each type's May amount and cost stand on one row with April's.
        EXPECT_TRUE(HasRow(all, {Quantity(a, q), Cost(a * costs[q]), Quantity(b, q), Cost(b * costs[q])})) << q;
        EXPECT_TRUE(all.contains(QStringLiteral("Monthly report ") + QuantityTexts[q])) << q;
        // The comparison box: the percentage, then the cost of the change.
        const QStringList compare = ReportComparisonText(a, b, costs[q], QStringLiteral("€")).split(u'\n');
        for (const QString& line : compare)
            EXPECT_TRUE(all.contains(line)) << q << " " << line.toStdString();
    }

    // 13 load rows plus "Others", every one with its database sum.
    std::vector<const TLoad*> electric;
    for (int i = 0; i < app->Loads.Count(); ++i)
        if (LoadMeasureType(app->Loads.Get(i)->id) == 0)
            electric.push_back(app->Loads.Get(i));
    // 15 electricity loads, of which the table shows 13 by name.
    ASSERT_EQ(electric.size(), 15u);
    const auto loadSum = [&](const TLoad* load) { return maySums.count(load->id) ? maySums.at(load->id) : 0.0; };
    // The first 13 electricity loads, in list order, each get their own row with their May sum.
    for (int slot = 0; slot < 13; ++slot) {
        const double v = loadSum(electric[size_t(slot)]);
        EXPECT_TRUE(HasRow(all, {electric[size_t(slot)]->DisplayName(), Quantity(v, 0), Cost(v * 0.25)})) << slot;
    }
    // The 14th and 15th load are added into the "Others" row.
    const double others = loadSum(electric[13]) + loadSum(electric[14]);
    EXPECT_TRUE(HasRow(all, {QStringLiteral("Others"), Quantity(others, 0), Cost(others * 0.25)}));
    // 14 label items: the 13 named rows and "Others".
    EXPECT_EQ(Prepared().items(QStringLiteral("LoadsTableMasterDataLoadsTableLabel")).size(), 14u);

    // The group: amounts without the gas equivalent, the cost of both.
    const TMeasureGroup* offices = app->MeasureGroups.Get(app->MeasureGroups.Count() - 1);
    const double groupElectricity =
        MonthSum(QStringLiteral("groupsMonthly"), QStringLiteral("id = %1 AND loadId = 1").arg(offices->id), may);
    const double groupGas =
        MonthSum(QStringLiteral("groupsMonthly"), QStringLiteral("id = %1 AND loadId = 10").arg(offices->id), may);
    // The group has no water rows, so its water column prints 0, and the cost adds electricity at
    // 0.25 and gas at 1.5.
    EXPECT_TRUE(HasRow(all, {QStringLiteral("Offices"), Quantity(groupElectricity, 0), Quantity(groupGas, 1, true),
                             Quantity(0, 2, true), Cost(groupElectricity * 0.25 + groupGas * 1.5)}))
        << all.toStdString();

    // The logo of the program's resource library in every footer.
    const std::vector<const platform::report::PreparedItem*> logos = Prepared().items(QStringLiteral("FooterLogoPicture"));
    ASSERT_EQ(int(logos.size()), pages);
    // The footer logo is drawn from a 120 × 40 picture.
    EXPECT_EQ(logos.front()->picture.size(), QSize(120, 40));

    // The pie's marks: each slice's percentage in bold 19 px.
    const auto pie = Prepared().items(QStringLiteral("OverallChart"));
    ASSERT_EQ(pie.size(), 1u);
    EXPECT_TRUE(pie[0]->chart->settings.markFont.bold);
    EXPECT_EQ(pie[0]->chart->settings.markFont.pixelHeight, 19);

    // A trend row per day of May.
    EXPECT_EQ(Prepared().items(QStringLiteral("ElectricityDetailedTableMasterDataElectricityTable2Label")).size(), 31u);
}

TEST_F(GeneralReportTest, LoadAndGroupNamesAreCutWithinTheirCellsAndLabels)
{
    struct Case {
        const char* name;
        int length;
        bool blanks;
        bool cut;
    };
    // Each case gives the name length, whether the name holds blanks, and whether a cut is
    // expected.
    const Case cases[] = {{"short names", 8, true, false}, {"60 characters with blanks", 60, true, true},
                          {"300 characters without", 300, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three loads and six groups of the user's, named alike; every load recorded.
        while (app->MeasureGroups.Count() > 0)
            ASSERT_EQ(app->MeasureGroups.Delete(app->MeasureGroups.Get(0), app->SystemDb), QString());
        QStringList loads, groups;
        for (int i = 0; i < 3; ++i) {
            loads << testsupport::UserName(i + 1, c.length, c.blanks);
            auto load = std::make_unique<TLoad>(loads.last(), -1);
            ASSERT_EQ(app->Loads.Insert(load, app->SystemDb), QString());
        }
        for (int i = 0; i < 6; ++i) {
            groups << testsupport::UserName(i + 11, c.length, c.blanks);
            Plant().Group(groups.last());
        }
        // One recorded day gives every load and the first group rows to print.
        RecordPlant({QDate(2024, 5, 7)});
        const QString file = QStringLiteral("Monthly report 05-2024.pdf");
        // The file from the previous case is removed so that no replace question comes up.
        QFile::remove(OutFile(file));
        Create(5, 2024);
        testsupport::KeepReportForReview(OutFile(file), QStringLiteral("general %1.pdf").arg(QLatin1String(c.name)));
        const platform::report::PreparedReport& prepared = Prepared();

        // Nothing over another text or cut at an edge, on any page.
        for (int p = 0; p < prepared.pageCount(); ++p)
            testsupport::ExpectTextsApartAndWithinTheirPlaces(testsupport::ReportPageTexts(prepared, p),
                                                              QStringLiteral("page %1").arg(p + 1));

        // The table cells: the name whole or its beginning cut with "…", on the row of its value and cost.
        const QString all = PageTexts(file).join(u'\f');
        for (const auto& [cells, names] : {std::pair{"LoadsTableMasterDataLoadsTableLabel", loads},
                                           {"GroupsTableMasterDataGroupsTableLabel", groups}}) {
            int found = 0;
            for (const platform::report::PreparedItem* cell : prepared.items(QLatin1String(cells))) {
                // Rows of loads or groups that are not this case's are skipped.
                if (!names.contains(cell->text))
                    continue;
                ++found;
                // The text actually drawn for that cell, which may be shorter than its name.
                const QString shown =
                    testsupport::DrawnBy(testsupport::ReportPageTexts(prepared, cell->page), cell);
                SCOPED_TRACE(shown.toStdString());
                testsupport::ExpectNameFitted(shown, cell->text, c.cut);
                // The drawn text must also come out of the PDF, not just the model.
                EXPECT_TRUE(all.contains(shown)) << "not in the PDF's text";
            }
            // As many matching cells as names, so no name is missing from its table.
            EXPECT_EQ(found, names.size()) << cells;
        }
        // The chart labels on two rows: every name there, whole or cut, none over another.
        for (const auto& [chartName, names] : {std::pair{"LoadsChart", loads}, {"GroupsChart", groups}}) {
            const platform::report::PreparedItem* chart = prepared.items(QLatin1String(chartName)).at(0);
            // Lays the chart out again from its settings and rectangle to get the bottom labels as
            // drawn; they run in step with the points of the first series.
            const platform::report::ChartLayout layout = platform::report::layoutChart(*chart->chart, chart->rect);
            const std::vector<platform::report::ChartPoint>& points = chart->chart->points.at(0);
            ASSERT_EQ(layout.bottomLabels.size(), points.size()) << chartName;
            int found = 0;
            for (size_t i = 0; i < points.size(); ++i)
                if (names.contains(points[i].label)) {
                    ++found;
                    testsupport::ExpectNameFitted(layout.bottomLabels[i].text, points[i].label, c.cut);
                }
            EXPECT_EQ(found, names.size()) << chartName;
        }

        // The loads are deleted at the end of each case so that the next case starts with only the
        // standard loads again.
        for (const QString& name : loads)
            ASSERT_EQ(app->Loads.Delete(app->Loads.FindByName(name), app->SystemDb), QString());
    }
}

TEST_F(GeneralReportTest, TemplatePrintsEveryDeclaredFieldAndNamesNoOther)
{
    Open(1);
    // An empty list from CheckReportFields means no mismatch between the template's declared and
    // printed fields; the one field name passed in is the only one given besides the template.
    EXPECT_EQ(reports::CheckReportFields(*page->GeneralReport, {QStringLiteral("WaterDataSet1.WaterCO2Consumption")}),
              QStringList());
}

TEST_F(GeneralReportTest, GasAndWaterSectionsFollowTheirDevices)
{
    struct Case {
        bool gas, water;
        int pages;
    };
    // Without gas or water the report has 5 pages; either section adds 2.
    const Case cases[] = {{false, false, 5}, {true, false, 7}, {false, true, 7}};
    // One recording serves every case, since only the devices change between them.
    RecordPlant({QDate(2024, 5, 7)});
    for (const Case& c : cases) {
        // Deletes the sensors down to the meter at position 0, undoing the previous case's
        // devices.
        while (app->Gateways.Get(0)->SensorCount() > 1)
            ASSERT_EQ(app->Gateways.Get(0)->DeleteSensor(app->Gateways.Get(0)->GetSensor(1), app->SystemDb, app->Gateways), QString());
        if (c.gas)
            AddDevice(QStringLiteral("Boiler"), kGasModel);
        if (c.water)
            AddDevice(QStringLiteral("Tap"), kWaterModel);
        // Removing the old file keeps the replace question away.
        QFile::remove(OutFile(QStringLiteral("Monthly report 05-2024.pdf")));
        Create(5, 2024);
        const QString file = QStringLiteral("Monthly report 05-2024.pdf");
        EXPECT_EQ(Info(file)["Pages"].toInt(), c.pages) << c.gas << c.water;
        for (const auto& [name, present] : {std::pair{"GasSummaryTitleMemo", c.gas}, {"GasDetailedTitleMemo", c.gas},
                                            {"GasSummaryCompareShape1", c.gas}, {"WaterSummaryTitleMemo", c.water},
                                            {"WaterDetailedTitleMemo", c.water}, {"WaterSummaryCompareShape1", c.water}})
            EXPECT_EQ(Prepared().items(QLatin1String(name)).empty(), !present) << name << " " << c.gas << c.water;
        // The overall tables list every measure type.
        const double water = LoadsOfType(2, QDate(2024, 5, 1));
        EXPECT_TRUE(HasRow(PageTexts(file).value(0), {QuantityTexts[2], Quantity(water, 2), Cost(water * 2.0)}));
    }
}

TEST_F(GeneralReportTest, GasBlockShowsTheEnergyBoxAloneWhileGasHasNoEnergyValue)
{
    AddDevice(QStringLiteral("Boiler"), kGasModel);
    AddDevice(QStringLiteral("Tap"), kWaterModel);
    RecordPlant({QDate(2024, 5, 7)});
    // Box positions are measured from 15 mm, the left edge used for all the compare shapes here.
    const double left = mm(15);
    struct Case {
        double gasEnergy;
        std::vector<double> gasBoxesMm;
    };
    // With no gas energy value the gas block shows a single box at 60 mm; with 10 kWh per m³ it
    // shows two, at 20 and 100 mm; the third case checks that the single box comes back.
    const Case cases[] = {{0.0, {60}}, {10.0, {20, 100}}, {0.0, {60}}};
    for (const Case& c : cases) {
        app->Settings.gasKWhPerM3 = c.gasEnergy;
        // "Yes" answers the replace question that the previous case's file raises; the first case
        // has no file, so nothing asks.
        Create(5, 2024, {QStringLiteral("buttonYes")});
        std::vector<double> boxes;
        for (const char* name : {"GasSummaryCompareShape1", "GasSummaryCompareShape2"})
            for (const platform::report::PreparedItem* item : Prepared().items(QLatin1String(name)))
                boxes.push_back(std::round((item->rect.left() - left) / mm(1) * 10) / 10);
        EXPECT_EQ(boxes, c.gasBoxesMm) << c.gasEnergy;
        // The box's title, value and picture move with it; the other blocks keep their boxes.
        const platform::report::PreparedItem* value = Prepared().items(QStringLiteral("GasSummaryCompareMemo1")).at(0);
        // The box's value memo sits 2.5 mm inside the left of the first gas box, wherever that box
        // moved.
        EXPECT_NEAR(value->rect.left(), left + mm(c.gasBoxesMm[0] + 2.5), 1e-3);
        // Electricity keeps its box at 20 mm and water at 60 mm, and water never gets a second
        // box.
        EXPECT_NEAR(Prepared().items(QStringLiteral("ElectricitySummaryCompareShape1")).at(0)->rect.left(), left + mm(20), 1e-6);
        EXPECT_NEAR(Prepared().items(QStringLiteral("WaterSummaryCompareShape1")).at(0)->rect.left(), left + mm(60), 1e-6);
        EXPECT_TRUE(Prepared().items(QStringLiteral("WaterSummaryCompareShape2")).empty());
    }
}

TEST_F(GeneralReportTest, TrendRowsAndLabelsFollowThePeriod)
{
    // One day in each year, so each case's period has one recorded day.
    RecordPlant({QDate(2023, 2, 28), QDate(2024, 3, 5)});
    struct Case {
        int month, year;
        const char* file;
        std::array<const char*, 2> tableLabels, chartLabels;  // the first and last of each
    };
    const Case cases[] = {
        {2, 2023, "Monthly report 02-2023.pdf", {"1", "28"}, {"1", "28"}},
        {0, 2024, "Yearly report 2024.pdf", {"January", "December"}, {"Jan", "Dec"}},
    };
    for (const Case& c : cases) {
        Create(c.month, c.year);
        // February 2023 has 28 days, and a year has 12 months.
        const int rows = c.month > 0 ? 28 : 12;
        const auto labels = Prepared().items(QStringLiteral("ElectricityDetailedTableMasterDataElectricityTable2Label"));
        ASSERT_EQ(int(labels.size()), rows) << c.file;
        EXPECT_EQ(labels.front()->text, QLatin1String(c.tableLabels[0]));
        EXPECT_EQ(labels.back()->text, QLatin1String(c.tableLabels[1]));
        const auto chart = Prepared().items(QStringLiteral("ElectricityDetailedChart"));
        ASSERT_EQ(chart.size(), 1u);
        const std::vector<platform::report::ChartPoint>& points = chart[0]->chart->points.at(0);
        ASSERT_EQ(int(points.size()), rows);
        EXPECT_EQ(points.front().label, QLatin1String(c.chartLabels[0]));
        EXPECT_EQ(points.back().label, QLatin1String(c.chartLabels[1]));
        const QString file = QLatin1String(c.file);
        const QString all = PageTexts(file).join(u'\f');
        // In the yearly report the March row holds March's electricity total; in the monthly one
        // the row of day 28 holds that month's total, the day recorded.
        if (c.month == 0)
            EXPECT_TRUE(HasRow(all, {QStringLiteral("March"), Quantity(LoadsOfType(0, QDate(2024, 3, 1)), 0)}));
        else
            EXPECT_TRUE(HasRow(all, {QStringLiteral("28"), Quantity(LoadsOfType(0, QDate(2023, 2, 1)), 0)}));
        EXPECT_EQ(Info(file)["Title"], c.month > 0 ? QStringLiteral("Monthly report - February 2023")
                                                   : QStringLiteral("Yearly report - 2024"));
    }
}

TEST_F(GeneralReportTest, CreateAsksOnceBeforeReplacingAndShowsFailures)
{
    RecordPlant({QDate(2024, 5, 7)});
    const QString file = OutFile(QStringLiteral("Monthly report 05-2024.pdf"));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // A file of three bytes stands where the report will go, so the replace question appears.
    old.write("old");
    old.close();
    const QString question = QStringLiteral("One or more file already exist.\nDo you want to replace them?");

    // "No" leaves the old file as it was and shows no hint.
    EXPECT_EQ(Create(5, 2024, {QStringLiteral("buttonNo")}), QStringList{question});
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
    kept.close();
    EXPECT_EQ(HintText(page), QString());

    // Cancelling the folder dialog creates nothing either; the next dialog starts at the folder chosen before.
    chooser->answer.clear();
    {
        Popups none;
        Click(page->CreateButton);
        EXPECT_EQ(none.texts, QStringList());
    }
    // The dialog's start folder is the one chosen on the earlier Create.
    EXPECT_EQ(chooser->starts.last(), path("out"));

    // "Yes" replaces the old file with a PDF, recognised by its "%PDF" start.
    EXPECT_EQ(Create(5, 2024, {QStringLiteral("buttonYes")}), QStringList{question});
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().startsWith("%PDF"));
    EXPECT_EQ(HintText(page), QStringLiteral("Report successfully created"));

    // The previous year's database stands as a folder: the yearly report cannot read it.
    ASSERT_TRUE(QDir().mkpath(WorkFilePath(app->Config.workDir, ConsumptionDbFileName(2023))));
    EXPECT_EQ(Create(0, 2024), QStringList{QStringLiteral("An error occured creating report.\nError reading loads consumption")});
    // On the error no file is left behind, and the hint stays empty.
    EXPECT_FALSE(QFileInfo::exists(OutFile(QStringLiteral("Yearly report 2024.pdf"))));
    EXPECT_EQ(HintText(page), QString());
}

} // namespace
