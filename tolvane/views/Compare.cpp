/*
 * Compares the consumption of two chosen items, each a device, measure group or load, either as
 * two totals or as pairs of bars per hour, day or month, for the current or the previous period.
 * FormShow fills both lists with the same entries and restores each selection, and
 * SelectionComboBoxChange records the kind, id and measure type of the chosen entry. The type,
 * period and navigation buttons set chartType, chartPeriod and showPrevious. RebuildChart replaces
 * the bars whenever the type or period changes, and UpdateTimerTimer, run by the refresh timer and
 * after each change, reads both series, fills the labels and draws the bars. sensorItemCount and
 * groupItemCount tie list positions to item kinds.
 */
#include "tolvane/views/Compare.h"

#include "platform/RwLock.h"
#include "shared/MiscRout.h"
#include "shared/UiText.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/shell/MainForm.h"

#include <QLabel>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

// Every text of this page is looked up in this section.
const QString kSection = QStringLiteral("Compare");

QString CompareText(const char16_t* key, const char16_t* englishDefault)
{
    return UiText(kSection, QString::fromUtf16(key), QString::fromUtf16(englishDefault));
}

// A triangle in a 20 by 20 box: forward has its tip at x 16 (pointing right), backward at x 4.
QPainterPath Arrow(bool forward)
{
    QPainterPath path;
    path.moveTo(forward ? 4 : 16, 2);
    path.lineTo(forward ? 16 : 4, 10);
    path.lineTo(forward ? 4 : 16, 18);
    path.closeSubpath();
    return path;
}

// The details chart's rows by period: group pitch, bar widths and the gap between them.
constexpr views::TBarRow kDetailRows[] = {
    {.count = 24, .width1 = 12, .gap1 = 2, .width2 = 12, .pitch = 34, .originX = 8, .top = 5},
    {.count = 31, .width1 = 8, .gap1 = 2, .width2 = 8, .pitch = 26, .originX = 8, .top = 5},
    {.count = 12, .width1 = 29, .gap1 = 2, .width2 = 29, .pitch = 68, .originX = 8, .top = 5},
};

} // namespace

TViewCompareForm::TViewCompareForm(TMainForm& mainForm)
    : TPage(mainForm, QStringLiteral("ViewCompareForm"), QStringLiteral("RootDefaultStyle"), THeader::Standard)
{
    ButtonsLayout = MakeControl<ui::Layout>(vgScene, QStringLiteral("ButtonsLayout"), QString(), {16, 52, 845, 28});
    TotalButton = views::MakeTabButton(ButtonsLayout, QStringLiteral("TotalButton"), 0);
    DetailsButton = views::MakeTabButton(ButtonsLayout, QStringLiteral("DetailsButton"), 93);
    DayButton = views::MakeTabButton(ButtonsLayout, QStringLiteral("DayButton"), 573);
    MonthButton = views::MakeTabButton(ButtonsLayout, QStringLiteral("MonthButton"), 666);
    YearButton = views::MakeTabButton(ButtonsLayout, QStringLiteral("YearButton"), 759);
    // Each button passes itself as sender, so one handler serves the two chart types and another
    // the three periods.
    for (ui::StayDownButton* button : {TotalButton, DetailsButton})
        connect(button, &QPushButton::clicked, this, [this, button] { TypeButtonClick(button); });
    for (ui::StayDownButton* button : {DayButton, MonthButton, YearButton})
        connect(button, &QPushButton::clicked, this, [this, button] { PeriodButtonClick(button); });

    SelectionLayout =
        MakeControl<ui::Layout>(vgScene, QStringLiteral("SelectionLayout"), QString(), {16, 82, 845, 144});
    for (int i = 0; i < 2; ++i) {
        const QString n = QString::number(i + 1);
        // The two selection columns start at x 110 and 457; the list sits 26 px right of its 20 px
        // legend square.
        const int x = i == 0 ? 110 : 457;
        SelectionComboBoxes[size_t(i)] = MakeControl<ui::StringComboBox>(
            SelectionLayout, QStringLiteral("Selection%1ComboBox").arg(n), QStringLiteral("ComboBoxStyle"),
            {x + 26, 28, 251, 30});
        connect(SelectionComboBoxes[size_t(i)], &ui::StringComboBox::Changed, this,
                [this, i] { SelectionComboBoxChange(i); });
        LegendPanels[size_t(i)] =
            MakeControl<ui::Panel>(SelectionLayout, QStringLiteral("Legend%1Panel").arg(n),
                                   QStringLiteral("ColorConsumptionChart%1Style").arg(n), {x, 34, 20, 20});
        SelectionPanels[size_t(i)] = MakeControl<ui::Panel>(SelectionLayout, QStringLiteral("Selection%1Panel").arg(n),
                                                            QStringLiteral("PanelTableStyle"), {x, 65, 278, 31});
        for (int c = 0; c < 2; ++c) {
            // Two 137 px cells at x 2 and 139: the amount left-aligned, the cost right-aligned, as
            // UpdateTimerTimer fills them.
            QLabel* label = MakeLabel(SelectionPanels[size_t(i)],
                                      QStringLiteral("Selection%1Consumption%2Label").arg(n).arg(c + 1),
                                      QStringLiteral("LabelTableCellStyle"), {2 + 137 * c, 2, 137, 27},
                                      (c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
            ui::SetFont(label, QStringLiteral("Arial"), 13);
            ConsumptionLabels[size_t(i)][size_t(c)] = label;
        }
    }
    PeriodLabel = MakeLabel(SelectionLayout, QStringLiteral("PeriodLabel"), QString(), {200, 120, 445, 20},
                            Qt::AlignCenter);
    ui::SetFont(PeriodLabel, QStringLiteral("Arial"), 14, true);

    ChartLayout = MakeControl<ui::Layout>(vgScene, QStringLiteral("ChartLayout"), QString(), {16, 226, 845, 372});
    ChartPanel = MakeControl<ui::Panel>(ChartLayout, QStringLiteral("ChartPanel"),
                                        QStringLiteral("PanelSummaryChartStyle"), {30, 0, 815, 332});
    ChartNaLabel = MakeLabel(ChartPanel, QStringLiteral("ChartNaLabel"), QString(), {207, 151, 400, 30},
                             Qt::AlignCenter);
    ui::SetFont(ChartNaLabel, QStringLiteral("Arial"), 16, true);
    ChartNaLabel->hide();
    ChartXLabelsLayout = MakeControl<ui::Layout>(ChartLayout, QStringLiteral("ChartXLabelsLayout"), QString(),
                                                 {30, 332, 815, 40});
    // These stand partly outside the chart layout: in the scene, so nothing of them is cut off.
    ChartYLabel = MakeLabel(vgScene, QStringLiteral("ChartYLabel"), QString(), {16 - 5, 226 - 4, 35, 30},
                            Qt::AlignRight | Qt::AlignTop);
    ChartYLabel->setWordWrap(true);
    ui::SetFont(ChartYLabel, QStringLiteral("Arial"), 10);
    BackwardButton = MakeControl<ui::PathButton>(vgScene, QStringLiteral("BackwardButton"),
                                                 QStringLiteral("ButtonHeaderStyle"), {16 - 10, 226 + 156, 20, 20});
    ForwardButton = MakeControl<ui::PathButton>(vgScene, QStringLiteral("ForwardButton"),
                                                QStringLiteral("ButtonHeaderStyle"), {16 + 848, 226 + 156, 20, 20});
    BackwardButton->SetGlyph(Arrow(false));
    ForwardButton->SetGlyph(Arrow(true));
    for (ui::PathButton* button : {BackwardButton, ForwardButton}) {
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, button] { NavigationButtonClick(button); });
    }

    UpdateTimer = views::MakeRefreshTimer(this, [this] { UpdateTimerTimer(); });

    Callout = std::make_unique<ui::TChartCallout>(vgScene, this, ui::TChartCallout::TFraction::AboveMin);
    connect(Callout->Timer, &QTimer::timeout, this, &TViewCompareForm::ChartCalloutTimerTimer);
}

TViewCompareForm::~TViewCompareForm() = default;

void TViewCompareForm::EnableNavigation()
{
    // Exactly one button is enabled at a time, the one leading away from the shown period: while
    // the previous period is shown only Forward works.
    BackwardButton->setEnabled(!showPrevious);
    ForwardButton->setEnabled(!BackwardButton->isEnabled());
}

void TViewCompareForm::FormCreate()
{
    // Brings the buttons in line with the initial chartType and chartPeriod.
    TotalButton->SetPressed(chartType == 0);
    DetailsButton->SetPressed(chartType == 1);
    DayButton->SetPressed(chartPeriod == 0);
    MonthButton->SetPressed(chartPeriod == 1);
    YearButton->SetPressed(chartPeriod == 2);
    EnableNavigation();
}

void TViewCompareForm::FormShow()
{
    global::TAppContext& app = MainForm().App();
    ui::StringComboBox* first = SelectionComboBoxes[0];
    first->Clear();
    // Entries: sampled devices of sampled gateways that measure something, groups, loads; objects by kind range.
    std::vector<const TSensor*> devices;
    {
        // The list and each gateway stay read-locked while the sensors are read, sorted and added,
        // since the list holds pointers to them.
        platform::ReadLockGuard list(app.Gateways.lock);
        for (int i = 0; i < app.Gateways.Count(); ++i) {
            const TGateway* gateway = app.Gateways.Get(i);
            platform::ReadLockGuard guard(gateway->lock);
            if (!gateway->sampled)
                continue;
            for (int j = 0; j < gateway->SensorCount(); ++j) {
                const TSensor* device = gateway->GetSensor(j);
                // Null, unsampled and non-measuring devices (negative measure type) are left out.
                if (device && device->sampled && device->MeasureType() >= 0)
                    devices.push_back(device);
            }
        }
        // Case-insensitive and stable, so devices with equal names keep their gateway order.
        std::stable_sort(devices.begin(), devices.end(), [](const TSensor* a, const TSensor* b) {
            return a->name.compare(b->name, Qt::CaseInsensitive) < 0;
        });
        for (const TSensor* device : devices)
            first->AddItem(device->name, device);
    }
    // Devices occupy indexes 0 to sensorItemCount - 1.
    sensorItemCount = int(devices.size());
    const std::vector<const TMeasureGroup*> groups = views::EnabledGroupsByName(app.MeasureGroups);
    if (!groups.empty())
        first->AddHeading(CompareText(u"Groups", u"Groups"));
    for (const TMeasureGroup* group : groups)
        first->AddItem(group->name, group);
    // The count includes the heading: 3 groups take 4 entries starting at sensorItemCount; loads
    // follow after them.
    groupItemCount = groups.empty() ? 0 : int(groups.size()) + 1;
    {
        platform::ReadLockGuard guard(app.Loads.lock);
        bool header = false;
        for (int i = 0; i < app.Loads.Count(); ++i) {
            const TLoad* load = app.Loads.Get(i);
            // The Loads heading appears only before the first visible load, so there is none when
            // no load is visible.
            if (!load->visible)
                continue;
            if (!header)
                first->AddHeading(CompareText(u"Loads", u"Loads"));
            header = true;
            first->AddItem(load->DisplayName(), load);
        }
    }
    ui::StringComboBox* second = SelectionComboBoxes[1];
    second->Clear();
    // The second list copies every entry, headings included, so an index means the same item in
    // both lists and the kind ranges hold for both.
    for (int i = 0; i < first->count(); ++i)
        second->AddItem(first->itemText(i), first->ItemObject(i));

    // The count includes headings.
    const bool usable = first->count() >= 2;
    for (QWidget* control : std::initializer_list<QWidget*>{first, second, TotalButton, DetailsButton, DayButton,
                                                            MonthButton, YearButton})
        control->setEnabled(usable);
    // Without enough entries, navigation is disabled, refreshes stop and the labels are cleared;
    // the chart is not rebuilt.
    if (!usable) {
        BackwardButton->setEnabled(false);
        ForwardButton->setEnabled(false);
        UpdateTimer->stop();
        for (const auto& labels : ConsumptionLabels)
            for (QLabel* label : labels)
                label->clear();
        return;
    }
    EnableNavigation();
    UpdateTimer->start();
    RebuildChart();

    // Each list takes its remembered item where it is still listed, else the next entry with an item.
    int scan = 0;
    for (int i = 0; i < 2; ++i) {
        TSelection& selection = Selection[size_t(i)];
        ui::StringComboBox* box = SelectionComboBoxes[size_t(i)];
        int chosen = -1;
        for (int e = 0; e < box->count() && selection.kind != TItemKind::None; ++e) {
            // The kind is derived from the index range, as in SelectionComboBoxChange.
            const TItemKind kind = e < sensorItemCount                    ? TItemKind::Device
                                   : e < sensorItemCount + groupItemCount ? TItemKind::Group
                                                                          : TItemKind::Load;
            const void* object = box->ItemObject(e);
            // Headings have no object and are skipped.
            if (!object || kind != selection.kind)
                continue;
            const int32_t id = kind == TItemKind::Device  ? static_cast<const TSensor*>(object)->id
                               : kind == TItemKind::Group ? static_cast<const TMeasureGroup*>(object)->id
                                                          : static_cast<const TLoad*>(object)->id;
            if (id == selection.id) {
                chosen = e;
                break;
            }
        }
        if (chosen < 0) {
            for (int e = scan; e < box->count() && chosen < 0; ++e)
                if (box->ItemObject(e))
                    chosen = e;
            // scan moves on only when a fallback entry was taken.
            if (chosen >= 0)
                scan = chosen + 1;
        }
        // The index is reset so the comparison in SelectionComboBoxChange sees a new entry and
        // records it afresh.
        selection.index = -1;
        // With no entry at all, the selection is reset to a default-constructed one.
        if (chosen < 0)
            selection = TSelection();
        box->SetItemIndex(chosen);
    }
}

void TViewCompareForm::FormHide()
{
    // Refreshing stops while the page is hidden and any open callout is dropped.
    UpdateTimer->stop();
    Callout->Reset();
}

void TViewCompareForm::SelectionComboBoxChange(int which)
{
    TSelection& selection = Selection[size_t(which)];
    ui::StringComboBox* box = SelectionComboBoxes[size_t(which)];
    const int index = box->ItemIndex();
    // No entry chosen: the stored selection stays.
    if (index < 0)
        return;
    const void* object = box->ItemObject(index);
    if (!object) {
        // A heading: the list goes back to its item.
        box->SetItemIndex(selection.index);
        return;
    }
    // Choosing the entry already recorded changes nothing.
    if (index == selection.index)
        return;
    selection.index = index;
    if (index < sensorItemCount) {
        const auto* device = static_cast<const TSensor*>(object);
        selection = {TItemKind::Device, device->id, index, device->MeasureType()};
    } else if (index < sensorItemCount + groupItemCount) {
        // Groups always use measure type -2, which makes any comparison with them a cost
        // comparison.
        selection = {TItemKind::Group, static_cast<const TMeasureGroup*>(object)->id, index, -2};
    } else {
        const auto* load = static_cast<const TLoad*>(object);
        selection = {TItemKind::Load, load->id, index, LoadMeasureType(load->id)};
    }
    // The chart is redrawn only once both lists have an entry.
    if (SelectionComboBoxes[0]->ItemIndex() >= 0 && SelectionComboBoxes[1]->ItemIndex() >= 0)
        UpdateTimerTimer();
}

void TViewCompareForm::TypeButtonClick(QObject* sender)
{
    const int type = sender == DetailsButton ? 1 : 0;
    TotalButton->SetPressed(sender == TotalButton);
    DetailsButton->SetPressed(sender == DetailsButton);
    // Pressing the current button re-asserts the pressed states but neither rebuilds nor redraws.
    if (type == chartType)
        return;
    chartType = type;
    RebuildChart();
    UpdateTimerTimer();
}

void TViewCompareForm::PeriodButtonClick(QObject* sender)
{
    // Day is the fallback for any other sender, giving 0; Month is 1 and Year is 2.
    const int period = sender == YearButton ? 2 : sender == MonthButton ? 1 : 0;
    DayButton->SetPressed(sender == DayButton);
    MonthButton->SetPressed(sender == MonthButton);
    YearButton->SetPressed(sender == YearButton);
    if (period == chartPeriod)
        return;
    chartPeriod = period;
    RebuildChart();
    UpdateTimerTimer();
}

void TViewCompareForm::NavigationButtonClick(QObject* sender)
{
    // Only Backward selects the previous period; Forward returns to the current one.
    showPrevious = sender == BackwardButton;
    EnableNavigation();
    UpdateTimerTimer();
}

void TViewCompareForm::RebuildChart()
{
    // The callout may name a bar about to be freed.
    Callout->Reset();
    // Bars and axis labels are deleted and rebuilt for the new type and period.
    for (const views::TBarGroup& group : chartBars)
        for (ui::ProgressBar* bar : group)
            delete bar;
    chartBars.clear();
    qDeleteAll(chartXLabels);
    chartXLabels.clear();
    if (chartType == 0)
        BuildTotalChart();
    else
        BuildDetailsChart();
    // Raising keeps the "not available" label above the newly made bars.
    ChartNaLabel->raise();
}

void TViewCompareForm::BuildTotalChart()
{
    const views::TBarEvents events{[this](QObject* bar) { ChartBarsMouseEnter(bar); },
                                   [this](QObject* bar) { ChartBarsMouseLeave(bar); }};
    views::TBarGroup group{};
    for (int i = 0; i < 2; ++i) {
        const QRect panel = SelectionPanels[size_t(i)]->geometry();
        // Each bar is 150 px wide and centred on its selection panel's middle: a panel at x 110,
        // 278 wide, gives a left edge of 110 + 139 - 75 = 174.
        group[size_t(i)] = views::MakeChartBar(ChartPanel, i + 1,
                                               {panel.left() + panel.width() / 2 - 75, 5, 150, ChartPanel->height() - 10},
                                               events);
        group[size_t(i)]->show();
    }
    chartBars.push_back(group);
}

void TViewCompareForm::BuildDetailsChart()
{
    const views::TBarEvents events{[this](QObject* bar) { ChartBarsMouseEnter(bar); },
                                   [this](QObject* bar) { ChartBarsMouseLeave(bar); }};
    // Rows are indexed by chartPeriod: for a day, 24 pairs of 12 px bars 2 px apart, one pair
    // every 34 px.
    views::TBarRow row = kDetailRows[chartPeriod];
    row.height = ChartPanel->height() - 10;
    chartBars = views::BuildBarRow(ChartPanel, row, events);
    for (int i = 0; i < row.count; ++i) {
        // Day labels run "00" to "23", month labels "1" to "31", year labels are short month
        // names; each spans its pair, e.g. 26 px wide at x 8 + 34 i for a day.
        const QString text = chartPeriod == 0   ? QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'))
                             : chartPeriod == 1 ? QString::number(i + 1)
                                                : views::MonthShortName(i + 1);
        chartXLabels.push_back(views::MakeAxisLabel(ChartXLabelsLayout,
                                                    {8 + row.pitch * i, 2, row.width1 + row.gap1 + row.width2, 15},
                                                    ChartYLabel->font(), text));
    }
    for (const views::TBarGroup& group : chartBars)
        for (ui::ProgressBar* bar : group)
            bar->show();
    for (QLabel* label : chartXLabels)
        label->show();
}

void TViewCompareForm::ReadSelection(const TSelection& selection, TConsumption& series,
                                     views::TRefreshReads& reads) const
{
    global::TAppContext& app = MainForm().App();
    switch (selection.kind) {
    case TItemKind::Device: {
        // Found again by id: one erased meanwhile reads as nothing chosen.
        platform::ReadLockGuard list(app.Gateways.lock);
        for (int i = 0; i < app.Gateways.Count(); ++i) {
            const TGateway* gateway = app.Gateways.Get(i);
            platform::ReadLockGuard guard(gateway->lock);
            if (const TSensor* device = gateway->FindSensorById(selection.id)) {
                reads.Read(*device, series);
                return;
            }
        }
        return;
    }
    case TItemKind::Group: {
        const TMeasureGroup* group = app.MeasureGroups.FindById(selection.id);
        if (!group)
            return;
        // A group is the sum of its loads' costs.
        for (int i = 0; i < app.Loads.Count(); ++i) {
            const TLoad* load = app.Loads.Get(i);
            if (!load->visible)
                continue;
            TConsumption part(chartPeriod, -1);
            // Stops at the first load whose read reports false, keeping the parts summed so far.
            if (!reads.Read(*group, load->id, part))
                return;
            part.ConvertToCost();
            series.Add(part);
        }
        return;
    }
    case TItemKind::Load:
        if (const TLoad* load = app.Loads.FindById(selection.id))
            reads.Read(*load, series);
        return;
    case TItemKind::None:
        return;
    }
}

void TViewCompareForm::UpdateTimerTimer()
{
    // The timer is re-armed before the reads.
    views::ArmRefreshTimer(*UpdateTimer);
    const global::TSettings& settings = MainForm().App().Settings;
    std::array<TConsumption, 2> series{TConsumption(chartPeriod, -1), TConsumption(chartPeriod, -1)};
    // One TRefreshReads serves both selections, so Failed covers both.
    views::TRefreshReads reads;
    for (size_t i = 0; i < 2; ++i)
        ReadSelection(Selection[i], series[i], reads);
    const bool failed = reads.Failed();
    const int s = showPrevious ? 1 : 0;
    // Amounts are compared only when both items share one non-negative measure type; a device
    // against a group (-2) compares costs.
    const bool amounts = Selection[0].measureType == Selection[1].measureType && Selection[0].measureType >= 0;
    std::array<double, 2> values{};
    for (size_t i = 0; i < 2; ++i) {
        if (amounts) {
            values[i] = series[i].GetSum(s);
            // After a failed read both cells are blank.
            ConsumptionLabels[i][0]->setText(failed ? QString()
                                                    : views::AmountText(settings, values[i], series[i].measureType, false));
            ConsumptionLabels[i][1]->setText(failed ? QString()
                                                    : views::CostText(settings, values[i], series[i].measureType));
        } else {
            series[i].ConvertToCost();
            values[i] = series[i].GetSum(s);
            ConsumptionLabels[i][0]->clear();
            ConsumptionLabels[i][1]->setText(failed ? QString() : views::MoneyText(settings, values[i]));
        }
    }
    ChartNaLabel->setVisible(failed);
    // On failure both series are emptied and the totals become NaN, which DrawTotalChart draws as
    // 0.
    if (failed) {
        for (size_t i = 0; i < 2; ++i) {
            series[i].Assign(TConsumption(chartPeriod, -1));
            values[i] = NAN;
        }
    }
    if (chartType == 0)
        DrawTotalChart(series, values);
    else
        DrawDetailsChart(series);
    // The period text comes from the first series, using the current time of a fresh
    // TRefreshReads.
    PeriodLabel->setText(series[0].PeriodText(views::TRefreshReads().Now(), showPrevious,
                                              MainForm().UiTexts().LanguageId()));
}

QString TViewCompareForm::AxisText(double axis, int32_t measureType) const
{
    const global::TSettings& settings = MainForm().App().Settings;
    // A negative measure type means the axis is in money.
    return measureType < 0 ? views::MoneyText(settings, axis, 0) : views::AmountText(settings, axis, measureType, true);
}

void TViewCompareForm::DrawBar(ui::ProgressBar* bar, double axis, double value, int32_t measureType)
{
    const global::TSettings& settings = MainForm().App().Settings;
    // Without a value the bar has no hint, and the callout learns whether it still has one.
    const bool hasValue = views::SetRaisedBar(*bar, axis, value);
    bar->SetHint(!hasValue             ? QString()
                 : measureType < 0     ? views::MoneyText(settings, value)
                                       : views::AmountText(settings, value, measureType, true));
    Callout->BarUpdated(bar, hasValue);
}

void TViewCompareForm::DrawTotalChart(const std::array<TConsumption, 2>& series, const std::array<double, 2>& values)
{
    // NaN counts as 0, and a zero top becomes 1 so the axis always has a positive maximum.
    const auto number = [](double v) { return std::isnan(v) ? 0.0 : v; };
    double top = std::max(number(values[0]), number(values[1]));
    if (top == 0.0)
        top = 1.0;
    const double axis = AxisMaximum(top);
    ChartYLabel->setText(AxisText(axis, series[0].measureType));
    for (size_t i = 0; i < 2 && !chartBars.empty(); ++i)
        DrawBar(chartBars[0][i], axis, values[i], series[i].measureType);
}

void TViewCompareForm::DrawDetailsChart(const std::array<TConsumption, 2>& series)
{
    const int s = showPrevious ? 1 : 0;
    // The axis covers the larger maximum of the two series for the shown period.
    double top = std::max(series[0].GetMax(s), series[1].GetMax(s));
    if (top == 0.0)
        top = 1.0;
    const double axis = AxisMaximum(top);
    ChartYLabel->setText(AxisText(axis, series[0].measureType));
    // Each slot holds one bar pair: index 0 is the first selection, 1 the second.
    for (size_t slot = 0; slot < chartBars.size(); ++slot)
        for (size_t j = 0; j < 2; ++j)
            DrawBar(chartBars[slot][j], axis, series[j].GetValue(s, int(slot)), series[j].measureType);
}

void TViewCompareForm::LoadTexts()
{
    // The shared page texts are loaded first, then this page's own.
    TPage::LoadTexts();
    HeaderTitleLabel->setText(CompareText(u"HeaderTitle", u"Compare"));
    TotalButton->setText(CompareText(u"ChartTypeTotal", u"Total"));
    DetailsButton->setText(CompareText(u"ChartTypeDetails", u"Details"));
    DayButton->setText(CompareText(u"ChartPeriodDay", u"Day"));
    MonthButton->setText(CompareText(u"ChartPeriodMonth", u"Month"));
    YearButton->setText(CompareText(u"ChartPeriodYear", u"Year"));
    ChartNaLabel->setText(UiText(QStringLiteral("Common"), QStringLiteral("DataNotAvailable"),
                                 QStringLiteral("Data not available")));
}

void TViewCompareForm::ChartBarsMouseEnter(QObject* sender) { Callout->MouseEnter(sender); }

void TViewCompareForm::ChartBarsMouseLeave(QObject*) { Callout->MouseLeave(); }

void TViewCompareForm::ChartCalloutTimerTimer() { Callout->TimerTick(); }

} // namespace tolvane
