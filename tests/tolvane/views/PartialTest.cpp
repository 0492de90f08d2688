/*
 * Tests the partial consumption view, driven through the shared views fixture, which records a
 * plant, adds loads and sets the clock. The page shows a list of loads, a group filter, a title
 * made of the load and group names, and three charts for the day, month and year. Each chart has
 * four totals, the current and previous amounts with their costs, next to bars per slot. The
 * expected totals come from sqlite3 sums over the same databases, using the periods of kPeriods.
 * SetUp makes the loads form before the page and loads the page's texts; Open shows the page,
 * which fills the list and starts its update timer, and hiding it empties the list again.
 */
#include "tests/tolvane/views/ViewsFixture.h"

#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "tolvane/config/Loads.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/views/Partial.h"
#include "tests/support/DrawnTexts.h"
#include "tests/support/HintChecks.h"  // TesterName
#include "tests/support/PageChecks.h"

#include <QLabel>

#include <cmath>

using namespace tolvane;

namespace {

class PartialTest : public ViewsFixture {
protected:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        CreateForm<TLoadsForm>(*mainForm);  // holds the loads' icons
        page = CreateForm<TViewPartialForm>(*mainForm);
        page->LoadTexts();
    }

    // Showing the page is what fills its list and starts its timer; showing another page undoes
    // both.
    void Open() { mainForm->ShowPage(page->vgScene); }
    int ItemOf(const QString& name) const
    {
        // Returns the first entry whose "name" binding equals the text, or -1 when none does.
        for (int i = 0; i < page->ListBox->Count(); ++i)
            if (page->ListBox->ItemAt(i)->Binding(QStringLiteral("name")) == name)
                return i;
        return -1;
    }
    QStringList ItemNames() const
    {
        QStringList names;
        for (int i = 0; i < page->ListBox->Count(); ++i)
            names << page->ListBox->ItemAt(i)->Binding(QStringLiteral("name"));
        return names;
    }
    void ChooseLoad(const QString& name) { page->ListBox->SetItemIndex(ItemOf(name)); }
    void ChooseGroup(const QString& name)
    {
        // Chooses the filter entry by its shown text.
        Choose(page->FilterComboBox, page->FilterComboBox->findText(name));
    }
    QString Amount(double value, int32_t type = 0, bool withoutEquivalent = false) const
    {
        // Uses the current gas conversion, so gas amounts carry their energy equivalent unless
        // withoutEquivalent is set.
        return FormatQuantity(value, type, withoutEquivalent, app->Settings.gasKWhPerM3);
    }
    // Money with two decimals and the settings' currency symbol.
    QString Cost(double money) const { return FormatValueUnit(money, app->Settings.currencySymbol, 2); }
    // The four totals of chart k as the page shows them.
    QStringList Totals(size_t k) const
    {
        QStringList texts;
        // The labels come in the order current amount, current cost, previous amount, previous
        // cost.
        for (const QLabel* label : page->Charts[k].Consumption)
            texts << label->text();
        return texts;
    }

    TViewPartialForm* page = nullptr;
};

// The starts of this period and the one before, by chart.
const std::pair<QDate, QDate> kPeriods[] = {
    {QDate(2026, 3, 15), QDate(2026, 3, 14)},
    {QDate(2026, 3, 1), QDate(2026, 2, 1)},
    {QDate(2026, 1, 1), QDate(2025, 1, 1)},
};

TEST_F(PartialTest, OpensOnAllElectricLoadsWhichSumEveryEnabledOneAndHoursToComeAsZero)
{
    RecordPlant();
    TLoad* idle = AddLoad(QStringLiteral("Idle today"));
    // The new load has 3 kWh at 11:00 on the day before and nothing today.
    RecordLoad(Local(2026, 3, 14, 11, 0), idle, 3);
    Open();
    EXPECT_EQ(page->RightTitleLabel->text(), QStringLiteral("All electricity loads - All groups"));
    EXPECT_TRUE(page->EnergyLayout->isVisibleTo(page));
    EXPECT_TRUE(page->UpdateTimer->isActive());
    EXPECT_EQ(page->FilterComboBox->ItemIndex(), 0);
    QStringList filters;
    for (int i = 0; i < page->FilterComboBox->count(); ++i)
        filters << page->FilterComboBox->itemText(i);
    EXPECT_EQ(filters, (QStringList{QStringLiteral("(All groups)"), QStringLiteral("Offices"), QStringLiteral("production")}));

    // 99 and the disabled load have no entry; gas and water do; custom loads have no icon.
    QStringList expected{QStringLiteral("All electricity loads")};
    // The expected list is "All electricity loads" and then every visible load except "Others", in
    // the loads' own order.
    for (int i = 0; i < app->Loads.Count(); ++i)
        if (app->Loads.Get(i)->visible && app->Loads.Get(i)->id != kLoadOthers)
            expected << app->Loads.Get(i)->DisplayName();
    EXPECT_EQ(ItemNames(), expected);
    EXPECT_EQ(ItemOf(QStringLiteral("Others")), -1);
    EXPECT_EQ(ItemOf(disabledLoad->name), -1);
    EXPECT_NE(ItemOf(QStringLiteral("Gas")), -1);
    ui::ListBoxItem* all = page->ListBox->ItemAt(0);
    // The all-loads entry shows its path icon and no lock.
    EXPECT_TRUE(all->BindingVisible(QStringLiteral("path")));
    EXPECT_FALSE(all->BindingVisible(QStringLiteral("lock")));
    EXPECT_FALSE(page->ListBox->ItemAt(ItemOf(customLoads[0]->name))->BindingVisible(QStringLiteral("path")));

    std::vector<int32_t> electric;
    for (const TLoad* load : ElectricLoads())
        electric.push_back(load->id);
    const TConsumptionAggregation aggregations[] = {caDaily, caMonthly, caYearly};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // The electricity cost rate here is 0.25 per kWh.
        const double now = SumOf(SqliteSums(QStringLiteral("loads"), aggregations[k], kPeriods[k].first), electric);
        const double before =
            SumOf(SqliteSums(QStringLiteral("loads"), aggregations[k], kPeriods[k].second), electric);
        EXPECT_EQ(Totals(k), (QStringList{Amount(now), Cost(now * 0.25), Amount(before), Cost(before * 0.25)}));
    }
    // 11:00 lies after now: the sum of the loads holds 0 there; a single load without a row for today nothing.
    ui::ProgressBar* later = page->dayBars[11][0];
    EXPECT_EQ(later->Hint(), QStringLiteral("0.00 kWh"));
    EXPECT_DOUBLE_EQ(later->Value(), 0);
    ChooseLoad(idle->name);
    EXPECT_EQ(page->RightTitleLabel->text(), QStringLiteral("Idle today - All groups"));
    EXPECT_EQ(later->Hint(), QString());
    EXPECT_EQ(page->dayBars[11][1]->Hint(), QStringLiteral("3.00 kWh"));
}

TEST_F(PartialTest, ALoadAloneAndWithinAGroupMatchTheDatabases)
{
    RecordPlant();
    Open();
    struct Case {
        QString load;
        int32_t loadId;
        const TMeasureGroup* group;
    };
    const Case cases[] = {
        {QStringLiteral("Heating"), 1, nullptr},
        {customLoads[0]->name, customLoads[0]->id, nullptr},
        {QStringLiteral("Heating"), 1, offices},
        {customLoads[0]->name, customLoads[0]->id, offices},
        {customLoads[0]->name, customLoads[0]->id, production},
        {QStringLiteral("Heating"), 1, production},  // nothing recorded: totals of 0, bars without hints
    };
    const TConsumptionAggregation aggregations[] = {caDaily, caMonthly, caYearly};
    for (const Case& c : cases) {
        const QString group = c.group ? c.group->name : QStringLiteral("(All groups)");
        SCOPED_TRACE((c.load + QStringLiteral(" in ") + group).toStdString());
        ChooseLoad(c.load);
        ChooseGroup(group);
        // The choice of a group keeps the load.
        EXPECT_EQ(page->ListBox->Selected()->Binding(QStringLiteral("name")), c.load);
        EXPECT_EQ(page->RightTitleLabel->text(),
                  c.load + QStringLiteral(" - ") + (c.group ? c.group->name : QStringLiteral("All groups")));
        for (size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const QString family = c.group ? QStringLiteral("groups") : QStringLiteral("loads");
            const int32_t id = c.group ? c.group->id : c.loadId;
            // Group rows are filtered by the chosen load's id; load rows take -1 there.
            const int32_t loadId = c.group ? c.loadId : -1;
            const double now = SumOf(SqliteSums(family, aggregations[k], kPeriods[k].first, loadId), {id});
            const double before = SumOf(SqliteSums(family, aggregations[k], kPeriods[k].second, loadId), {id});
            EXPECT_EQ(Totals(k), (QStringList{Amount(now), Cost(now * 0.25), Amount(before), Cost(before * 0.25)}));
        }
    }
    // The last case's load has nothing in its group, so its bar has no hint.
    EXPECT_EQ(page->dayBars[8][0]->Hint(), QString());
}

TEST_F(PartialTest, GasShowsCubicMetresWithTheirEnergyInTheTotalsOnly)
{
    RecordPlant();
    Open();
    ChooseLoad(QStringLiteral("Gas"));
    // 4 m³ at 10 kWh per m³ shows 40.0 kWh beside it, and gas costs 0.8 per m³.
    EXPECT_EQ(Totals(0), (QStringList{QStringLiteral("4.00 m³ • 40.0 kWh"), Cost(4 * 0.8),
                                      QStringLiteral("6.00 m³ • 60.0 kWh"), Cost(6 * 0.8)}));
    // The axis label and the bar hints show cubic metres only.
    EXPECT_EQ(page->Charts[0].YLabel->text(), QStringLiteral("10.0 m³"));
    EXPECT_EQ(page->dayBars[7][0]->Hint(), QStringLiteral("4.00 m³"));
}

TEST_F(PartialTest, UnreadablePreviousYearInJanuaryStopsAtTheMonth)
{
    SetNow(Local(2026, 1, 15, 10, 0));
    const std::vector<TLoad*> loads = ElectricLoads();
    // 12 kWh today, 30 in December 2025 and 40 in June 2025.
    Record({{Local(2026, 1, 15, 8, 0), cfLoads, loads[0]->id, -1, 12},
            {Local(2025, 12, 3, 8, 0), cfLoads, loads[0]->id, -1, 30},
            {Local(2025, 6, 3, 8, 0), cfLoads, loads[0]->id, -1, 40}});
    DamageYear(2025);
    Open();
    // Today's bar still comes from the 2026 database.
    EXPECT_DOUBLE_EQ(page->dayBars[8][0]->Value(), 12);
    EXPECT_EQ(page->dayBars[8][0]->Hint(), QStringLiteral("12.0 kWh"));
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(page->Charts[k].NaLabel->isVisibleTo(page)) << k;
        // With the 2025 database unreadable every chart shows its N/A label and all four totals
        // stay empty.
        EXPECT_EQ(Totals(k), (QStringList{QString(), QString(), QString(), QString()})) << k;
    }
    for (const auto* bars : {&page->monthBars, &page->yearBars})
        for (const auto& group : *bars)
            for (ui::ProgressBar* bar : group) {
                EXPECT_EQ(bar->Hint(), QString());
                EXPECT_DOUBLE_EQ(bar->Value(), 0);
            }

    // After the repair the next timer tick reads 2025 again, and the previous year's total becomes
    // 30 + 40 = 70.
    RepairYear(2025);
    page->UpdateTimerTimer();
    EXPECT_FALSE(page->Charts[1].NaLabel->isVisibleTo(page));
    EXPECT_EQ(page->Charts[2].Consumption[2]->text(), Amount(70));
}

TEST_F(PartialTest, RefreshMovesAShownCalloutOrClosesItWhenItsSlotEmpties)
{
    RecordPlant();
    Open();
    ChooseLoad(QStringLiteral("Heating"));
    ui::TChartCallout& callout = *page->Callout;
    ui::ProgressBar* bar = page->dayBars[8][0];
    page->ChartBarsMouseEnter(bar);
    // The callout shows on the callout timer's tick, not on entering the bar.
    page->ChartCalloutTimerTimer();
    ASSERT_TRUE(callout.Panel->isVisibleTo(page));
    EXPECT_EQ(callout.Label->text(), QStringLiteral("10.0 kWh"));
    const auto tip = [&] { return callout.Panel->mapTo(page->vgScene, callout.Panel->CalloutTip()); };
    const auto top = [&] {
        // The point at the top of the bar's fill, taking the bar as 100 px high.
        return bar->mapTo(page->vgScene, QPoint(bar->width() / 2, int((bar->Max() - bar->Value()) / bar->Max() * 100)));
    };
    EXPECT_LE((tip() - top()).manhattanLength(), 1);

    // Another 6 kWh at 8:30 raises the 8:00 hour from 10 to 16 kWh.
    RecordLoad(Local(2026, 3, 15, 8, 30), app->Loads.FindById(1), 6);
    page->UpdateTimerTimer();
    // The refresh updates the open callout's value and moves its tip to the new top of the bar.
    EXPECT_EQ(callout.Label->text(), QStringLiteral("16.0 kWh"));
    EXPECT_LE((tip() - top()).manhattanLength(), 1);

    // Without today's row every hour of today is no value.
    Sqlite(2026, QStringLiteral("DELETE FROM loadsDaily WHERE id = 1 AND date(dt + dto, 'unixepoch') = '2026-03-15';"));
    page->UpdateTimerTimer();
    // With the slot empty the callout hides and its timer stops, though it stays bound to the bar.
    EXPECT_FALSE(callout.Panel->isVisibleTo(page));
    EXPECT_FALSE(callout.Timer->isActive());
    EXPECT_EQ(callout.Bar(), bar);
}

// Names too wide for their place are cut at their end with "…" and whole in their hints: the load's list entry, the
// group's filter box and the title "<load> - <group>", where each name keeps a share of the room so that a long
// load never pushes the group out of sight. Names that fit are drawn whole, without a hint.
TEST_F(PartialTest, LongNamesAreCutAtTheirEndAndTheTitleKeepsTheGroupInSight)
{
    struct Case {
        const char* what;
        QString load;
        QString group;
    };
    const Case cases[] = {
        {"short names", QStringLiteral("Pumps"), QStringLiteral("Workshop")},
        {"a long load", TesterName(true, QStringLiteral("Load A ")), QStringLiteral("Canteen")},
        {"a long group", QStringLiteral("Compressors"), TesterName(true, QStringLiteral("Group B "))},
        {"both long with blanks", TesterName(true, QStringLiteral("Load C ")),
         TesterName(true, QStringLiteral("Group C "))},
        {"both long without", TesterName(false, QStringLiteral("LoadD-")),
         TesterName(false, QStringLiteral("GroupD-"))},
    };
    // A name shown whole, or cut at its end with enough of it left to tell it.
    const auto expectShown = [](const QString& shown, const QString& whole) {
        if (shown == whole)
            return;
        EXPECT_TRUE(shown.endsWith(u'\u2026')) << shown.toStdString();
        // The cut text, "…" included, keeps at least 6 characters, so enough of the name is left
        // to tell it.
        EXPECT_GE(shown.size(), 6) << shown.toStdString();
        EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TLoad* load = AddLoad(c.load);
        Plant().Group(c.group);
        // Showing the menu first makes Open show the page anew, which refills its list with the
        // added load.
        mainForm->ShowPage(menu->vgScene);
        Open();
        // Names of 60 characters or more count as long and must be cut.
        const bool longLoad = c.load.size() >= 60;
        const bool longGroup = c.group.size() >= 60;

        ui::ListBoxItem* item = nullptr;
        for (int i = 0; i < page->ListBox->Count() && !item; ++i)
            if (ui::TagObject<const TLoad>(page->ListBox->ItemAt(i)) == load)
                item = page->ListBox->ItemAt(i);
        ASSERT_NE(item, nullptr);
        ExpectFittedText(item->Binding(QStringLiteral("name")), item->toolTip(), c.load, longLoad);
        page->ListBox->SetSelected(item);
        ChooseGroup(c.group);
        ExpectFittedText(page->FilterComboBox->ShownText(), page->FilterComboBox->toolTip(), c.group, longGroup);

        QLabel* title = page->RightTitleLabel;
        const QString whole = c.load + QStringLiteral(" - ") + c.group;
        // The title's tooltip holds the whole text only when a name in it is long.
        EXPECT_EQ(title->toolTip(), longLoad || longGroup ? whole : QString());
        const QString shown = title->text();
        // The title is split at the first " - " into its load part and its group part.
        const qsizetype dash = shown.indexOf(QStringLiteral(" - "));
        ASSERT_GT(dash, 0) << shown.toStdString();
        expectShown(shown.left(dash), c.load);
        expectShown(shown.mid(dash + 3), c.group);
        for (const testsupport::DrawnText& piece :
             testsupport::DrawnTexts(*title, [&](QPainter& painter) { title->render(&painter); })) {
            EXPECT_EQ(piece.text, shown);
            EXPECT_GE(piece.baseline.x(), 0);
            // Each drawn piece starts within the label and ends within its width, half a pixel
            // allowed.
            EXPECT_LE(piece.baseline.x() + piece.width, title->width() + 0.5);
        }
    }
}

TEST_F(PartialTest, HidingEmptiesTheListAndStopsTheTimer)
{
    Open();
    ASSERT_GT(page->ListBox->Count(), 0);
    mainForm->ShowPage(menu->vgScene);
    // Hiding the page clears its list and stops the update timer.
    EXPECT_EQ(page->ListBox->Count(), 0);
    EXPECT_FALSE(page->UpdateTimer->isActive());
}

} // namespace
