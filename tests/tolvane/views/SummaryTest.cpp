/*
 * Drives the summary page through the views fixture. Each test sets up a recorded plant or single
 * recorded quarters, adds devices per case, and clicks the period and tab buttons. It also calls
 * the page's timer and mouse handlers directly. Expected bar values, totals and costs are
 * recomputed from the yearly files with the sqlite3 program through SqliteSums, so the page's own
 * reads are compared with a separate query. Callout tests call ChartBarsMouseEnter and then
 * ChartCalloutTimerTimer in that order, in place of waiting for the callout's timer.
 */
#include "tests/tolvane/views/ViewsFixture.h"

#include "shared/MiscRout.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/views/Summary.h"
#include "tests/support/DrawnTexts.h"
#include "tests/support/HintChecks.h"
#include "tests/support/PageChecks.h"

#include <QLabel>

#include <cmath>

using namespace tolvane;

namespace {

class SummaryTest : public ViewsFixture {
protected:
    // The page is created and given its texts in every test before it is first shown.
    void SetUp() override
    {
        ViewsFixture::SetUp();
        page = CreateForm<TViewSummaryForm>(*mainForm);
        page->LoadTexts();
    }

    void Open() { mainForm->ShowPage(page->vgScene); }
    // Showing the menu first makes the next ShowPage a fresh showing. The reset to Electricity and
    // the day period, checked in the Overall test, depends on this.
    void Reopen()
    {
        mainForm->ShowPage(menu->vgScene);
        Open();
    }
    // The defaults format an electric amount without its energy equivalent. The period tables pass
    // false, which adds the gas kWh equivalent.
    QString Amount(double value, int32_t type = 0, bool withoutEquivalent = true) const
    {
        return FormatQuantity(value, type, withoutEquivalent, app->Settings.gasKWhPerM3);
    }
    QString Cost(double money) const { return FormatValueUnit(money, app->Settings.currencySymbol, 2); }
    // The range is clamped to the list's size, so a range past the end gives fewer ids. Ids(loads,
    // 13, 15) yields the last two loads.
    static std::vector<int32_t> Ids(const std::vector<TLoad*>& loads, size_t from, size_t to)
    {
        std::vector<int32_t> ids;
        for (size_t i = from; i < to && i < loads.size(); ++i)
            ids.push_back(loads[i]->id);
        return ids;
    }
    // Rows of a drawn bar that show its fill colour, down its middle.
    static int FilledRows(ui::ProgressBar* bar, const QColor& fill)
    {
        // Only the centre column is sampled, and only pixels exactly equal to the fill colour
        // count.
        const QImage image = bar->grab().toImage();
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
            rows += image.pixelColor(image.width() / 2, y) == fill ? 1 : 0;
        return rows;
    }
    // isVisibleTo(page) judges a widget relative to the page, so the check does not depend on
    // whether the page itself is on screen.
    bool Shown(const QWidget* w) const { return w->isVisibleTo(page); }

    TViewSummaryForm* page = nullptr;
};

TEST_F(SummaryTest, ElectricityGroupsTheLoadsInOrderAndTotalsMatchTheDatabases)
{
    RecordPlant();
    const std::vector<TLoad*> loads = ElectricLoads();
    // The plant has 15 electric loads, and kLoadOthers comes last.
    ASSERT_EQ(loads.size(), 15u);
    ASSERT_EQ(loads.back()->id, kLoadOthers);
    Open();
    EXPECT_EQ(page->TabControl->ItemIndex(), 0);
    EXPECT_TRUE(page->ElectricityButton->IsPressed());
    EXPECT_TRUE(page->ChartDayButton->IsPressed());
    EXPECT_TRUE(page->UpdateTimer->isActive());
    // The update timer fires every 9 minutes, which is 540000 ms.
    EXPECT_EQ(page->UpdateTimer->interval(), 9 * 60 * 1000);
    EXPECT_FALSE(Shown(page->ChartNaLabel));

    struct Period {
        ui::StayDownButton* button;
        TConsumptionAggregation aggregation;
        QDate start;
        QDate previous;
        const char* legend1;
        const char* legend2;
    };
    // The recorded "now" falls on 15 March 2026, so each period's previous one is the day, month
    // or year before it. Day comes last, so the totals below are read with the day view selected.
    const Period periods[] = {
        {page->ChartMonthButton, caMonthly, QDate(2026, 3, 1), QDate(2026, 2, 1), "This month", "Last month"},
        {page->ChartYearButton, caYearly, QDate(2026, 1, 1), QDate(2025, 1, 1), "This year", "Last year"},
        {page->ChartDayButton, caDaily, QDate(2026, 3, 15), QDate(2026, 3, 14), "Today", "Yesterday"},
    };
    for (const Period& p : periods) {
        SCOPED_TRACE(p.legend1);
        Click(p.button);
        EXPECT_EQ(page->ChartLegend1Label->text(), QString::fromLatin1(p.legend1));
        EXPECT_EQ(page->ChartLegend2Label->text(), QString::fromLatin1(p.legend2));
        const auto current = SqliteSums(QStringLiteral("loads"), p.aggregation, p.start);
        const auto previous = SqliteSums(QStringLiteral("loads"), p.aggregation, p.previous);
        double largest = 0;
        // The chart has 14 groups. Groups 0 to 12 each hold one load, and group 13, "Others", sums
        // loads 13 and 14.
        for (size_t g = 0; g < 14; ++g) {
            SCOPED_TRACE(g);
            const std::vector<int32_t> ids = g < 13 ? Ids(loads, g, g + 1) : Ids(loads, 13, 15);
            const QString name = g < 13 ? loads[g]->DisplayName() : QStringLiteral("Others");
            const double sums[] = {SumOf(current, ids), SumOf(previous, ids)};
            for (size_t b = 0; b < 2; ++b) {
                // Every group must have data in both periods, so a page that showed zeros could
                // not pass by accident.
                ASSERT_GT(sums[b], 0);
                EXPECT_DOUBLE_EQ(page->chartBars[g][b]->Value(), sums[b]);
                EXPECT_EQ(page->chartBars[g][b]->Hint(), name + QLatin1Char('\n') + Amount(sums[b]));
                largest = std::max(largest, sums[b]);
            }
            EXPECT_EQ(page->chartXLabels[g]->text(), name);
        }
        // The axis maximum comes from AxisMaximum applied to the largest bar over both periods.
        EXPECT_EQ(page->ChartYLabel->text(), Amount(AxisMaximum(largest)));
        EXPECT_DOUBLE_EQ(page->chartBars[0][0]->Max(), AxisMaximum(largest));
    }

    // The six totals take every enabled electric load, whatever the chart shows; the disabled load none.
    const std::vector<int32_t> all = Ids(loads, 0, loads.size());
    // The six totals are today, yesterday, this and last month, and this and last year, in that
    // order.
    const std::pair<TConsumptionAggregation, QDate> totals[] = {
        {caDaily, QDate(2026, 3, 15)},  {caDaily, QDate(2026, 3, 14)},  {caMonthly, QDate(2026, 3, 1)},
        {caMonthly, QDate(2026, 2, 1)}, {caYearly, QDate(2026, 1, 1)}, {caYearly, QDate(2025, 1, 1)},
    };
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const double sum = SumOf(SqliteSums(QStringLiteral("loads"), totals[i].first, totals[i].second), all);
        EXPECT_EQ(page->Totals[i].Consumption1->text(), Amount(sum));
        // The expected cost is 0.25 per unit of the summed amount.
        EXPECT_EQ(page->Totals[i].Consumption2->text(), Cost(sum * 0.25));
    }
    EXPECT_EQ(page->Totals[0].Title->text(), QStringLiteral("Today"));
    EXPECT_EQ(page->Totals[5].Title->text(), QStringLiteral("Last year"));
}

TEST_F(SummaryTest, TinyAmountsDrawThreePixelsNothingDrawsNothingAndTheAxisStartsAtOneKilowattHour)
{
    // The page style is applied so that bars draw in the two colours sampled below.
    ApplyPageStyle();
    SetNow(Local(2026, 3, 20, 12, 0));
    const std::vector<TLoad*> loads = ElectricLoads();
    // The 1 and the 900 land in the same 8:00 quarter of today. The 900 sets the axis to 1000.
    RecordLoad(Local(2026, 3, 20, 8, 0), loads[0], 1);
    RecordLoad(Local(2026, 3, 20, 8, 0), loads[1], 900);
    Open();
    EXPECT_EQ(page->ChartYLabel->text(), Amount(1000));
    const QColor today(QStringLiteral("#5bc0de")), yesterday(QStringLiteral("#f0ad4e"));
    // A nonzero amount fills at least 3 rows, and a load with nothing recorded fills none. With
    // the axis at 1000, the 900 fills about 3 + 0.9 * 299 ≈ 272 rows.
    EXPECT_EQ(FilledRows(page->chartBars[0][0], today), 3);
    EXPECT_EQ(FilledRows(page->chartBars[2][0], today), 0);
    // Nothing was recorded for yesterday, so its bar stays empty.
    EXPECT_EQ(FilledRows(page->chartBars[0][1], yesterday), 0);
    EXPECT_EQ(page->chartBars[2][0]->Hint(), loads[2]->DisplayName() + QStringLiteral("\n") + Amount(0));
    // Filled in proportion above the 3 pixels that stand for 0.
    EXPECT_NEAR(FilledRows(page->chartBars[1][0], today), 3 + 299 * 0.9, 1.0);

    // Below 1 kWh all over: the axis stays at 1 kWh (a bare 0.4 would scale to 0.5).
    SetNow(Local(2026, 3, 25, 12, 0));
    RecordLoad(Local(2026, 3, 25, 9, 0), loads[0], 1);
    // The quarter's amount is overwritten straight in the file, to make a fractional amount below
    // 1 kWh.
    Sqlite(2026, QStringLiteral("UPDATE loadsDaily SET h09m00 = 0.4 WHERE id = %1;").arg(loads[0]->id));
    // Calling the timer handler refreshes the page at once instead of after 9 minutes.
    page->UpdateTimerTimer();
    EXPECT_EQ(page->ChartYLabel->text(), QStringLiteral("1.00 kWh"));
    EXPECT_EQ(page->chartBars[0][0]->Hint(), loads[0]->DisplayName() + QStringLiteral("\n0.40 kWh"));
    EXPECT_EQ(page->Totals[0].Consumption1->text(), QStringLiteral("0.40 kWh"));
}

TEST_F(SummaryTest, OverallIsOfferedOnlyWithAGasOrWaterDevice)
{
    struct Case {
        const char* name;
        std::initializer_list<int32_t> models;
        bool offered;
    };
    // Only a gas or water device offers Overall. An IO model beside an electric one does not.
    const Case cases[] = {
        {"Empty", {}, false},
        {"Electricity", {kElectricModel}, false},
        {"IoBesideElectricity", {kElectricModel, kIoModel}, false},
        {"Gas", {kElectricModel, kGasModel}, true},
        {"Water", {kWaterModel}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case adds its own gateway and deletes it at the end, so devices do not pile up
        // between cases. Delete returns an empty string when it succeeds.
        TGateway* gateway = AddDevices(QString::fromLatin1(c.name), c.models);
        Reopen();
        EXPECT_EQ(Shown(page->OverallButton), c.offered);
        // The Electricity button takes hits in exactly the cases where Overall is offered.
        EXPECT_EQ(ui::HitTest(page->ElectricityButton), c.offered);
        EXPECT_TRUE(page->ElectricityButton->IsPressed());
        if (c.offered) {
            Click(page->OverallButton);
            EXPECT_EQ(page->TabControl->ItemIndex(), 1);
            EXPECT_TRUE(page->OverallButton->IsPressed());
            EXPECT_FALSE(page->ElectricityButton->IsPressed());
        }
        EXPECT_EQ(app->Gateways.Delete(gateway, app->SystemDb), QString());
    }
    // Every showing starts again on Electricity by the day.
    AddDevices(QStringLiteral("Again"), {kGasModel});
    Reopen();
    Click(page->OverallButton);
    Click(page->ChartYearButton);
    Reopen();
    EXPECT_EQ(page->TabControl->ItemIndex(), 0);
    // chartPeriod 0 is the day period.
    EXPECT_EQ(page->chartPeriod, 0);
    EXPECT_TRUE(page->ChartDayButton->IsPressed());
    EXPECT_FALSE(page->ChartYearButton->IsPressed());
}

TEST_F(SummaryTest, OverallSplitsThisPeriodsCostIntoSharesThatAddUpToAHundred)
{
    // The locale is fixed so that the literal amounts and percentages below match their
    // formatting.
    testsupport::ScopedLocale locale("en_US.UTF-8");
    RecordPlant();
    AddDevices(QStringLiteral("Main"), {kGasModel});
    Open();
    Click(page->OverallButton);
    const std::vector<int32_t> all = Ids(ElectricLoads(), 0, 15);
    const double electricity = SumOf(SqliteSums(QStringLiteral("loads"), caDaily, QDate(2026, 3, 15)), all);
    // Today's electricity over all 15 loads is exactly 1200.
    ASSERT_EQ(electricity, 1200);
    EXPECT_EQ(page->ThisPeriod.Title->text(), QStringLiteral("Today"));
    EXPECT_EQ(page->LastPeriod.Title->text(), QStringLiteral("Yesterday"));
    EXPECT_EQ(page->ThisPeriod.Rows[0].Value->text(), Amount(electricity, 0, false));
    // Tables show the gas energy equivalent.
    EXPECT_EQ(page->ThisPeriod.Rows[1].Value->text(), QStringLiteral("4.00 m³ • 40.0 kWh"));
    EXPECT_EQ(page->LastPeriod.Rows[1].Value->text(), Amount(6, 1, false));
    EXPECT_EQ(page->ThisPeriod.Rows[2].Value->text(), Amount(12, 2, false));

    struct Case {
        double kWh, gas, water;
        std::array<const char*, 3> shares;
        std::array<double, 3> ends;
    };
    // In the first case each share costs 300: 1200 × 0.25, 4 × 75 and 12 × 25. The rounded thirds
    // give the first share the extra tenth, so the shares sum to 100.0. Each pie turns 3.6° per
    // percent from −90, so the first ends at 30.24. In the second case gas costs 150 against 300,
    // giving 66.7 and 33.3. When nothing costs anything, all shares read 0.0%, the first two pies
    // end at −90 and the last at 270.
    const Case cases[] = {
        {0.25, 75, 25, {"33.4%", "33.3%", "33.3%"}, {-90 + 3.6 * 33.4, -90 + 3.6 * 66.7, 270}},
        {0.25, 37.5, 0, {"66.7%", "33.3%", "0.0%"}, {-90 + 3.6 * 66.7, 270, 270}},
        {0, 0, 0, {"0.0%", "0.0%", "0.0%"}, {-90, -90, 270}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shares[0]);
        app->Settings.kWhCost = c.kWh;
        app->Settings.gasCost = c.gas;
        app->Settings.waterCost = c.water;
        Click(page->ChartDayButton);  // pressed already: refreshes all the same
        for (size_t t = 0; t < 3; ++t) {
            EXPECT_EQ(page->PieLegends[t].Percentage->text(), QString::fromLatin1(c.shares[t]));
            EXPECT_NEAR(page->Pies[t]->EndAngle(), c.ends[t], 1e-9);
            // Each pie starts where the previous one ends; the first starts at −90.
            EXPECT_DOUBLE_EQ(page->Pies[t]->StartAngle(), t == 0 ? -90 : page->Pies[t - 1]->EndAngle());
            // The pie legends repeat the this-period table's value, cost and tag for the same
            // type.
            EXPECT_EQ(page->PieLegends[t].Row.Value->text(), page->ThisPeriod.Rows[t].Value->text());
            EXPECT_EQ(page->PieLegends[t].Row.Cost->text(), page->ThisPeriod.Rows[t].Cost->text());
            EXPECT_EQ(page->PieLegends[t].Row.Tag->text(), page->ThisPeriod.Rows[t].Tag->text());
        }
        EXPECT_EQ(page->ThisPeriod.Rows[1].Cost->text(), Cost(4 * c.gas));
        EXPECT_EQ(page->LastPeriod.Rows[2].Cost->text(), Cost(3 * c.water));
    }
}

TEST_F(SummaryTest, LegendsThatOverlapAtFirstArePartedUntilNoneDo)
{
    RecordPlant();
    AddDevices(QStringLiteral("Main"), {kWaterModel});
    app->Settings.gasCost = 0.375;   // 1.5 beside electricity's 300
    app->Settings.waterCost = 0.125; // 1.5
    Open();
    Click(page->OverallButton);
    // Each slice's middle angle is where its legend would go if nothing were moved.
    std::array<double, 3> slices{};
    for (size_t t = 0; t < 3; ++t)
        slices[t] = (page->Pies[t]->StartAngle() + page->Pies[t]->EndAngle()) / 2;
    // Gas and water share the last degrees before the top: placed at their slices they would cover each other.
    EXPECT_NE(page->PlaceLegends(slices), slices);
    // All three pairs of legends are checked.
    for (size_t a = 0; a < 3; ++a)
        for (size_t b = a + 1; b < 3; ++b)
            EXPECT_FALSE(page->PieLegends[a].Layout->geometry().intersects(page->PieLegends[b].Layout->geometry()))
                << a << " " << b;
    // Every legend must also stay inside the pie layout.
    for (const auto& legend : page->PieLegends)
        EXPECT_TRUE(page->PieLayout->rect().contains(legend.Layout->geometry()));
}

TEST_F(SummaryTest, UnreadableYearShowsNoDataUntilTheFileIsRepaired)
{
    RecordPlant();
    AddDevices(QStringLiteral("Main"), {kGasModel});
    // The year's file is made unreadable before the page first shows.
    DamageYear(2026);
    Open();
    // Every total is empty after the damage, the two 2025 periods included.
    EXPECT_TRUE(Shown(page->ChartNaLabel));
    EXPECT_EQ(page->ChartNaLabel->text(), QStringLiteral("Data not available"));
    // The axis falls back to 1 kWh.
    EXPECT_EQ(page->ChartYLabel->text(), QStringLiteral("1.00 kWh"));
    for (const auto& total : page->Totals) {
        EXPECT_EQ(total.Consumption1->text(), QString());
        EXPECT_EQ(total.Consumption2->text(), QString());
    }
    for (size_t g = 0; g < 14; ++g) {
        EXPECT_EQ(page->chartXLabels[g]->text(), QString());
        for (ui::ProgressBar* bar : page->chartBars[g]) {
            EXPECT_EQ(bar->Hint(), QString());
            // Each bar rests at its minimum.
            EXPECT_DOUBLE_EQ(bar->Value(), bar->Min());
        }
    }
    Click(page->OverallButton);
    for (const TViewSummaryForm::TPeriodPanel* period : {&page->ThisPeriod, &page->LastPeriod})
        for (const auto& row : period->Rows) {
            EXPECT_EQ(row.Value->text(), QString());
            EXPECT_EQ(row.Cost->text(), QString());
        }
    // With no data, the shares read 0.0% and the water pie starts at −90, so the pies before it
    // span nothing.
    EXPECT_EQ(page->PieLegends[0].Percentage->text(), FormatFixed(0, 1) + QLatin1Char('%'));
    EXPECT_DOUBLE_EQ(page->Pies[2]->StartAngle(), -90);

    // One timer refresh after the repair reads the file again. Overall is still the shown tab, so
    // its table is checked first, then the chart after switching back.
    RepairYear(2026);
    page->UpdateTimerTimer();
    EXPECT_EQ(page->ThisPeriod.Rows[1].Value->text(), Amount(4, 1, false));
    Click(page->ElectricityButton);
    EXPECT_FALSE(Shown(page->ChartNaLabel));
    EXPECT_EQ(page->Totals[0].Consumption1->text(), Amount(1200));
}

TEST_F(SummaryTest, CalloutOpensHalfASecondAfterTheMouseRestsOnABar)
{
    RecordPlant();
    Open();
    ui::TChartCallout& callout = *page->Callout;
    ui::ProgressBar* first = page->chartBars[0][0];
    // The bars' own mouse events reach the page's handlers.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(first, &enter);
    EXPECT_TRUE(callout.Timer->isActive());
    EXPECT_EQ(callout.Bar(), first);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(first, &leave);
    EXPECT_FALSE(callout.Timer->isActive());
    // This simulates a timer tick that arrives after the mouse has left.
    page->ChartCalloutTimerTimer();
    EXPECT_FALSE(Shown(callout.Panel));

    page->ChartBarsMouseEnter(first);
    page->ChartCalloutTimerTimer();
    ASSERT_TRUE(Shown(callout.Panel));
    EXPECT_EQ(callout.Panel->parentWidget(), page->vgScene);
    EXPECT_EQ(callout.Label->text(), first->Hint());
    // The first bar's callout opens to the right with offset 10; the last bar's opens with −10.
    EXPECT_EQ(callout.Panel->CalloutOffset(), 10);
    // above is the fraction of the bar's height between its top and the top of the fill. A full
    // bar gives 0, so the tip sits on the bar's top edge. The tip must lie within 1.5 px of that
    // point.
    const double above = (first->Max() - first->Value()) / (first->Max() - first->Min());
    const QPointF top = first->mapTo(page->vgScene, QPointF(first->width() / 2.0, above * first->height()));
    const QPoint tip = callout.Panel->mapTo(page->vgScene, callout.Panel->CalloutTip());
    EXPECT_LE((QPointF(tip) - top).manhattanLength(), 1.5);

    // The summary's refresh leaves a shown callout as it is until the mouse leaves.
    const QString shown = callout.Label->text();
    // 25 more recorded on the first load today changes the bar's hint, but the callout keeps its
    // old text.
    RecordLoad(Local(2026, 3, 15, 9, 0), ElectricLoads()[0], 25);
    page->UpdateTimerTimer();
    EXPECT_NE(first->Hint(), shown);
    EXPECT_EQ(callout.Label->text(), shown);
    EXPECT_TRUE(Shown(callout.Panel));

    // Moving to the last bar passes through idle; there the callout opens to the left.
    page->ChartBarsMouseLeave(first);
    EXPECT_FALSE(Shown(callout.Panel));
    page->ChartBarsMouseEnter(page->chartBars[13][1]);
    page->ChartCalloutTimerTimer();
    EXPECT_EQ(callout.Panel->CalloutOffset(), -10);
    EXPECT_TRUE(Shown(callout.Panel));
}

TEST_F(SummaryTest, GroupsWithoutALoadHaveNoCalloutAndEmptyBarsPointAtTheirBottom)
{
    Open();  // the seven electric standard loads, nothing recorded
    ui::TChartCallout& callout = *page->Callout;
    // With only the seven standard electric loads, groups 0 to 6 are used. Group 6 is "Others", so
    // group 7 has no load, no hint and no callout.
    ui::ProgressBar* unused = page->chartBars[7][0];
    EXPECT_EQ(unused->Hint(), QString());
    EXPECT_EQ(page->chartXLabels[7]->text(), QString());
    page->ChartBarsMouseEnter(unused);
    page->ChartCalloutTimerTimer();
    EXPECT_FALSE(Shown(callout.Panel));

    ui::ProgressBar* empty = page->chartBars[6][0];
    EXPECT_EQ(empty->Hint(), QStringLiteral("Others\n0.00 kWh"));
    page->ChartBarsMouseEnter(empty);
    page->ChartCalloutTimerTimer();
    ASSERT_TRUE(Shown(callout.Panel));
    const QPoint tip = callout.Panel->mapTo(page->vgScene, callout.Panel->CalloutTip());
    // An empty bar's tip sits exactly at its bottom centre.
    EXPECT_EQ(tip, empty->mapTo(page->vgScene, QPoint(empty->width() / 2, empty->height())));
}

// A load's name under the chart is cut at its end and whole in its hint; its bar's callout grows to show the name
// whole within the chart, and cuts it only past the room above the bar. A name that fits is drawn as before.
TEST_F(SummaryTest, ALongLoadNameIsCutUnderTheChartAndShownWholeByItsBarsCallout)
{
    RecordPlant();
    const std::vector<TLoad*> loads = ElectricLoads();
    // This is the group of the first custom load in the page's order. It must be below 13 so that
    // the load has its own group and is not part of "Others".
    const auto group = size_t(std::find(loads.begin(), loads.end(), customLoads[0]) - loads.begin());
    ASSERT_LT(group, 13u);
    struct Case {
        const char* what;
        QString name;
        bool cutUnderTheChart;
        bool calloutGrows;
        bool calloutCut;
    };
    const Case cases[] = {
        {"short", QStringLiteral("Pumps"), false, false, false},
        {"60 characters with blanks", TesterName(true), true, true, false},
        {"300 characters without", TesterName(false), true, true, false},
        {"more than the room above the bar holds", LongName(false).repeated(3), true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The load is renamed through a copy and Update, then the page is reopened so it rebuilds
        // its labels.
        TLoad renamed(*customLoads[0]);
        renamed.name = c.name;
        ASSERT_EQ(app->Loads.Update(customLoads[0], renamed, app->SystemDb), QString());
        Reopen();
        QLabel* label = page->chartXLabels[group];
        ExpectFittedText(label->text(), label->toolTip(), c.name, c.cutUnderTheChart);
        // Every piece the label draws must lie within its width, give or take half a pixel.
        for (const testsupport::DrawnText& piece :
             testsupport::DrawnTexts(*label, [&](QPainter& painter) { label->render(&painter); })) {
            EXPECT_EQ(piece.text, label->text());
            EXPECT_GE(piece.baseline.x(), 0);
            EXPECT_LE(piece.baseline.x() + piece.width, label->width() + 0.5);
        }

        ui::ProgressBar* bar = page->chartBars[group][0];
        ui::TChartCallout& callout = *page->Callout;
        page->ChartBarsMouseEnter(bar);
        page->ChartCalloutTimerTimer();
        ASSERT_TRUE(Shown(callout.Panel));
        const QString hint = bar->Hint();
        ASSERT_TRUE(hint.startsWith(c.name + QLatin1Char('\n')));
        // The amount is whatever follows the name and the line end in the hint.
        const QString amount = hint.mid(c.name.size() + 1);
        QString drawn;
        int outside = 0;
        for (const testsupport::DrawnText& piece : testsupport::DrawnTexts(
                 *callout.Panel, [&](QPainter& painter) { callout.Panel->render(&painter); })) {
            drawn += piece.text;
            // A piece counts as outside when its baseline falls left, right, above or below the
            // panel.
            outside += piece.baseline.x() < 0 || piece.baseline.x() + piece.width > callout.Panel->width() + 0.5
                    || piece.baseline.y() < 0 || piece.baseline.y() > callout.Panel->height();
        }
        EXPECT_EQ(outside, 0) << "pieces of the callout's text drawn outside it";
        // 120 by 40 is the callout's size when its text fits without growing.
        EXPECT_EQ(callout.Panel->size() != QSize(120, 40), c.calloutGrows);
        // A cut callout ends in an ellipsis followed by the amount and begins with a prefix of the
        // name. The whole hint is then kept in its tooltip.
        if (c.calloutCut) {
            EXPECT_TRUE(WithoutBlanks(drawn).endsWith(QStringLiteral("\u2026") + WithoutBlanks(amount)))
                << drawn.toStdString();
            EXPECT_TRUE(WithoutBlanks(c.name).startsWith(WithoutBlanks(drawn).section(u'\u2026', 0, 0)));
            EXPECT_EQ(callout.Label->toolTip(), hint);
        } else {
            EXPECT_EQ(WithoutBlanks(drawn), WithoutBlanks(hint));
            EXPECT_EQ(callout.Label->toolTip(), QString());
        }
        if (!c.calloutGrows) {
            EXPECT_EQ(callout.Label->text(), hint);
        }
        // Over the chart, in the page, its pointer on the top of the bar's fill.
        const QRect chart(page->ChartPanel->mapTo(page->vgScene, QPoint()), page->ChartPanel->size());
        // A grown callout must stay within the chart's left and right edges.
        if (c.calloutGrows) {
            EXPECT_GE(callout.Panel->x(), chart.left());
            EXPECT_LE(callout.Panel->geometry().right(), chart.right());
        }
        EXPECT_GE(callout.Panel->y(), 0);
        const double above = (bar->Max() - bar->Value()) / (bar->Max() - bar->Min());
        const QPointF top = bar->mapTo(page->vgScene, QPointF(bar->width() / 2.0, above * bar->height()));
        const QPoint tip = callout.Panel->mapTo(page->vgScene, callout.Panel->CalloutTip());
        EXPECT_LE((QPointF(tip) - top).manhattanLength(), 1.5);
        // Where the callout covers the bar, the pointer stays on the bar: it neither closes nor flickers.
        EXPECT_FALSE(ui::HitTest(callout.Panel));
        page->ChartBarsMouseLeave(bar);
    }
}

TEST_F(SummaryTest, MenuButtonShowsThePageAndBackStopsItsTimer)
{
    RecordPlant();
    // The menu is reset and shown only after a successful login.
    ASSERT_NE(app->Users.Login(QStringLiteral("11111")), nullptr);
    menu->Reset();
    mainForm->ShowMainMenu();
    // The menu button makes the page current and fills it, so today's total already reads 1200.
    menu->ClickMenuButton(QStringLiteral("ViewSummary"));
    ASSERT_EQ(mainForm->currentPage, page);
    EXPECT_EQ(page->Totals[0].Consumption1->text(), Amount(1200));
    Click(page->BackButton);
    EXPECT_EQ(mainForm->currentPage, menu);
    // Back returns to the menu and stops the page's update timer.
    EXPECT_FALSE(page->UpdateTimer->isActive());
}

} // namespace
