/*
 * Checks the report's text, axis and share helpers against fixed cases. It then checks the general
 * report's collected totals against sums that the sqlite3 program computes from the same yearly
 * databases. The report tests write quarter-hour data through RecordDays, set the page's
 * ReportMonthly and ReportDate fields directly and call CollectGeneralReport, then compare the
 * page's result fields.
 */
#include "ExportFixture.h"

#include <cmath>

using namespace tolvane;

namespace {

TEST(ReportFormats, ComparisonTexts)
{
    const testsupport::ScopedLocale locale("en_GB.UTF-8");
    struct Case {
        double a, b, unitCost;
        const char* text;
    };
    // The change is amount minus previous, and the percentage is that change over the previous
    // amount: 120 against 100 gives +20, which is 20 % and 20 × 0.25 = 5.00 €. The percentage is
    // rounded to a whole number but printed with one decimal: 0.9 gives 1.0 and 3.5 gives 4.0.
    const Case cases[] = {
        {120, 100, 0.25, "+20.0 %\n+5.00 €"},
        {80, 100, 0.25, "-20.0 %\n-5.00 €"},
        {50, 0, 0.25, "+12.50 €"},            // no previous amount: no percentage
        {100.9, 100, 1.0, "+1.0 %\n+0.00 €"},  // the cost of the whole change only
        {102.5, 100, 1.0, "+2.0 %\n+2.00 €"},  // halves go to the even neighbour
        {103.5, 100, 1.0, "+4.0 %\n+3.00 €"},
        {100, 100, 1.0, "+0.0 %\n+0.00 €"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReportComparisonText(c.a, c.b, c.unitCost, QStringLiteral("€")), QString::fromUtf8(c.text))
            << c.a << " / " << c.b;
}

TEST(ReportFormats, CostComparisonsKeepTheirCents)
{
    const testsupport::ScopedLocale locale("en_GB.UTF-8");
    struct Case {
        double a, b;
        const char* text;
    };
    // Unlike the quantity texts, the change here is in money and keeps its cents: 10.5 against
    // 12.75 gives -2.25 €, and -2.25 / 12.75 is about -17.6 %, shown as the whole -18.0 %.
    const Case cases[] = {
        {103.63, 0, "+103.63 €"},
        {10.5, 12.75, "-18.0 %\n-2.25 €"},
        {0.99, 0.5, "+98.0 %\n+0.49 €"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReportCostComparisonText(c.a, c.b, QStringLiteral("€")), QString::fromUtf8(c.text))
            << c.a << " / " << c.b;
}

TEST(ReportFormats, CO2Texts)
{
    EXPECT_EQ(ReportCO2Text(150, 50, 10), QStringLiteral("+531 kg eq CO<sub>2</sub>"));  // 100 m³ at 10 kWh/m³
    EXPECT_EQ(ReportCO2Text(0, 10, 1), QStringLiteral("-5 kg eq CO<sub>2</sub>"));
}

TEST(ReportFormats, AxisValuePatterns)
{
    struct Case {
        double maximum;
        int32_t measureType;
        const char* pattern;
    };
    // The decimals follow the maximum's size: below 10 two, below 100 one, otherwise none. Measure
    // type 0 is in kWh and types 1 and 2 in m³. A maximum of 0.05 gets three decimals, and 0 or a
    // negative maximum falls back to two.
    const Case cases[] = {
        {5, 0, "0.00 kWh"}, {50, 0, "0.0 kWh"}, {500, 0, "0 kWh"}, {20000, 0, "0 kWh"},
        {0.05, 1, "0.000 m³"}, {0, 2, "0.00 m³"}, {-3, 0, "0.00 kWh"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TExportForm::AxisValuesFormat(c.maximum, c.measureType), QString::fromUtf8(c.pattern)) << c.maximum;
}

TEST(ReportFormats, CostSharesAddUpTo100WithOneDecimal)
{
    struct Case {
        std::array<double, 3> costs;
        std::array<float, 3> shares;
    };
    // Shares are rounded to one decimal, and any rounding remainder goes to the first slot so the
    // three add up to 100. Equal costs give 33.4 / 33.3 / 33.3, and a zero total puts all 100 in
    // the first slot.
    const Case cases[] = {
        {{1, 1, 1}, {33.4f, 33.3f, 33.3f}},
        {{0, 0, 0}, {100.0f, 0.0f, 0.0f}},
        {{2, 1, 0}, {66.7f, 33.3f, 0.0f}},
        {{0, 5, 5}, {0.0f, 50.0f, 50.0f}},
    };
    for (const Case& c : cases) {
        const double total = c.costs[0] + c.costs[1] + c.costs[2];
        const std::array<float, 3> shares = TExportForm::ComputeCostShares(c.costs, total);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(shares[i], c.shares[i], 1e-4) << c.costs[0] << "," << c.costs[1] << "," << c.costs[2] << " #" << i;
        EXPECT_NEAR(shares[0] + shares[1] + shares[2], 100.0f, 1e-4);
    }
}

class GeneralReportSumsTest : public ExportFixture {
protected:
    // The sum of a loads or groups table column set for one item and period, by the sqlite3 program.
    double Sum(int year, const QString& where) const
    {
        QStringList days;
        for (int d = 1; d <= 31; ++d)
            days << QStringLiteral("total(d%1)").arg(d, 2, 10, QLatin1Char('0'));
        return Sqlite(year, {QStringLiteral("SELECT %1 FROM %2").arg(days.join(u'+'), where)}).value(0).toDouble();
    }
};

TEST_F(GeneralReportSumsTest, LoadsFillThirteenSlotsAndOthersGroupsTheirCosts)
{
    // 15 electricity loads: the six standard ones, "Others" and eight of the user's.
    for (int i = 0; i < 8; ++i) {
        auto load = std::make_unique<TLoad>(QStringLiteral("Load %1").arg(i), -1);
        ASSERT_EQ(app->Loads.Insert(load, app->SystemDb), QString());
    }
    TMeasureGroup* offices = Plant().Group(QStringLiteral("Offices"));
    // Days in April and May give a monthly May report with its previous month, April, in the
    // second column of each total.
    const QList<QDate> days = {QDate(2024, 4, 3), QDate(2024, 5, 7), QDate(2024, 5, 20)};
    for (int i = 0; i < app->Loads.Count(); ++i)
        RecordDays(cfLoads, app->Loads.Get(i)->id, -1, days);
    // The group is recorded under load 1 and load 10, which the checks below read as its
    // electricity and its gas.
    RecordDays(cfGroups, offices->id, 1, days);
    RecordDays(cfGroups, offices->id, 10, days);
    app->Settings.kWhCost = 0.2;
    app->Settings.gasCost = 1.0;
    app->Settings.waterCost = 0.0;

    Open(1);
    page->ReportMonthly = true;
    page->ReportDate = QDateTime(QDate(2024, 5, 1), QTime(0, 0));
    page->CollectGeneralReport();

    EXPECT_EQ(page->LoadSlotCount, 14);
    EXPECT_EQ(page->LoadNames[13], QStringLiteral("Others"));
    std::vector<const TLoad*> electric;
    for (int i = 0; i < app->Loads.Count(); ++i)
        if (LoadMeasureType(app->Loads.Get(i)->id) == 0)
            electric.push_back(app->Loads.Get(i));
    ASSERT_EQ(electric.size(), 15u);
    const auto loadSum = [&](const TLoad* load, int month) {
        return Sum(2024, QStringLiteral("loadsMonthly WHERE id = %1 AND date(dt + dto, 'unixepoch') = '2024-%2-01'")
                             .arg(load->id)
                             .arg(month, 2, 10, QLatin1Char('0')));
    };
    for (int slot = 0; slot < 13; ++slot) {
        EXPECT_EQ(page->LoadNames[slot], electric[slot]->DisplayName());
        EXPECT_DOUBLE_EQ(page->LoadTotals[slot][0], loadSum(electric[slot], 5)) << slot;
        EXPECT_DOUBLE_EQ(page->LoadTotals[slot][1], loadSum(electric[slot], 4)) << slot;
    }
    // Slot 13, shown as "Others", holds the 14th and 15th electricity loads together.
    EXPECT_DOUBLE_EQ(page->LoadTotals[13][0], loadSum(electric[13], 5) + loadSum(electric[14], 5));

    const double gas = Sum(2024, QStringLiteral("loadsMonthly WHERE id = 10 AND date(dt + dto, 'unixepoch') = '2024-05-01'"));
    EXPECT_DOUBLE_EQ(page->QuantityTotals[1][0], gas);
    double electricity = 0;
    for (const TLoad* load : electric)
        electricity += loadSum(load, 5);
    EXPECT_DOUBLE_EQ(page->QuantityTotals[0][0], electricity);
    // Water costs 0 here, so the electricity share is its cost over electricity plus gas cost at
    // 1.0 a unit, and the water share must be exactly 0.
    const float share = float(electricity * 0.2 * 100 / (electricity * 0.2 + gas));
    EXPECT_NEAR(page->CostShares[0] + page->CostShares[1] + page->CostShares[2], 100.0f, 1e-3);
    EXPECT_NEAR(page->CostShares[0], share, 0.1);
    EXPECT_EQ(page->CostShares[2], 0.0f);

    ASSERT_EQ(page->GroupNames, std::vector<QString>({QStringLiteral("Offices")}));
    const QString group = QStringLiteral("groupsMonthly WHERE id = %1 AND loadId = %2 AND date(dt + dto, 'unixepoch') = '2024-05-01'");
    const double officesElectricity = Sum(2024, group.arg(offices->id).arg(1));
    const double officesGas = Sum(2024, group.arg(offices->id).arg(10));
    EXPECT_DOUBLE_EQ(page->GroupValues[0][0], officesElectricity);
    EXPECT_DOUBLE_EQ(page->GroupValues[0][1], officesGas);
    // A group's cost adds each quantity at its own rate: electricity at 0.2 and gas at 1.0.
    EXPECT_DOUBLE_EQ(page->GroupCosts[0][0], officesElectricity * 0.2 + officesGas);
    EXPECT_EQ(page->ReportPeriodText, QStringLiteral("May 2024"));
}

TEST_F(GeneralReportSumsTest, AFailedReadNamesWhatWasRead)
{
    RecordDays(cfLoads, 1, -1, {QDate(2024, 5, 7)});
    // The previous year's database stands as a folder: the year's reads fail.
    ASSERT_TRUE(QDir().mkpath(WorkFilePath(app->Config.workDir, ConsumptionDbFileName(2023))));
    Open(1);
    // A yearly report for 2024, so the 2023 database is read along with 2024's.
    page->ReportMonthly = false;
    page->ReportDate = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    try {
        // The failure comes out as a thrown TPageError rather than a returned value, and its text
        // names the loads read that failed.
        page->CollectGeneralReport();
        ADD_FAILURE() << "no failure";
    } catch (const TPageError& error) {
        EXPECT_EQ(error.Text(), QStringLiteral("Error reading loads consumption"));
    }
}

} // namespace
