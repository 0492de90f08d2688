/*
 * Shows a "Grand total" page with two tabs, switched only by the buttons above them. The
 * Electricity tab shows six totals (today, yesterday, this and last month, this and last year) and
 * a bar chart of the visible electric loads for the chosen period. The Overall tab shows
 * electricity, gas and water amounts and costs for that period and the one before, with a pie of
 * this period's costs. The constructor builds every widget and FormCreate builds the bars.
 * FormShow starts the refresh timer and selects Electricity and Day; each button stores its choice
 * and calls UpdateTimerTimer, which refreshes only the visible tab. chartPeriod (0 day, 1 month, 2
 * year) is the state every refresh reads.
 */
#include "tolvane/views/Summary.h"

#include "platform/RwLock.h"
#include "shared/MiscRout.h"
#include "shared/UiText.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/shell/MainForm.h"

#include <QLabel>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace tolvane {

namespace {

// Language-file section of this page's own texts; texts shared with other pages come from kCommon.
const QString kSection = QStringLiteral("Summary");
const QString kCommon = QStringLiteral("Common");
// Upper bound on PlaceLegends' one-degree moves, so overlapping legends cannot loop forever.
constexpr int kMaxLegendMoves = 360;

QString SummaryText(const char16_t* key, const char16_t* englishDefault)
{
    return UiText(kSection, QString::fromUtf16(key), QString::fromUtf16(englishDefault));
}

QString CommonText(const char16_t* key, const char16_t* englishDefault)
{
    return UiText(kCommon, QString::fromUtf16(key), QString::fromUtf16(englishDefault));
}

// Title labels are bold Arial 14 in the table-title style; cell labels are Arial 13 in the cell
// style.
QLabel* TableLabel(QWidget* parent, const QString& name, bool title, const QRect& place,
                   Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    QLabel* label = MakeLabel(parent, name,
                              title ? QStringLiteral("LabelTableTitle1Style") : QStringLiteral("LabelTableCellStyle"),
                              place, alignment);
    ui::SetFont(label, QStringLiteral("Arial"), title ? 14 : 13, title);
    return label;
}

// The period names of the chart legends and of the Overall tab's titles, by chartPeriod.
struct TPeriodNames {
    const char16_t* thisKey;
    const char16_t* thisText;
    const char16_t* lastKey;
    const char16_t* lastText;
};
// Indexed by chartPeriod: 0 day, 1 month, 2 year.
constexpr TPeriodNames kPeriodNames[] = {
    {u"Today", u"Today", u"Yesterday", u"Yesterday"},
    {u"ThisMonth", u"This month", u"LastMonth", u"Last month"},
    {u"ThisYear", u"This year", u"LastYear", u"Last year"},
};

// The six totals: panel name, kind of period, series; with their titles.
struct TTotalDef {
    const char16_t* name;
    const char16_t* key;
    const char16_t* text;
};
// Order matters. Entry i sits in column i / 2 (day, month, year) and row i % 2 (this period,
// previous one), so Totals[2 * k + s] is period k, series s, as RefreshElectricity expects.
constexpr TTotalDef kTotals[] = {
    {u"Today", u"Today", u"Today"},          {u"Yesterday", u"Yesterday", u"Yesterday"},
    {u"ThisMonth", u"ThisMonth", u"This month"}, {u"LastMonth", u"LastMonth", u"Last month"},
    {u"ThisYear", u"ThisYear", u"This year"},    {u"LastYear", u"LastYear", u"Last year"},
};

// Left edges of the day, month and year columns of the totals table.
constexpr int kTotalColumns[] = {0, 293, 587};

constexpr const char16_t* kQuantities[] = {u"Electricity", u"Gas", u"Water"};

} // namespace

// Returns each cost's percentage of the total, rounded down to one decimal, with the lost
// remainder added to the cost that lost most, so the three add up to 100. For costs 1, 1, 1, each
// share 33.333… becomes 33.3; all lose equally, so the first keeps the tie and gets 0.1, giving
// 33.4, 33.3 and 33.3. A zero total gives three zeros.
std::array<double, 3> CostShares(const std::array<double, 3>& costs)
{
    std::array<double, 3> shares{};
    const double total = costs[0] + costs[1] + costs[2];
    if (total == 0.0)
        return shares;
    // rest is the index with the largest truncation loss; only a strictly larger loss replaces it,
    // so ties go to the earliest.
    int rest = 0;
    double largestLoss = 0.0;
    double sum = 0.0;
    for (int t = 0; t < 3; ++t) {
        const double share = costs[size_t(t)] * 100.0 / total;
        // A share that is a whole tenth but lands a hair below it in binary keeps its tenth.
        shares[size_t(t)] = std::floor(share * 10.0 + 1e-9) / 10.0;
        const double loss = share - shares[size_t(t)];
        if (loss > largestLoss) {
            largestLoss = loss;
            rest = t;
        }
        sum += shares[size_t(t)];
    }
    // If no share lost anything, rest stays 0 and 100 − sum is added there.
    shares[size_t(rest)] += 100.0 - sum;
    return shares;
}

TViewSummaryForm::TViewSummaryForm(TMainForm& mainForm)
    : TPage(mainForm, QStringLiteral("ViewSummaryForm"), QStringLiteral("RootDefaultStyle"), THeader::Standard)
{
    // The tab items use a hidden style and are disabled, so the page changes tabs only through
    // TypeButtonClick.
    TabControl = MakeControl<ui::TabControl>(vgScene, QStringLiteral("TabControl"), QString(), {16, 76, 845, 522});
    const QString hidden = QStringLiteral("TabItemHiddenStyle");
    ElectricityTabItem = TabControl->AddTab(QStringLiteral("ElectricityTabItem"), QString(),
                                            QStringLiteral("ElectricityLayout"), hidden);
    OverallTabItem =
        TabControl->AddTab(QStringLiteral("OverallTabItem"), QString(), QStringLiteral("OverallLayout"), hidden);
    for (ui::TabItem* item : {ElectricityTabItem, OverallTabItem})
        item->setEnabled(false);
    ElectricityLayout = ElectricityTabItem->ItemLayout();
    OverallLayout = OverallTabItem->ItemLayout();

    // Above the tab control, whose top edge runs under the buttons' last pixels.
    ButtonsLayout = MakeControl<ui::Layout>(vgScene, QStringLiteral("ButtonsLayout"), QString(), {16, 52, 845, 28});
    ElectricityButton = views::MakeTabButton(ButtonsLayout, QStringLiteral("ElectricityButton"), 0);
    OverallButton = views::MakeTabButton(ButtonsLayout, QStringLiteral("OverallButton"), 92);
    ChartDayButton = views::MakeTabButton(ButtonsLayout, QStringLiteral("ChartDayButton"), 573);
    ChartMonthButton = views::MakeTabButton(ButtonsLayout, QStringLiteral("ChartMonthButton"), 666);
    ChartYearButton = views::MakeTabButton(ButtonsLayout, QStringLiteral("ChartYearButton"), 759);
    // Type buttons select a tab and period buttons select chartPeriod; both refresh the page at
    // once.
    for (ui::StayDownButton* button : {ElectricityButton, OverallButton})
        connect(button, &QPushButton::clicked, this, [this, button] { TypeButtonClick(button); });
    for (ui::StayDownButton* button : {ChartDayButton, ChartMonthButton, ChartYearButton})
        connect(button, &QPushButton::clicked, this, [this, button] { ChartPeriodButtonClick(button); });

    // Electricity: the six totals above the load chart.
    auto* table = MakeControl<ui::Layout>(ElectricityLayout, QStringLiteral("ElectricityTableLayout"), QString(),
                                          {0, 0, 845, 122});
    // Totals form three columns of two panels each, 65 px apart vertically, laid out by
    // kTotalColumns.
    for (int i = 0; i < 6; ++i) {
        const QString name = QString::fromUtf16(kTotals[i].name);
        TTotalPanel& total = Totals[size_t(i)];
        total.Panel = MakeControl<ui::Panel>(table, name + QStringLiteral("Panel"), QStringLiteral("PanelTableStyle"),
                                             {kTotalColumns[i / 2], (i % 2) * 65, 258, 57});
        total.Title = TableLabel(total.Panel, name + QStringLiteral("TitleLabel"), true, {8, 4, 242, 22});
        total.Consumption1 = TableLabel(total.Panel, name + QStringLiteral("Consumption1Label"), false, {8, 28, 136, 24});
        total.Consumption2 = TableLabel(total.Panel, name + QStringLiteral("Consumption2Label"), false,
                                        {146, 28, 104, 24}, Qt::AlignRight | Qt::AlignVCenter);
    }
    auto* chart = MakeControl<ui::Layout>(ElectricityLayout, QStringLiteral("ChartLayout"), QString(), {0, 130, 845, 392});
    auto* legend = MakeControl<ui::Layout>(chart, QStringLiteral("ChartLegendLayout"), QString(), {30, 0, 815, 16});
    ChartLegend1Panel = MakeControl<ui::Panel>(legend, QStringLiteral("ChartLegend1Panel"),
                                               QStringLiteral("ColorConsumptionChart1Style"), {10, 0, 14, 14});
    ChartLegend2Panel = MakeControl<ui::Panel>(legend, QStringLiteral("ChartLegend2Panel"),
                                               QStringLiteral("ColorConsumptionChart2Style"), {150, 0, 14, 14});
    ChartLegend1Label = MakeLabel(legend, QStringLiteral("ChartLegend1Label"), QString(), {25, 0, 120, 15});
    ChartLegend2Label = MakeLabel(legend, QStringLiteral("ChartLegend2Label"), QString(), {169, 0, 120, 15});
    for (QLabel* label : {ChartLegend1Label, ChartLegend2Label})
        ui::SetFont(label, QStringLiteral("Arial"), 12);
    // The "not available" label sits centred inside the chart panel and starts hidden;
    // RefreshElectricity shows it when a read fails.
    ChartPanel = MakeControl<ui::Panel>(chart, QStringLiteral("ChartPanel"), QStringLiteral("PanelSummaryChartStyle"),
                                        {30, 20, 815, 312});
    ChartNaLabel = MakeLabel(ChartPanel, QStringLiteral("ChartNaLabel"), QString(), {207, 141, 400, 30},
                             Qt::AlignCenter);
    ui::SetFont(ChartNaLabel, QStringLiteral("Arial"), 16, true);
    ChartNaLabel->hide();
    ChartXLabelsLayout = MakeControl<ui::Layout>(chart, QStringLiteral("ChartXLabelsLayout"), QString(),
                                                 {30, 332, 815, 40});
    // The axis maximum in two lines ("200" over "kWh") in its narrow column left of the chart.
    ChartYLabel = MakeLabel(chart, QStringLiteral("ChartYLabel"), QString(), {-5, 16, 35, 30},
                            Qt::AlignRight | Qt::AlignTop);
    ChartYLabel->setWordWrap(true);
    ui::SetFont(ChartYLabel, QStringLiteral("Arial"), 10);

    // Overall: this period and the one before, then the pie of this period's cost.
    auto* overallTable = MakeControl<ui::Layout>(OverallLayout, QStringLiteral("OverallTableLayout"), QString(),
                                                 {0, 0, 845, 138});
    // ThisPeriod is the left panel at x 0 and LastPeriod the right one at x 440; both have the
    // same grid of three quantity rows.
    for (int p = 0; p < 2; ++p) {
        TPeriodPanel& period = p == 0 ? ThisPeriod : LastPeriod;
        const QString prefix = p == 0 ? QStringLiteral("ThisPeriod") : QStringLiteral("LastPeriod");
        period.Panel = MakeControl<ui::Panel>(overallTable, prefix + QStringLiteral("Panel"),
                                              QStringLiteral("PanelTableStyle"), {440 * p, 0, 405, 138});
        period.Title = TableLabel(period.Panel, prefix + QStringLiteral("TitleLabel"), true, {10, 4, 385, 24});
        period.QuantityTitle =
            TableLabel(period.Panel, prefix + QStringLiteral("QuantityTitleLabel"), true, {10, 32, 90, 22});
        period.ValueTitle = TableLabel(period.Panel, prefix + QStringLiteral("ValueTitleLabel"), true,
                                       {100, 32, 190, 22});
        period.CostTitle = TableLabel(period.Panel, prefix + QStringLiteral("CostTitleLabel"), true,
                                      {290, 32, 105, 22}, Qt::AlignRight | Qt::AlignVCenter);
        for (int t = 0; t < 3; ++t) {
            const QString row = prefix + QString::fromUtf16(kQuantities[t]);
            // The electricity, gas and water rows start at y 58, 84 and 110.
            const int y = 58 + 26 * t;
            TPeriodRow& cells = period.Rows[size_t(t)];
            cells.Tag = TableLabel(period.Panel, row + QStringLiteral("TagLabel"), false, {10, y, 90, 24});
            cells.Value = TableLabel(period.Panel, row + QStringLiteral("ValueLabel"), false, {100, y, 190, 24});
            cells.Cost = TableLabel(period.Panel, row + QStringLiteral("CostLabel"), false, {290, y, 105, 24},
                                    Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    PieLayout = MakeControl<ui::Layout>(OverallLayout, QStringLiteral("PieLayout"), QString(), {0, 150, 845, 372});
    // All three slices share the same 220 px square, so PlaceLegend measures from Pies[0] for
    // every legend.
    for (int t = 0; t < 3; ++t) {
        const QString quantity = QString::fromUtf16(kQuantities[t]);
        Pies[size_t(t)] = MakeControl<ui::PieSlice>(PieLayout, quantity + QStringLiteral("Pie"), QString(),
                                                    {312, 70, 220, 220});
        TPieLegend& pieLegend = PieLegends[size_t(t)];
        pieLegend.Layout = MakeControl<ui::Layout>(PieLayout, quantity + QStringLiteral("LegendLayout"), QString(),
                                                   {0, 0, 190, 45});
        const QString prefix = quantity + QStringLiteral("Legend");
        pieLegend.Percentage = MakeLabel(pieLegend.Layout, prefix + QStringLiteral("PercentageLabel"), QString(),
                                         {5, 0, 50, 45});
        ui::SetFont(pieLegend.Percentage, QStringLiteral("Arial"), 18, true);
        // Each legend stacks its tag, value and cost in 15 px rows to the right of the percentage;
        // only the tag is bold.
        QLabel** stacked[] = {&pieLegend.Row.Tag, &pieLegend.Row.Value, &pieLegend.Row.Cost};
        const char16_t* const names[] = {u"TagLabel", u"ValueLabel", u"CostLabel"};
        for (int i = 0; i < 3; ++i) {
            *stacked[i] = MakeLabel(pieLegend.Layout, prefix + QString::fromUtf16(names[i]), QString(),
                                    {60, 15 * i, 130, 15});
            ui::SetFont(*stacked[i], QStringLiteral("Arial"), 11, i == 0);
        }
    }

    // The timer's callback refreshes the visible tab; MakeRefreshTimer and ArmRefreshTimer decide
    // its interval.
    UpdateTimer = views::MakeRefreshTimer(this, [this] { UpdateTimerTimer(); });

    // Bar hints are shown through the callout, which has its own timer forwarded to
    // ChartCalloutTimerTimer.
    Callout = std::make_unique<ui::TChartCallout>(vgScene, this, ui::TChartCallout::TFraction::AboveMin);
    connect(Callout->Timer, &QTimer::timeout, this, &TViewSummaryForm::ChartCalloutTimerTimer);
}

TViewSummaryForm::~TViewSummaryForm() = default;

// The bars depend on ChartPanel's final height, so they are built here rather than in the
// constructor.
void TViewSummaryForm::FormCreate() { BuildChart(); }

void TViewSummaryForm::BuildChart()
{
    const views::TBarEvents events{[this](QObject* bar) { ChartBarsMouseEnter(bar); },
                                   [this](QObject* bar) { ChartBarsMouseLeave(bar); }};
    // Each of the kBarGroups groups has a 29 px bar for this period, a 3 px gap and a 17 px bar
    // for the previous period, with groups every 58 px. The bars are 10 px shorter than the panel,
    // leaving 5 px above and below.
    chartBars = views::BuildBarRow(ChartPanel,
                                   {.count = kBarGroups, .width1 = 29, .gap1 = 3, .width2 = 17, .pitch = 58,
                                    .originX = 7, .top = 5, .height = ChartPanel->height() - 10},
                                   events);
    // Clearing first keeps a repeated call from keeping labels from an earlier build.
    chartXLabels.clear();
    // Each label is 89 px wide, wider than the 58 px pitch, so neighbouring labels alternate
    // between y 2 and y 18 to avoid colliding. Group 1 starts at x 7 + 58 − 20 = 45.
    for (int g = 0; g < kBarGroups; ++g)
        chartXLabels.push_back(views::MakeAxisLabel(ChartXLabelsLayout, {7 + 58 * g - 20, g % 2 ? 18 : 2, 89, 15},
                                                    ChartYLabel->font()));
    // The bars are created after the "not available" label, so it is raised to stay visible over
    // them.
    ChartNaLabel->raise();
}

void TViewSummaryForm::FormShow()
{
    global::TAppContext& app = MainForm().App();
    OverallButton->hide();
    {
        // The list lock is held for the whole scan, and each gateway's own lock is held while its
        // sensors are read.
        platform::ReadLockGuard list(app.Gateways.lock);
        // The outer loop ends as soon as one gas or water device has shown the Overall button.
        for (int i = 0; i < app.Gateways.Count() && OverallButton->isHidden(); ++i) {
            const TGateway* gateway = app.Gateways.Get(i);
            platform::ReadLockGuard guard(gateway->lock);
            for (int j = 0; j < gateway->SensorCount(); ++j) {
                // Gas or water: a device without consumption (an I/O module) offers nothing to compare.
                const TSensor* device = gateway->GetSensor(j);
                if (device && device->MeasureType() > 0) {
                    OverallButton->show();
                    break;
                }
            }
        }
    }
    // The Electricity button reacts to clicks only when Overall is offered, since otherwise there
    // is nothing to switch to.
    ui::SetHitTest(ElectricityButton, !OverallButton->isHidden());
    // Both clicks below refresh the page, the second after Day has been chosen. The period texts
    // are set only by that second call.
    UpdateTimer->start();
    TypeButtonClick(ElectricityButton);
    ChartPeriodButtonClick(ChartDayButton);
}

void TViewSummaryForm::FormHide()
{
    // Stopping the timer keeps a hidden page from reading consumption.
    UpdateTimer->stop();
    Callout->Reset();
}

// The period titles and legend texts are not set here; ChartPeriodButtonClick sets them from
// kPeriodNames.
void TViewSummaryForm::LoadTexts()
{
    TPage::LoadTexts();
    HeaderTitleLabel->setText(SummaryText(u"HeaderTitle", u"Grand total"));
    ElectricityButton->setText(SummaryText(u"Electricity", u"Electricity"));
    OverallButton->setText(SummaryText(u"Overall", u"Overall"));
    ChartDayButton->setText(SummaryText(u"ChartPeriodDay", u"Day"));
    ChartMonthButton->setText(SummaryText(u"ChartPeriodMonth", u"Month"));
    ChartYearButton->setText(SummaryText(u"ChartPeriodYear", u"Year"));
    ChartNaLabel->setText(CommonText(u"DataNotAvailable", u"Data not available"));
    for (size_t i = 0; i < Totals.size(); ++i)
        Totals[i].Title->setText(CommonText(kTotals[i].key, kTotals[i].text));
    ThisPeriod.QuantityTitle->setText(SummaryText(u"Quantity", u"Type"));
    ThisPeriod.ValueTitle->setText(SummaryText(u"Value", u"Value"));
    ThisPeriod.CostTitle->setText(SummaryText(u"Cost", u"Cost"));
    ThisPeriod.Rows[0].Tag->setText(SummaryText(u"QuantityElectricity", u"Electricity"));
    ThisPeriod.Rows[1].Tag->setText(SummaryText(u"QuantityGas", u"Gas"));
    ThisPeriod.Rows[2].Tag->setText(SummaryText(u"QuantityWater", u"Water"));
    // The previous-period headings and the pie tags copy the texts just set above, so they must
    // come after them.
    LastPeriod.QuantityTitle->setText(ThisPeriod.QuantityTitle->text());
    LastPeriod.ValueTitle->setText(ThisPeriod.ValueTitle->text());
    LastPeriod.CostTitle->setText(ThisPeriod.CostTitle->text());
    for (size_t t = 0; t < 3; ++t) {
        LastPeriod.Rows[t].Tag->setText(ThisPeriod.Rows[t].Tag->text());
        PieLegends[t].Row.Tag->setText(ThisPeriod.Rows[t].Tag->text());
    }
}

void TViewSummaryForm::TypeButtonClick(QObject* sender)
{
    // A sender that is neither button keeps the current tab, but the pressed states are still
    // realigned with it.
    if (sender == ElectricityButton)
        TabControl->SetItemIndex(0);
    else if (sender == OverallButton)
        TabControl->SetItemIndex(1);
    ElectricityButton->SetPressed(TabControl->ItemIndex() == 0);
    OverallButton->SetPressed(TabControl->ItemIndex() == 1);
    UpdateTimerTimer();
}

void TViewSummaryForm::ChartPeriodButtonClick(QObject* sender)
{
    const std::array<ui::StayDownButton*, 3> buttons{ChartDayButton, ChartMonthButton, ChartYearButton};
    for (int p = 0; p < 3; ++p) {
        // A sender that matches no period button leaves chartPeriod and the texts as they were,
        // and leaves all three buttons released.
        if (sender != buttons[size_t(p)])
            continue;
        chartPeriod = p;
        const TPeriodNames& names = kPeriodNames[p];
        const QString thisPeriod = CommonText(names.thisKey, names.thisText);
        const QString lastPeriod = CommonText(names.lastKey, names.lastText);
        ChartLegend1Label->setText(thisPeriod);
        ThisPeriod.Title->setText(thisPeriod);
        ChartLegend2Label->setText(lastPeriod);
        LastPeriod.Title->setText(lastPeriod);
    }
    for (ui::StayDownButton* button : buttons)
        button->SetPressed(button == sender);
    UpdateTimerTimer();
}

void TViewSummaryForm::UpdateTimerTimer()
{
    // The timer is rearmed before refreshing. Only the tab visible inside the tab control is
    // refreshed.
    views::ArmRefreshTimer(*UpdateTimer);
    if (ElectricityLayout->isVisibleTo(TabControl))
        RefreshElectricity();
    else if (OverallLayout->isVisibleTo(TabControl))
        RefreshOverall();
}

void TViewSummaryForm::RefreshElectricity()
{
    const global::TAppContext& app = MainForm().App();
    const global::TSettings& settings = app.Settings;
    // Pages change the load list on this thread only: the walk needs no lock.
    std::vector<const TLoad*> loads;
    // Only visible electric loads (measure type 0) take part, in list order, which is also their
    // bar order.
    for (int i = 0; i < app.Loads.Count(); ++i) {
        const TLoad* load = app.Loads.Get(i);
        if (load->visible && LoadMeasureType(load->id) == 0)
            loads.push_back(load);
    }
    // Day, month and year of every load: the six totals need all three whatever the chart shows.
    std::vector<std::array<TConsumption, 3>> series(loads.size(),
                                                    {TConsumption(0, 0), TConsumption(1, 0), TConsumption(2, 0)});
    // Reads run period by period across all loads. Each series is built with the period index and
    // measure type 0, so series[n][k] is load n's period k.
    views::TRefreshReads reads;
    for (size_t k = 0; k < 3; ++k)
        for (size_t n = 0; n < loads.size(); ++n)
            reads.Read(*loads[n], series[n][k]);
    // One failed read blanks the whole tab: no bar group is filled, the totals stay empty, and the
    // "not available" label shows.
    const bool failed = reads.Failed();
    ChartNaLabel->setVisible(failed);

    std::array<double, kBarGroups> sum0{}, sum1{};
    std::array<QString, kBarGroups> names;
    size_t filled = 0;
    if (!failed) {
        for (size_t n = 0; n < loads.size(); ++n) {
            // Loads 0 to kBarGroups − 2 get a group each, and every later load adds into the last
            // group, named "Others". With exactly kBarGroups loads, the last group holds one load
            // but is still named "Others".
            const size_t g = std::min<size_t>(n, kBarGroups - 1);
            names[g] = n < kBarGroups - 1 ? loads[n]->DisplayName()
                                          : UiText(QStringLiteral("Loads"), QStringLiteral("StandardLoadOthers"),
                                                   QStringLiteral("Others"));
            sum0[g] += series[n][size_t(chartPeriod)].GetSum(0);
            sum1[g] += series[n][size_t(chartPeriod)].GetSum(1);
            // filled ends one past the last group used, so groups past it are drawn empty.
            filled = g + 1;
        }
    }
    double largest = 0.0;
    for (size_t g = 0; g < filled; ++g)
        largest = std::max({largest, sum0[g], sum1[g]});
    // With no loads or only zero sums, the axis is scaled for 1, so it always has a positive
    // maximum.
    const double axis = AxisMaximum(std::max(largest, 1.0));
    ChartYLabel->setText(views::AmountText(settings, axis, 0, true));
    for (size_t g = 0; g < size_t(kBarGroups); ++g) {
        const bool used = g < filled;
        const double values[] = {sum0[g], sum1[g]};
        for (size_t b = 0; b < 2; ++b) {
            ui::ProgressBar* bar = chartBars[g][b];
            // Unused groups get NaN and an empty hint, which SetRaisedBar receives as "no value".
            views::SetRaisedBar(*bar, axis, used ? values[b] : NAN);
            bar->SetHint(used ? names[g] + QLatin1Char('\n') + views::AmountText(settings, values[b], 0, true)
                              : QString());
        }
        ui::ShowFittedText(chartXLabels[g], used ? names[g] : QString());
    }

    // Totals sum every visible electric load, including those folded into "Others", for all three
    // periods whatever chartPeriod is.
    for (size_t k = 0; k < 3; ++k) {
        for (int s = 0; s < 2; ++s) {
            double sum = 0.0;
            for (const auto& load : series)
                sum += load[k].GetSum(s);
            const TTotalPanel& total = Totals[2 * k + size_t(s)];
            total.Consumption1->setText(failed ? QString() : views::AmountText(settings, sum, 0, true));
            total.Consumption2->setText(failed ? QString() : views::CostText(settings, sum, 0));
        }
    }
}

void TViewSummaryForm::RefreshOverall()
{
    const global::TAppContext& app = MainForm().App();
    const global::TSettings& settings = app.Settings;
    std::array<std::array<double, 2>, 3> sums{};
    views::TRefreshReads reads;
    for (int t = 0; t < 3; ++t) {
        // After any failed read, the remaining loads of every type are skipped.
        for (int i = 0; i < app.Loads.Count() && !reads.Failed(); ++i) {
            const TLoad* load = app.Loads.Get(i);
            if (!load->visible || LoadMeasureType(load->id) != t)
                continue;
            // One series per load for the chosen period and the load's own measure type. Sum 0 is
            // this period and sum 1 the one before.
            TConsumption series(chartPeriod, t);
            if (reads.Read(*load, series)) {
                sums[size_t(t)][0] += series.GetSum(0);
                sums[size_t(t)][1] += series.GetSum(1);
            }
        }
    }
    const bool failed = reads.Failed();
    std::array<double, 3> costs{};
    for (int t = 0; t < 3; ++t) {
        for (int p = 0; p < 2; ++p) {
            const TPeriodRow& row = (p == 0 ? ThisPeriod : LastPeriod).Rows[size_t(t)];
            const double amount = sums[size_t(t)][size_t(p)];
            row.Value->setText(failed ? QString() : views::AmountText(settings, amount, t, false));
            row.Cost->setText(failed ? QString() : views::CostText(settings, amount, t));
        }
        // The pie shows this period's cost only. After a failure every cost is 0, so CostShares
        // returns zeros.
        costs[size_t(t)] = failed ? 0.0 : sums[size_t(t)][0] * views::UnitCost(settings, t);
    }

    // Shares of 50, 30 and 20 give gasStart 90 and waterStart 198, so the bounds are −90, 90, 198
    // and 270. With all shares zero, electricity and gas are empty and water spans the whole
    // circle.
    const std::array<double, 3> shares = CostShares(costs);
    // Clockwise from the top; water closes the circle whatever its share.
    const double gasStart = -90.0 + 3.6 * shares[0];
    const double waterStart = gasStart + 3.6 * shares[1];
    const double bounds[] = {-90.0, gasStart, waterStart, 270.0};
    std::array<double, 3> middles{};
    // Each legend is aimed at the middle angle of its slice; the example above gives 0, 144 and
    // 234 degrees.
    for (size_t t = 0; t < 3; ++t) {
        Pies[t]->SetAngles(bounds[t], bounds[t + 1]);
        middles[t] = (bounds[t] + bounds[t + 1]) / 2.0;
        TPieLegend& legend = PieLegends[t];
        legend.Percentage->setText(FormatFixed(shares[t], 1) + QLatin1Char('%'));
        // The legend repeats the ThisPeriod row texts, so those rows must be set first, as the
        // loop above does.
        legend.Row.Value->setText(ThisPeriod.Rows[t].Value->text());
        legend.Row.Cost->setText(ThisPeriod.Rows[t].Cost->text());
    }
    PlaceLegends(middles);
}

// Places one legend beside the pie in degrees measured clockwise from the right, since screen y
// grows downward (−90 is the top). The anchor lies on a circle of pie radius plus half the legend
// height plus 5 px. For 0° on the 220 px pie at (312, 70), the anchor is x 312 + 110 +
// trunc(137.5) = 559, y 180.
void TViewSummaryForm::PlaceLegend(TPieLegend& legend, double middleDegrees)
{
    const QRect pie = Pies[0]->geometry();
    const double a = middleDegrees * std::numbers::pi / 180.0;
    const double hh = legend.Layout->height() / 2.0;
    const int width = legend.Layout->width();
    const int height = legend.Layout->height();
    const double ax = std::trunc(std::cos(a) * (pie.width() / 2.0 + hh + 5)) + pie.left() + pie.width() / 2.0;
    const double ay = std::trunc(std::sin(a) * (pie.height() / 2.0 + hh + 5)) + pie.top() + pie.height() / 2.0;
    // On the right half the legend's left edge sits half its height before the anchor; on the left
    // half its right edge sits half its height past it, so the legend always grows away from the
    // pie.
    const bool right = std::cos(a) >= 0;
    legend.Layout->move(int(std::lround(right ? ax - hh : ax - (width - hh))), int(std::lround(ay - hh)));

    // The percentage label is as wide as its text plus 4 px and faces the pie. The three text rows
    // take the rest of the width beyond it, less 10 px of margins.
    const int percentWidth = legend.Percentage->fontMetrics().horizontalAdvance(legend.Percentage->text()) + 4;
    const int textWidth = std::max(0, width - percentWidth - 10);
    const Qt::Alignment side = (right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
    legend.Percentage->setGeometry(right ? 5 : width - 5 - percentWidth, 0, percentWidth, height);
    legend.Percentage->setAlignment(side);
    const int textLeft = right ? 5 + percentWidth + 5 : 0;
    QLabel* const stacked[] = {legend.Row.Tag, legend.Row.Value, legend.Row.Cost};
    for (int i = 0; i < 3; ++i) {
        stacked[i]->setGeometry(textLeft, 15 * i, textWidth, 15);
        stacked[i]->setAlignment(side);
    }
}

// Places all three legends, then parts the first overlapping pair found in order (0,1), (0,2),
// (1,2) by one degree each way. This repeats until none overlap or kMaxLegendMoves moves have been
// made, and the angles last used are returned.
std::array<double, 3> TViewSummaryForm::PlaceLegends(std::array<double, 3> middles)
{
    constexpr std::pair<size_t, size_t> pairs[] = {{0, 1}, {0, 2}, {1, 2}};
    for (int moves = 0;; ++moves) {
        for (size_t t = 0; t < 3; ++t)
            PlaceLegend(PieLegends[t], middles[t]);
        const auto overlapping = std::find_if(std::begin(pairs), std::end(pairs), [this](const auto& pair) {
            return PieLegends[pair.first].Layout->geometry().intersects(PieLegends[pair.second].Layout->geometry());
        });
        if (overlapping == std::end(pairs) || moves == kMaxLegendMoves)
            return middles;
        // Electricity and water meet across the top, where water's angle ends near 270: they part the other way.
        const auto [first, second] = *overlapping;
        // For electricity with gas, or gas with water, step −1 turns the earlier slice's legend
        // counterclockwise and the later one's clockwise.
        const double step = first == 0 && second == 2 ? 1.0 : -1.0;
        middles[first] += step;
        middles[second] -= step;
    }
}

// The hovered bar is passed on so the callout can show that bar's hint.
void TViewSummaryForm::ChartBarsMouseEnter(QObject* sender) { Callout->MouseEnter(sender); }

void TViewSummaryForm::ChartBarsMouseLeave(QObject*) { Callout->MouseLeave(); }

void TViewSummaryForm::ChartCalloutTimerTimer() { Callout->TimerTick(); }

} // namespace tolvane
