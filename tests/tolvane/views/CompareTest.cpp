/*
 * Tests for the compare page, which shows two selections (a device, a group or a load) side by
 * side, with their amounts and costs and a bar chart. The fixture makes the page once per test and
 * reaches it through the main form's page switching, so show and hide handling runs as in use.
 * Pick selects an entry by its text in one of the two combo boxes. Text reads the amount (column
 * 0) or cost (column 1) label of a selection. Amount, Money and SensorSum compute the expected
 * texts and values from the settings and the recorded daily rows.
 */
#include "tests/tolvane/views/ViewsFixture.h"

#include "shared/MiscRout.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/views/Compare.h"
#include "tests/support/DrawnTexts.h"
#include "tests/support/HintChecks.h"  // TesterName
#include "tests/support/PageChecks.h"

#include <QLabel>

#include <cmath>

using namespace tolvane;

namespace {

class CompareTest : public ViewsFixture {
protected:
    // LoadTexts runs before any test, so labels and combo headings carry their texts before the
    // page is first shown.
    void SetUp() override
    {
        ViewsFixture::SetUp();
        page = CreateForm<TViewCompareForm>(*mainForm);
        page->LoadTexts();
    }

    // ShowPage is the path by which the page fills its lists and restores its choices.
    void Open() { mainForm->ShowPage(page->vgScene); }
    // Going through the menu page hides the compare page first, so the second ShowPage runs its
    // show handling again.
    void Reopen()
    {
        mainForm->ShowPage(menu->vgScene);
        Open();
    }
    // Returns -1 when no entry has that text.
    int EntryOf(int which, const QString& text) const { return page->SelectionComboBoxes[size_t(which)]->findText(text); }
    void Pick(int which, const QString& text)
    {
        const int entry = EntryOf(which, text);
        ASSERT_GE(entry, 0) << text.toStdString();
        Choose(page->SelectionComboBoxes[size_t(which)], entry);
    }
    QString Chosen(int which) const { return page->SelectionComboBoxes[size_t(which)]->currentText(); }
    // Index 0 is the amount label and index 1 the cost label.
    QString Text(int which, int column) const
    {
        return page->ConsumptionLabels[size_t(which)][size_t(column)]->text();
    }
    // The type is the measure type: 0 is used for electricity and 1 for the m³ amounts. Passing
    // true for withoutEquivalent gives the form the bar hints use.
    QString Amount(double value, int32_t type, bool withoutEquivalent = false) const
    {
        return FormatQuantity(value, type, withoutEquivalent, app->Settings.gasKWhPerM3);
    }
    QString Money(double money) const { return FormatValueUnit(money, app->Settings.currencySymbol, 2); }
    // The device's total for that day in the daily sensors table, as stored.
    double SensorSum(const TSensor* device, const QDate& day) const
    {
        return SumOf(SqliteSums(QStringLiteral("sensors"), caDaily, day), {device->id});
    }

    TViewCompareForm* page = nullptr;
};

TEST_F(CompareTest, AmountsForOneMeasureTypeAndCostsOtherwiseWithGroupsAsTheirLoadsCosts)
{
    RecordPlant();
    RecordDevices();
    Open();
    // Devices by name, then the groups and the loads under their headings; the I/O module has no entry.
    EXPECT_EQ(page->sensorItemCount, 4);
    EXPECT_EQ(page->groupItemCount, 3);
    EXPECT_EQ(page->SelectionComboBoxes[0]->itemText(4), QStringLiteral("\u25BC Groups"));
    EXPECT_EQ(page->SelectionComboBoxes[0]->itemText(7), QStringLiteral("\u25BC Loads"));
    EXPECT_EQ(Chosen(0), QStringLiteral("Main device 1"));
    EXPECT_EQ(Chosen(1), QStringLiteral("Main device 2"));

    const QDate today(2026, 3, 15);
    // The offices' cost: each of its loads' recorded amounts times the unit cost of the load's kind.
    double officesCost = 0;
    // A group has no price of its own: each load's amount within the group is priced at 0.25,
    // which is the unit cost the electricity cases below use.
    for (const TLoad* load : ElectricLoads())
        officesCost += SumOf(SqliteSums(QStringLiteral("groups"), caDaily, today, load->id), {offices->id}) * 0.25;
    ASSERT_GT(officesCost, 0);
    // Load id 1's recorded amount for the day, shown as "Heating".
    const double heating = SumOf(SqliteSums(QStringLiteral("loads"), caDaily, today), {1});
    struct Case {
        const char* first;
        const char* second;
        // Amount and cost texts of both selections.
        std::array<QString, 4> texts;
    };
    const double e1 = SensorSum(devices[0], today), e2 = SensorSum(devices[1], today);
    const double gas = SensorSum(devices[2], today), water = SensorSum(devices[3], today);
    // Two selections of the same measure type show amounts and costs. A device and a load use the
    // same unit costs: 0.25 for electricity, 0.8 for gas and 2.0 for water. When the types differ,
    // as with electricity and water, or a group is involved, the amount labels are empty and only
    // costs are compared.
    const Case cases[] = {
        {"Main device 1", "Main device 2", {Amount(e1, 0), Money(e1 * 0.25), Amount(e2, 0), Money(e2 * 0.25)}},
        {"Main device 1", "Heating", {Amount(e1, 0), Money(e1 * 0.25), Amount(heating, 0), Money(heating * 0.25)}},
        {"Main device 3", "Gas", {Amount(gas, 1), Money(gas * 0.8), Amount(4, 1), Money(4 * 0.8)}},
        {"Main device 1", "Main device 4", {QString(), Money(e1 * 0.25), QString(), Money(water * 2.0)}},
        {"Main device 3", "Offices", {QString(), Money(gas * 0.8), QString(), Money(officesCost)}},
        {"Offices", "Offices", {QString(), Money(officesCost), QString(), Money(officesCost)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        Pick(0, QString::fromLatin1(c.first));
        Pick(1, QString::fromLatin1(c.second));
        EXPECT_EQ((std::array<QString, 4>{Text(0, 0), Text(0, 1), Text(1, 0), Text(1, 1)}), c.texts);
        // An empty amount text means this case compares only money.
        const bool money = c.texts[0].isEmpty();
        ui::ProgressBar* bar = page->chartBars[0][1];
        // The second selection's bar hint repeats its cost when only money is compared. Otherwise
        // it repeats its amount without the equivalent, in m³ when the amount text shows m³.
        EXPECT_EQ(bar->Hint(), money ? c.texts[3] : Amount(bar->Value(), c.texts[2].contains(QStringLiteral("m³")) ? 1 : 0, true));
    }
    // The total chart: a 150-pixel bar under each selection panel; money on the axis without decimals.
    EXPECT_EQ(page->chartBars.size(), 1u);
    // The bar's left edge is 110 + 139 less half its 150-pixel width, which puts its centre at
    // 249.
    EXPECT_EQ(page->chartBars[0][0]->geometry(), QRect(110 + 139 - 75, 5, 150, 322));
    // The axis maximum is taken from the largest value of the last case, the offices' cost.
    EXPECT_EQ(page->ChartYLabel->text(), FormatValueUnit(AxisMaximum(officesCost), QStringLiteral("€"), 0));
}

TEST_F(CompareTest, HeadingsRevertBackwardStepsOnePeriodAndTheChoiceSurvivesHiding)
{
    RecordPlant();
    RecordDevices();
    Open();
    Pick(1, QStringLiteral("Heating"));
    const int heating = page->SelectionComboBoxes[1]->ItemIndex();
    // Choosing a heading is undone: the box returns to the item chosen before it.
    Choose(page->SelectionComboBoxes[1], EntryOf(1, QStringLiteral("\u25BC Groups")));
    EXPECT_EQ(page->SelectionComboBoxes[1]->ItemIndex(), heating);

    const QDateTime now = DefaultNow();
    const uint16_t language = mainForm->UiTexts().LanguageId();
    EXPECT_EQ(page->PeriodLabel->text(), TConsumption(0, 0).PeriodText(now, false, language));
    EXPECT_TRUE(page->BackwardButton->isEnabled());
    EXPECT_FALSE(page->ForwardButton->isEnabled());
    // Only one step back is allowed, so afterwards Backward is disabled and Forward enabled.
    Click(page->BackwardButton);
    EXPECT_EQ(page->PeriodLabel->text(), TConsumption(0, 0).PeriodText(now, true, language));
    EXPECT_FALSE(page->BackwardButton->isEnabled());
    EXPECT_TRUE(page->ForwardButton->isEnabled());
    const double yesterday = SensorSum(devices[0], QDate(2026, 3, 14));
    EXPECT_EQ(Text(0, 0), Amount(yesterday, 0));
    EXPECT_DOUBLE_EQ(page->chartBars[0][0]->Value(), yesterday);
    Click(page->ForwardButton);
    EXPECT_EQ(Text(0, 0), Amount(SensorSum(devices[0], QDate(2026, 3, 15)), 0));
    EXPECT_TRUE(page->BackwardButton->isEnabled());

    // These choices, together with the selections, must survive the page being hidden and shown
    // again.
    Click(page->DetailsButton);
    Click(page->MonthButton);
    Reopen();
    EXPECT_EQ(Chosen(0), QStringLiteral("Main device 1"));
    EXPECT_EQ(Chosen(1), QStringLiteral("Heating"));
    EXPECT_TRUE(page->DetailsButton->IsPressed());
    EXPECT_TRUE(page->MonthButton->IsPressed());
    // The month view has one bar group per day, and March has 31 days.
    EXPECT_EQ(page->chartBars.size(), 31u);
    EXPECT_EQ(page->chartXLabels.back()->text(), QStringLiteral("31"));

    // A remembered device erased or no longer sampled falls back to the first entry with an item.
    mainForm->ShowPage(menu->vgScene);
    TGateway* gateway = devices[0]->gateway;
    EXPECT_EQ(gateway->DeleteSensor(devices[0], app->SystemDb, app->Gateways), QString());
    // A device that is no longer sampled loses its entry, the same as an erased one.
    devices[1]->sampled = false;
    // Picked while the page is hidden, and then dropped when it is shown again.
    Pick(0, QStringLiteral("Main device 2"));
    Open();
    // Main device 1 was erased and 2 is no longer sampled, so the first remaining device entry is
    // taken.
    EXPECT_EQ(Chosen(0), QStringLiteral("Main device 3"));
    EXPECT_EQ(Chosen(1), QStringLiteral("Heating"));
}

TEST_F(CompareTest, DayDetailsHaveTwentyFourLabelledGroups)
{
    RecordDevices();
    Open();
    Click(page->DetailsButton);
    ASSERT_EQ(page->chartBars.size(), 24u);
    ASSERT_EQ(page->chartXLabels.size(), 24u);
    EXPECT_EQ(page->chartXLabels.front()->text(), QStringLiteral("00"));
    EXPECT_EQ(page->chartXLabels.back()->text(), QStringLiteral("23"));
    // Hour groups are 34 pixels apart from an 8-pixel margin, and each label is 26 pixels wide.
    EXPECT_EQ(page->chartXLabels[1]->geometry(), QRect(8 + 34, 2, 26, 15));
    // The second bar of a group starts 14 pixels after the group's left edge.
    EXPECT_EQ(page->chartBars[1][1]->geometry().left(), 8 + 34 + 14);
    // Hour 8 holds 100 for the first device; the second selection shows 40.0 kWh there.
    EXPECT_DOUBLE_EQ(page->chartBars[8][0]->Value(), 100);
    EXPECT_EQ(page->chartBars[8][1]->Hint(), QStringLiteral("40.0 kWh"));
    EXPECT_EQ(page->chartBars[11][0]->Hint(), QStringLiteral("0.00 kWh"));  // today's row holds 0 there
}

TEST_F(CompareTest, FewerThanTwoEntriesLeaveThePageInertAndALoneGroupComparesWithNothing)
{
    // With every load disabled and only one device added, there are too few entries to compare.
    for (int i = 0; i < app->Loads.Count(); ++i)
        SetLoadEnabled(app->Loads.Get(i), false);
    AddDevices(QStringLiteral("Main"), {kElectricModel});
    Open();
    // None of the selection or period controls can be used, and no refresh timer runs.
    for (QWidget* control : std::initializer_list<QWidget*>{
             page->SelectionComboBoxes[0], page->SelectionComboBoxes[1], page->TotalButton, page->DetailsButton,
             page->DayButton, page->MonthButton, page->YearButton, page->BackwardButton, page->ForwardButton})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_FALSE(page->UpdateTimer->isActive());
    EXPECT_EQ(Text(0, 0), QString());

    // Deleting the gateway removes its only device, so the lists hold just the heading and the new
    // group.
    EXPECT_EQ(app->Gateways.Delete(devices[0]->gateway, app->SystemDb), QString());
    TMeasureGroup* alone = Plant().Group(QStringLiteral("Alone"));
    // One recorded amount gives the group its entry.
    Record({{Local(2026, 3, 15, 9, 0), cfGroups, alone->id, 1, 8}});
    Reopen();
    // A heading and the group: the group is chosen first, the second list finds nothing after it.
    EXPECT_TRUE(page->SelectionComboBoxes[0]->isEnabled());
    EXPECT_EQ(Chosen(0), QStringLiteral("Alone"));
    // The second list finds no entry after the group, so it is left with no item and no measure
    // type.
    EXPECT_EQ(page->SelectionComboBoxes[1]->ItemIndex(), -1);
    EXPECT_EQ(page->Selection[1].measureType, -1);
    EXPECT_EQ(Text(1, 1), Money(0));
    // An empty selection draws its bar at the minimum, with a cost of 0.
    EXPECT_EQ(page->chartBars[0][1]->Value(), page->chartBars[0][1]->Min());
}

TEST_F(CompareTest, RefreshFollowsAShownCalloutAndAChartRebuildDropsAPendingOne)
{
    RecordDevices();
    Open();
    Click(page->DetailsButton);
    ui::TChartCallout& callout = *page->Callout;
    ui::ProgressBar* bar = page->chartBars[8][0];
    // Entering a bar only starts the callout timer; the timer handler, called directly here, shows
    // the panel.
    page->ChartBarsMouseEnter(bar);
    page->ChartCalloutTimerTimer();
    ASSERT_TRUE(callout.Panel->isVisibleTo(page));
    EXPECT_EQ(callout.Label->text(), QStringLiteral("100 kWh"));
    const auto tip = [&] { return callout.Panel->mapTo(page->vgScene, callout.Panel->CalloutTip()); };
    const auto top = [&] {
        // The share of the bar's height above its value, measured from the top: a bar filled
        // halfway gives 0.5 of the height.
        const double above = (bar->Max() - bar->Value()) / (bar->Max() - bar->Min());
        return bar->mapTo(page->vgScene, QPoint(bar->width() / 2, int(above * bar->height())));
    };
    EXPECT_LE((tip() - top()).manhattanLength(), 1);

    // Adding 60 at 8:15 raises hour 8 from 100 to 160.
    Record({{Local(2026, 3, 15, 8, 15), cfSensors, devices[0]->id, -1, 60}});
    page->UpdateTimerTimer();
    EXPECT_EQ(callout.Label->text(), QStringLiteral("160 kWh"));
    EXPECT_LE((tip() - top()).manhattanLength(), 1);
    // Deleting today's daily row for the device leaves the hovered bar empty.
    Sqlite(2026, QStringLiteral("DELETE FROM sensorsDaily WHERE id = %1 AND date(dt + dto, 'unixepoch') = '2026-03-15';")
                     .arg(devices[0]->id));
    page->UpdateTimerTimer();
    // Once the bar has no value, the refresh hides the callout and clears the bar's hint.
    EXPECT_FALSE(callout.Panel->isVisibleTo(page));
    EXPECT_EQ(bar->Hint(), QString());

    page->ChartBarsMouseEnter(page->chartBars[9][1]);
    ASSERT_TRUE(callout.Timer->isActive());
    // Switching to Total rebuilds the chart, so the bar the pending callout was waiting for is
    // gone.
    Click(page->TotalButton);
    EXPECT_EQ(callout.Bar(), nullptr);
    // The rebuild stops the timer, and a late call of its handler shows nothing.
    EXPECT_FALSE(callout.Timer->isActive());
    page->ChartCalloutTimerTimer();
    EXPECT_FALSE(callout.Panel->isVisibleTo(page));
}

// A device, group or load whose name is too wide for a selection box is drawn cut at its end with "…", whole in the
// box's hint, in both boxes; a name that fits is drawn whole, without a hint.
TEST_F(CompareTest, ANameTooWideForASelectionBoxIsCutAtItsEndAndWholeInItsHint)
{
    TGateway* gateway = Plant().Gateway(QStringLiteral("Main"));
    using Kind = TViewCompareForm::TItemKind;
    struct Case {
        const char* what;
        Kind kind;
        QString name;
        bool cut;
    };
    const Case cases[] = {
        {"a short device", Kind::Device, QStringLiteral("Boiler room"), false},
        {"a device of 60 characters", Kind::Device, TesterName(true, QStringLiteral("Meter ")), true},
        {"a group of 300 characters", Kind::Group, TesterName(false, QStringLiteral("Group-")), true},
        {"a short group", Kind::Group, QStringLiteral("Canteen"), false},
        {"a load of 60 characters", Kind::Load, TesterName(true, QStringLiteral("Load ")), true},
    };
    // Each device gets its own unit number, counting from 1.
    uint8_t unit = 0;
    for (const Case& c : cases) {
        // Everything is created before Open, so both boxes list every case's name.
        if (c.kind == Kind::Device)
            Plant().Device(gateway, c.name, kElectricModel, ++unit);
        else if (c.kind == Kind::Group)
            Plant().Group(c.name);
        else
            AddLoad(c.name);
    }
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int which = 0; which < 2; ++which) {
            SCOPED_TRACE(which);
            Pick(which, c.name);
            ui::StringComboBox* box = page->SelectionComboBoxes[size_t(which)];
            // Checks the shown text against the name, cut or whole as the case says, and checks
            // whether the hint holds the full name.
            ExpectFittedText(box->ShownText(), box->toolTip(), c.name, c.cut);
            QString drawn;
            // Joining the pieces drawn by the box's own paint gives exactly its shown text, so the
            // cut form is what reaches the screen.
            for (const testsupport::DrawnText& piece :
                 testsupport::DrawnTexts(*box, [&](QPainter& painter) { box->render(&painter); }))
                drawn += piece.text;
            EXPECT_EQ(drawn, box->ShownText());
        }
    }
}

} // namespace
