/*
 * Tests the detailed PDF report of the report page. Each test records rows, checks devices, has
 * the page write the report, then reads the PDF back with pdfinfo and pdftotext and looks at the
 * page's prepared report items. Sum computes expected totals directly from the year databases with
 * sqlite3. Sections cuts the text after the first page into one block per device title, and Lines
 * collapses the blanks so laid-out columns can be matched as whole lines. Create sets the page's
 * period fields before calling CreateDetailedReport and expects the page's device list to be
 * emptied afterwards.
 */
#include "ExportFixture.h"

#include "platform/report/PreparedReport.h"
#include "platform/report/ReportDocument.h"
#include "tests/support/ReportTexts.h"
#include "tolvane/views/ReportTemplate.h"

using namespace tolvane;

namespace {

class DetailedReportTest : public ExportFixture {
protected:
    void SetUp() override
    {
        ExportFixture::SetUp();
        AddDevices();
    }

    // The sum of a device's values in a monthly or yearly row, by the sqlite3 program.
    double Sum(const TSensor* device, bool monthly, const QDate& period) const
    {
        // Builds d01 to d31 for a monthly row or m01 to m12 for a yearly row, for example
        // total(d01)+total(d02)+…+total(d31).
        QStringList columns;
        for (int i = 1; i <= (monthly ? 31 : 12); ++i)
            columns << QStringLiteral("total(%1%2)")
                           .arg(monthly ? QStringLiteral("d") : QStringLiteral("m"))
                           .arg(i, 2, 10, QLatin1Char('0'));
        // total() is an aggregate, so all rows of the period are added, NULL columns count as 0,
        // and no matching row gives 0.
        return Sqlite(period.year(), {QStringLiteral("SELECT %1 FROM %2 WHERE id = %3 AND date(dt + dto, 'unixepoch') = '%4'")
                                          .arg(columns.join(u'+'), monthly ? QStringLiteral("sensorsMonthly")
                                                                           : QStringLiteral("sensorsYearly"))
                                          .arg(device->id)
                                          .arg(period.toString(Qt::ISODate))})
            .value(0)
            .toDouble();
    }

    // Writes the detailed report of the checked devices for the month or year of date, as Create does.
    QString Create(bool monthly, const QDate& date, const QString& name = QStringLiteral("detailed.pdf"))
    {
        // The page reads the period from these fields when writing, so they are set before the
        // call.
        page->ReportMonthly = monthly;
        page->ReportDate = QDateTime(date, QTime(0, 0));
        const QString file = OutFile(name);
        page->CreateDetailedReport(file);
        // The page empties its device list after writing.
        EXPECT_TRUE(page->ReportDevices.empty());
        return file;
    }

    static QString PdfInfo(const QString& file, const QString& key)
    {
        QByteArray out;
        // pdfinfo prints "Key: value" lines; the value after the first colon is returned, or an
        // empty string when the key is absent.
        EXPECT_EQ(testsupport::runProgram(QStringLiteral("pdfinfo"), {file}, &out), 0);
        for (const QString& line : QString::fromUtf8(out).split(u'\n'))
            if (line.startsWith(key + u':'))
                return line.mid(key.size() + 1).trimmed();
        return QString();
    }
    // The text of every page, laid out as printed.
    static QStringList PdfPages(const QString& file)
    {
        QByteArray out;
        EXPECT_EQ(testsupport::runProgram(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")}, &out), 0);
        // pdftotext separates pages with form feeds and leaves an empty piece after the last one,
        // which is dropped.
        QStringList pages = QString::fromUtf8(out).split(u'\f');
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        return pages;
    }
    // Each device section's text, from its title to the next one, over the pages after the first.
    static QStringList Sections(const QStringList& pages, const QStringList& titles)
    {
        // The first page holds the selection summary and no device section, so it is skipped.
        const QString text = pages.mid(1).join(u'\n');
        QStringList sections;
        qsizetype from = 0;
        for (qsizetype i = 0; i < titles.size(); ++i) {
            // Each title is searched from the previous title's position, so a name that also
            // appears earlier is not matched there.
            const qsizetype at = text.indexOf(titles[i], from);
            EXPECT_GE(at, 0) << titles[i].toStdString();
            // The section ends where the next title appears after this one, or at the end of the
            // text for the last title.
            const qsizetype end = i + 1 < titles.size() ? text.indexOf(titles[i + 1], at) : text.size();
            sections << text.mid(at, end - at);
            from = at;
        }
        return sections;
    }
    // Every line of a text, without the blanks around it.
    static QStringList Lines(const QString& text)
    {
        QStringList lines;
        for (const QString& line : text.split(u'\n'))
            lines << line.simplified();
        return lines;
    }

    void ChooseMonth(int month, int year)
    {
        // The month box is indexed from 0, so May is index 4; the year is found by its text.
        Choose(page->MonthComboBox, month - 1);
        Choose(page->YearComboBox, page->YearComboBox->findText(QString::number(year)));
    }

    QString Money(double value) const { return FormatValueUnit(value, QStringLiteral("€"), 2); }

};

TEST_F(DetailedReportTest, MonthlyReportHasTheSelectionThenEveryDeviceInListOrder)
{
    const QList<QDate> days = {QDate(2024, 4, 2), QDate(2024, 4, 28), QDate(2024, 5, 3), QDate(2024, 5, 19)};
    for (const TSensor* device : {meter, boiler, tap, annexMeter})
        RecordDays(cfSensors, device->id, -1, days);
    // At 10 kWh per m³, gas quantities are formatted with that factor and gas gets an emission
    // box.
    app->Settings.gasKWhPerM3 = 10;
    Open(1);
    // Every field the template prints is declared, every declared one printed.
    EXPECT_EQ(reports::CheckReportFields(*page->DetailedReport), QStringList());
    for (const char* name : {"Tap", "Meter", "Boiler"})
        Check(QString::fromLatin1(name));
    // The annex meter is left unchecked, so its name must appear nowhere in the PDF.
    const QString file = Create(true, QDate(2024, 5, 1));

    EXPECT_EQ(PdfInfo(file, QStringLiteral("Title")), QStringLiteral("Detailed monthly report - May 2024"));
    EXPECT_EQ(PdfInfo(file, QStringLiteral("Creator")), QStringLiteral("Tolvane"));

    // In list order, by name; each with its unit cost.
    const std::vector<std::pair<TSensor*, double>> devices = {{boiler, 1.5}, {meter, 0.25}, {tap, 2.0}};
    // The first page totals are the costs of all checked devices for May and for April.
    double chosenCost = 0, previousCost = 0;
    for (const auto& [device, unitCost] : devices) {
        chosenCost += Sum(device, true, QDate(2024, 5, 1)) * unitCost;
        previousCost += Sum(device, true, QDate(2024, 4, 1)) * unitCost;
    }
    ASSERT_GT(chosenCost, 0);
    const QStringList pages = PdfPages(file);
    ASSERT_GE(pages.size(), 3);
    const QStringList first = Lines(pages[0]);
    EXPECT_TRUE(first.contains(QStringLiteral("Detailed monthly report - May 2024")));
    EXPECT_TRUE(first.contains(QStringLiteral("Selected devices")));
    EXPECT_TRUE(first.contains(QStringLiteral("This month Last month")));
    EXPECT_TRUE(first.contains(Money(chosenCost) + u' ' + Money(previousCost)));
    EXPECT_TRUE(first.contains(QStringLiteral("Monthly report Selected devices")));
    for (const QString& line : ReportCostComparisonText(chosenCost, previousCost, QStringLiteral("€")).split(u'\n'))
        EXPECT_TRUE(first.contains(line)) << line.toStdString();
    // No device title on the first page: the sections begin on the second.
    EXPECT_FALSE(pages[0].contains(QStringLiteral("Device ")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Device Boiler")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("May 2024")));  // the page header

    const QStringList sections =
        Sections(pages, {QStringLiteral("Device Boiler"), QStringLiteral("Device Meter"), QStringLiteral("Device Tap")});
    ASSERT_EQ(sections.size(), 3);
    for (size_t i = 0; i < devices.size(); ++i) {
        const auto& [device, unitCost] = devices[i];
        const int32_t type = device->MeasureType();
        const double a = Sum(device, true, QDate(2024, 5, 1));
        const double b = Sum(device, true, QDate(2024, 4, 1));
        const QStringList lines = Lines(sections[int(i)]);
        SCOPED_TRACE(device->name.toStdString());
        EXPECT_TRUE(lines.contains(QStringLiteral("ID : %1").arg(device->id)));
        EXPECT_TRUE(lines.contains(QStringLiteral("Load : Others")));
        EXPECT_TRUE(lines.contains(QStringLiteral("This month Last month")));
        // A section's data row is this month's quantity and cost, then last month's, formatted
        // with the gas factor 10.
        const QString row = QStringList{FormatQuantity(a, type, false, 10), Money(a * unitCost),
                                        FormatQuantity(b, type, false, 10), Money(b * unitCost)}
                                .join(u' ');
        EXPECT_TRUE(lines.contains(row)) << row.toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Monthly report ") + device->name));
        // The change of cost, and of emission where there is a second box (its "2" printed lowered).
        for (const QString& line : ReportComparisonText(a, b, unitCost, QStringLiteral("€")).split(u'\n'))
            EXPECT_TRUE(sections[int(i)].contains(line)) << line.toStdString();
        // Measure type 2 has no emission box; type 1 uses the gas factor 10 and other types use 1.
        if (type != 2) {
            // Only the text before the subscript tag is compared, since the lowered "2" comes out
            // apart in the PDF's text.
            const QString co2 = ReportCO2Text(a, b, type == 1 ? 10 : 1).section(QStringLiteral("<sub>"), 0, 0);
            EXPECT_TRUE(sections[int(i)].contains(co2)) << co2.toStdString();
        }
    }
    EXPECT_FALSE(pages.join(QString()).contains(QStringLiteral("Annex meter")));
}

TEST_F(DetailedReportTest, DeviceAndLoadNamesAreCutWithinTheirPlacesAndTheModelLineStays)
{
    struct Case {
        const char* name;
        int length;
        bool blanks;
        // Cases run from a name that fits to one with no blanks at which to break.
        bool titleCut, lineCut, loadCut; // 180 mm hold 60 characters in the smaller fonts
    };
    const Case cases[] = {{"short names", 8, true, false, false, false},
                          {"60 characters with blanks", 60, true, true, false, false},
                          {"300 characters without", 300, false, true, true, true}};
    RecordDays(cfSensors, meter->id, -1, {QDate(2024, 5, 3)});
    Open(1);
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A device and the load it is on, both named by the user; the meter's section follows it.
        auto owned = std::make_unique<TLoad>(testsupport::UserName(++number, c.length, c.blanks), -1);
        const TLoad* load = owned.get();
        ASSERT_EQ(app->Loads.Insert(owned, app->SystemDb), QString());
        ++number;
        TSensor* device = Plant().Device(meter->gateway, testsupport::UserName(number, c.length, c.blanks),
                                         TPlant::kMeterModel, uint8_t(10 + number));
        device->loadId = load->id;
        RecordDays(cfSensors, device->id, -1, {QDate(2024, 5, 3)});
        // The page is reopened so the newly made device is listed.
        Open(1);
        for (int i = 0; i < page->ListBox->Count(); ++i) {
            const TSensor* listed = ui::TagObject<TSensor>(page->ListBox->ItemAt(i));
            // Only the new device and the meter are checked, so the new device's section comes
            // before the meter's.
            page->ListBox->ItemAt(i)->SetChecked(listed == device || listed == meter);
        }
        const QString file = Create(true, QDate(2024, 5, 1), QStringLiteral("detailed %1.pdf").arg(QLatin1String(c.name)));
        testsupport::KeepReportForReview(file, QFileInfo(file).fileName());
        const platform::report::PreparedReport& prepared = page->DetailedReport->prepared();

        // Nothing over another text or cut at an edge, on any page.
        for (int p = 0; p < prepared.pageCount(); ++p)
            testsupport::ExpectTextsApartAndWithinTheirPlaces(testsupport::ReportPageTexts(prepared, p),
                                                              QStringLiteral("page %1").arg(p + 1));

        // The device's section: its heading and comparison line whole or cut with "…", its data lines all there.
        const auto shown = [&](const char* object, const QString& holding) {
            const std::vector<const platform::report::PreparedItem*> items = prepared.items(QLatin1String(object));
            const auto it = std::find_if(items.begin(), items.end(), [&](const platform::report::PreparedItem* item) {
                return item->text.contains(holding.toHtmlEscaped());
            });
            EXPECT_NE(it, items.end()) << object;
            return it == items.end() ? QString()
                                     : testsupport::DrawnBy(testsupport::ReportPageTexts(prepared, (*it)->page), *it);
        };
        testsupport::ExpectNameFitted(shown("SensorTitleMemo", device->name), QStringLiteral("Device ") + device->name, c.titleCut);
        testsupport::ExpectNameFitted(shown("SensorCompareLineMemo", device->name), QStringLiteral("Monthly report ") + device->name,
                                      c.lineCut);
        const QString data = shown("SensorDataMemo", load->name);
        // The data memo runs its lines together as "ID : nLoad : <load name>Model : M1".
        ASSERT_TRUE(data.startsWith(QStringLiteral("ID : %1Load : ").arg(device->id))) << data.toStdString();
        ASSERT_TRUE(data.endsWith(QStringLiteral("Model : M1"))) << data.toStdString();
        // chopped(10) removes the 10 characters of "Model : M1", leaving the load name as drawn.
        testsupport::ExpectNameFitted(data.mid(QStringLiteral("ID : %1Load : ").arg(device->id).size()).chopped(10),
                                      load->name, c.loadCut);

        // As the PDF's text has it: the lines of the device's data, and the meter's section after it.
        const QStringList pages = PdfPages(file);
        const QString title = shown("SensorTitleMemo", device->name);
        // The title as drawn, which may be cut, marks where the device's section starts in the PDF
        // text.
        const QStringList lines = Lines(Sections(pages, {title, QStringLiteral("Device Meter")}).value(0));
        EXPECT_TRUE(lines.contains(QStringLiteral("ID : %1").arg(device->id))) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Model : M1"))) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(pages.join(u'\n').contains(QStringLiteral("Device Meter")));
    }
}

TEST_F(DetailedReportTest, BoxesFollowTheMeasureTypeAndTheGasEnergySetting)
{
    // 100 m³ more gas than the month before: 531 kg at 10 kWh per m³.
    DailyRow("sensorsMonthly", QDate(2024, 5, 1), boiler->id, {{QStringLiteral("d03"), 150}});
    DailyRow("sensorsMonthly", QDate(2024, 4, 1), boiler->id, {{QStringLiteral("d09"), 50}});
    RecordDays(cfSensors, meter->id, -1, {QDate(2024, 5, 3)});
    RecordDays(cfSensors, tap->id, -1, {QDate(2024, 5, 3)});
    Open(1);
    for (const char* name : {"Boiler", "Meter", "Tap"})
        Check(QString::fromLatin1(name));

    struct Case {
        double gasKWhPerM3;
        const char* device;
        double firstBoxMm;  // from the band's left edge
        bool secondBox;
        const char* co2;    // the second box's text as printed
    };
    // The boiler's single box sits at 60 mm with no gas energy and moves to 20 mm once it has an
    // emission box; the meter always has two boxes and the tap one.
    const Case cases[] = {
        {0, "Boiler", 60, false, nullptr},
        {0, "Meter", 20, true, nullptr},
        {0, "Tap", 60, false, nullptr},
        {10, "Boiler", 20, true, "+531 kg eq CO2"},
        {10, "Meter", 20, true, nullptr},
        {10, "Tap", 60, false, nullptr},
    };
    // One program run: the setting changes between the two reports.
    for (const double gas : {0.0, 10.0}) {
        // The setting is changed between two reports in the same run, so a second report must pick
        // up the new value.
        app->Settings.gasKWhPerM3 = gas;
        const QString file = Create(true, QDate(2024, 5, 1), QStringLiteral("boxes %1.pdf").arg(gas));
        const platform::report::PreparedReport& prepared = page->DetailedReport->prepared();
        const auto first = prepared.items(QStringLiteral("SensorCompareShape1"));
        const auto second = prepared.items(QStringLiteral("SensorCompareShape2"));
        const auto co2 = prepared.items(QStringLiteral("SensorCompareMemo2"));
        // One first box per checked device, in section order, so index pairs each box with its
        // case.
        ASSERT_EQ(first.size(), 3u);
        const QStringList sections = Sections(
            PdfPages(file), {QStringLiteral("Device Boiler"), QStringLiteral("Device Meter"), QStringLiteral("Device Tap")});
        int index = 0;
        for (const Case& c : cases) {
            if (c.gasKWhPerM3 != gas)
                continue;
            SCOPED_TRACE(std::string(c.device) + " at " + std::to_string(gas));
            const platform::report::PreparedItem* box = first[size_t(index)];
            // The band starts 15 mm in, so the expected left edge is 15 mm plus the case's offset.
            EXPECT_NEAR(box->rect.left(), platform::report::mm(15 + c.firstBoxMm), 0.01);
            // A second box belongs to this device when it is on the same page at the same top.
            const bool hasSecond = std::any_of(second.begin(), second.end(), [&](const auto* item) {
                return item->page == box->page && std::abs(item->rect.top() - box->rect.top()) < 0.01;
            });
            EXPECT_EQ(hasSecond, c.secondBox);
            EXPECT_EQ(sections.value(index).contains(QStringLiteral("kg eq CO")), c.secondBox);
            if (c.co2) {
                // The expected text is compared without its last character, the "2" that is
                // printed lowered.
                EXPECT_TRUE(sections.value(index).contains(QString::fromLatin1(c.co2).chopped(1)))
                    << sections.value(index).toStdString();
            }
            ++index;
        }
        // Every second box has its text memo.
        EXPECT_EQ(co2.size(), second.size());
    }
}

TEST_F(DetailedReportTest, PlainValuesPrintAsTypedAndMissingLinksLeaveEmptyLines)
{
    TSensor* odd = Plant().Device(annexMeter->gateway, QStringLiteral("A<&>B"), TPlant::kMeterModel, 7);
    // The load id matches no load, so the load line prints empty.
    odd->loadId = 4321;  // a load that is gone
    TSensor* counter = Plant().Device(annexMeter->gateway, QStringLiteral("Counter"), kNoTypeModel, 8);
    // A load name holding markup must print as typed, not as formatting.
    auto load = std::make_unique<TLoad>(QStringLiteral("Pumps <b>&</b> fans"), -1);
    const TLoad* pumps = load.get();
    ASSERT_EQ(app->Loads.Insert(load, app->SystemDb), QString());
    counter->loadId = pumps->id;
    TSensor* unknown = Plant().Device(annexMeter->gateway, QStringLiteral("Unknown"), TPlant::kMeterModel, 9);
    RecordDays(cfSensors, counter->id, -1, {QDate(2024, 5, 3)});
    Open(1);
    for (const char* name : {"A<&>B", "Counter", "Unknown"})
        Check(QString::fromLatin1(name));
    // The model is changed after the list is built, so the report reads a code it cannot name and
    // prints an empty model.
    unknown->model = 9999;  // a model code the table no longer holds
    const QString file = Create(true, QDate(2024, 5, 1));

    const QStringList sections = Sections(
        PdfPages(file), {QStringLiteral("Device A<&>B"), QStringLiteral("Device Counter"), QStringLiteral("Device Unknown")});
    ASSERT_EQ(sections.size(), 3);
    const QStringList odds = Lines(sections[0]);
    EXPECT_TRUE(odds.contains(QStringLiteral("Load :")));
    EXPECT_TRUE(odds.contains(QStringLiteral("Model : M1")));
    EXPECT_TRUE(odds.contains(QStringLiteral("Monthly report A<&>B")));
    // Without a measure type: in the report, plain amounts at no cost.
    const double counted = Sum(counter, true, QDate(2024, 5, 1));
    ASSERT_GT(counted, 0);
    // The counter has no measure type, so its amounts print as plain numbers at 0.00 € and last
    // month is 0.
    EXPECT_TRUE(Lines(sections[1]).contains(QStringLiteral("%1 0.00 € 0 0.00 €").arg(counted, 0, 'f', 0)));
    EXPECT_TRUE(Lines(sections[1]).contains(QStringLiteral("Model : CN")));
    EXPECT_TRUE(Lines(sections[1]).contains(QStringLiteral("Load : Pumps <b>&</b> fans")));
    EXPECT_TRUE(Lines(sections[2]).contains(QStringLiteral("Model :")));
}

TEST_F(DetailedReportTest, YearlyReportTakesTheYearlyRows)
{
    // Rows in 2023 and 2024 give this year's and last year's yearly totals.
    RecordDays(cfSensors, meter->id, -1, {QDate(2023, 11, 5), QDate(2024, 2, 3), QDate(2024, 7, 9)});
    Open(1);
    Check(QStringLiteral("Meter"));
    const QString file = Create(false, QDate(2024, 1, 1));
    EXPECT_EQ(PdfInfo(file, QStringLiteral("Title")), QStringLiteral("Detailed yearly report - 2024"));
    const double a = Sum(meter, false, QDate(2024, 1, 1));
    const double b = Sum(meter, false, QDate(2023, 1, 1));
    const QStringList lines = Lines(Sections(PdfPages(file), {QStringLiteral("Device Meter")}).value(0));
    // Yearly rows are formatted with type 0 and gas factor 0, at 0.25 per unit.
    EXPECT_TRUE(lines.contains(QStringList{FormatQuantity(a, 0, false, 0), Money(a * 0.25),
                                           FormatQuantity(b, 0, false, 0), Money(b * 0.25)}
                                   .join(u' ')));
    EXPECT_TRUE(lines.contains(QStringLiteral("Yearly report Meter")));
    // The trend chart's labels are the short month names.
    const auto chart = page->DetailedReport->prepared().items(QStringLiteral("SensorChart1"));
    ASSERT_EQ(chart.size(), 1u);
    // One point per month; the second is labelled with February's short name.
    ASSERT_EQ(chart[0]->chart->points[0].size(), 12u);
    EXPECT_EQ(chart[0]->chart->points[0][1].label, QStringLiteral("Feb"));
}

TEST_F(DetailedReportTest, CreateAsksOnceBeforeReplacingAndWritesBoth)
{
    RecordDays(cfSensors, meter->id, -1, {QDate(2024, 5, 3)});
    // Only the detailed file exists beforehand, which is enough to raise the question.
    const QString detailed = OutFile(QStringLiteral("Detailed monthly report 05-2024.pdf"));
    {
        QFile old(detailed);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    Open(1);
    Check(QStringLiteral("Meter"));
    ChooseMonth(5, 2024);
    // Both report kinds are checked, so one click writes two files.
    ASSERT_TRUE(page->GeneralCheckBox->isChecked() && page->DetailedCheckBox->isChecked());
    chooser->answer = path("out");
    Popups popups;
    popups.answers = {QStringLiteral("buttonYes")};
    Click(page->CreateButton);

    EXPECT_EQ(popups.texts, QStringList{QStringLiteral("One or more file already exist.\nDo you want to replace them?")});
    // After one yes both reports are written.
    EXPECT_EQ(OutFiles(), QStringList({QStringLiteral("Detailed monthly report 05-2024.pdf"),
                                       QStringLiteral("Monthly report 05-2024.pdf")}));
    EXPECT_EQ(PdfInfo(detailed, QStringLiteral("Title")), QStringLiteral("Detailed monthly report - May 2024"));
    EXPECT_EQ(HintText(page), QStringLiteral("Report successfully created"));
}

TEST_F(DetailedReportTest, AFailedDeviceReadKeepsTheGeneralReportAndWritesNoDetailedOne)
{
    RecordDays(cfSensors, meter->id, -1, {QDate(2024, 5, 3)});
    RecordDays(cfLoads, 1, -1, {QDate(2024, 5, 3)});
    // The devices' monthly rows are gone from the year's database: every device read fails, load reads do not.
    Record(2024, [](sqlite3* db) { ASSERT_EQ(SqlExec(db, QStringLiteral("DROP TABLE sensorsMonthly;")), SQLITE_OK); });
    Open(1);
    Check(QStringLiteral("Meter"));
    ChooseMonth(5, 2024);
    chooser->answer = path("out");
    Popups popups;
    Click(page->CreateButton);

    EXPECT_EQ(popups.texts,
              QStringList{QStringLiteral("An error occured creating report.\nError reading devices consumption")});
    EXPECT_EQ(HintText(page), QString());
    // The general report is written before the failure and kept; the detailed one is not written.
    EXPECT_EQ(OutFiles(), QStringList{QStringLiteral("Monthly report 05-2024.pdf")});
    // The device list is emptied after a failure too.
    EXPECT_TRUE(page->ReportDevices.empty());
}

} // namespace
