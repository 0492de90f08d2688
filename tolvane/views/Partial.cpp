/*
 * Shows a list of loads with a group filter and, for the chosen load or the sum of all electric
 * loads, three bar charts with rows of 24, 31 and 12 bar pairs, each pair comparing two series
 * named by the chart's legends. The constructor lays out the widgets for each chart from kCharts.
 * FormCreate builds the bar rows and axis labels, and FormShow fills the filter and the list. A
 * selection starts a refresh timer whose tick reads consumption, scales each axis and sets bar
 * values, totals, costs and hints. Bars report hovering to one shared callout, which runs its own
 * timer, and FormHide stops the refresh timer and empties the list.
 */
#include "tolvane/views/Partial.h"

#include "platform/RwLock.h"
#include "shared/MiscRout.h"
#include "shared/UiText.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "shared/ui/FmtHint.h"
#include "shared/ui/ListBox.h"
#include "tolvane/field/Globals.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/shell/Messages.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

// Section of every text looked up through PartialText and TitleText; the legends and the
// not-available text come from "Common" instead.
const QString kSection = QStringLiteral("Partial");

// Looks the key up in this page's section and falls back to the English default.
QString PartialText(const char16_t* key, const char16_t* englishDefault)
{
    return UiText(kSection, QString::fromUtf16(key), QString::fromUtf16(englishDefault));
}

// The charts' places in EnergyLayout and their bar rows.
struct TChartDef {
    // First letter of every object name made for the chart, so the three charts' widgets get
    // distinct names such as "DChartPanel".
    QChar prefix;
    int top;     // of the legend layout; the others follow at +19, +38 and +137
    // Top of the axis maximum label in EnergyLayout, 33 pixels below the legend top in each chart.
    int yLabelTop;
    // Bar geometry handed to BuildBarRow; count also sets how many x-axis labels BuildCharts
    // makes.
    views::TBarRow row;
    const char16_t* legend1Key;
    const char16_t* legend1Text;
    const char16_t* legend2Key;
    const char16_t* legend2Text;
};
// Indexed by chart number: 0 day, 1 month, 2 year, the same order as Charts, the rows array in the
// constructor and series in UpdateTimerTimer; the tops step by 171 pixels (7, 178, 349).
const TChartDef kCharts[] = {
    {u'D', 7, 40, {.count = 24, .width1 = 9, .gap1 = 1, .width2 = 4, .pitch = 18, .originX = 1, .top = 0, .height = 100},
     u"Today", u"Today", u"Yesterday", u"Yesterday"},
    {u'M', 178, 211, {.count = 31, .width1 = 6, .gap1 = 1, .width2 = 3, .pitch = 14, .originX = 1, .top = 0, .height = 100},
     u"ThisMonth", u"This month", u"LastMonth", u"Last month"},
    {u'Y', 349, 382, {.count = 12, .width1 = 18, .gap1 = 2, .width2 = 8, .pitch = 36, .originX = 1, .top = 0, .height = 100},
     u"ThisYear", u"This year", u"LastYear", u"Last year"},
};

// Called with two empty strings it yields the separator alone, which ShowTitle measures as the
// fixed part of the title.
QString TitleText(const QString& load, const QString& group)
{
    return UiFormat(kSection, QStringLiteral("SelectedGroupLoad"), QStringLiteral("%s - %s"), load, group);
}

// "<load> - <group>" in the title: when too wide, each name keeps what it needs up to half the room the words around
// them leave, the shorter one handing the rest to the other, so that a long load never pushes the group out of
// sight; a cut name ends in "\u2026" and the title is whole in its hint.
void ShowTitle(QLabel* label, const QString& load, const QString& group)
{
    const QString whole = TitleText(load, group);
    const QFontMetrics metrics(label->font());
    const int width = label->contentsRect().width();
    if (metrics.horizontalAdvance(whole) <= width) {
        ui::ShowFittedText(label, whole, width);
        return;
    }
    // Room can come out negative when the label is narrower than the separator; the std::max calls
    // below keep the elide widths at zero or more.
    const int room = width - metrics.horizontalAdvance(TitleText(QString(), QString()));
    const int half = room / 2;
    const int loadWidth = metrics.horizontalAdvance(load);
    const int groupWidth = metrics.horizontalAdvance(group);
    // With room 200 and half 100: load 150 and group 40 gives the load 160; load 60 keeps 60 and
    // leaves the group 140; both 150 gives each 100.
    const int loadRoom = loadWidth <= half ? loadWidth : groupWidth <= half ? room - groupWidth : half;
    const QString shown = TitleText(metrics.elidedText(load, Qt::ElideRight, std::max(loadRoom, 0)),
                                    metrics.elidedText(group, Qt::ElideRight, std::max(room - loadRoom, 0)));
    // Eliding the whole again keeps the title within the label should the elided parts plus the
    // separator still exceed the width.
    label->setText(metrics.elidedText(shown, Qt::ElideRight, width));
    TFormattedHintWindow::SetPlainHint(label, whole);
}

} // namespace

// Widgets go into vgScene at fixed places; EnergyLayout stays hidden until both a list item and a
// filter entry are chosen.
TViewPartialForm::TViewPartialForm(TMainForm& mainForm)
    : TPage(mainForm, QStringLiteral("ViewPartialForm"), QStringLiteral("RootViewStyle"), THeader::Standard)
{
    LeftTitleLabel = MakeLabel(vgScene, QStringLiteral("LeftTitleLabel"), QStringLiteral("LabelTitleStyle"),
                               {11, 126, 147, 44});
    ui::SetFont(LeftTitleLabel, QStringLiteral("Arial"), 24);
    FilterComboBox = MakeControl<ui::StringComboBox>(vgScene, QStringLiteral("FilterComboBox"),
                                                     QStringLiteral("ComboBoxStyle"), {158, 133, 178, 30});
    connect(FilterComboBox, &ui::StringComboBox::Changed, this, &TViewPartialForm::FilterComboBoxChange);
    ListBox = MakeControl<ui::ListBox>(vgScene, QStringLiteral("ListBox"), QStringLiteral("ListBoxLeftStyle"),
                                       {15, 200, 321, 394});
    ListBox->SetItemHeight(40);
    connect(ListBox, &ui::ListBox::Changed, this, &TViewPartialForm::ListBoxChange);
    RightTitleLabel = MakeLabel(vgScene, QStringLiteral("RightTitleLabel"), QStringLiteral("LabelRightTitle"),
                                {398, 44, 482, 44});
    ui::SetFont(RightTitleLabel, QStringLiteral("Arial"), 20);

    EnergyLayout = MakeControl<ui::Layout>(vgScene, QStringLiteral("EnergyLayout"), QString(), {398, 92, 462, 510});
    EnergyLayout->hide();
    // The charts point at these member vectors, so BuildCharts can refill them in place.
    std::vector<views::TBarGroup>* const rows[] = {&dayBars, &monthBars, &yearBars};
    for (size_t k = 0; k < 3; ++k) {
        const TChartDef& def = kCharts[k];
        TEnergyChart& chart = Charts[k];
        const QString p(def.prefix);
        chart.bars = rows[k];
        chart.LegendLayout = MakeControl<ui::Layout>(EnergyLayout, p + QStringLiteral("ChartLegendLayout"), QString(),
                                                     {30, def.top, 432, 16});
        chart.Legend1Panel = MakeControl<ui::Panel>(chart.LegendLayout, p + QStringLiteral("ChartLegend1Panel"),
                                                    QStringLiteral("ColorConsumptionChart1Style"), {6, 0, 14, 14});
        chart.Legend2Panel = MakeControl<ui::Panel>(chart.LegendLayout, p + QStringLiteral("ChartLegend2Panel"),
                                                    QStringLiteral("ColorConsumptionChart2Style"), {222, 0, 14, 14});
        chart.Legend1Label =
            MakeLabel(chart.LegendLayout, p + QStringLiteral("ChartLegend1Label"), QString(), {24, 0, 188, 14});
        chart.Legend2Label =
            MakeLabel(chart.LegendLayout, p + QStringLiteral("ChartLegend2Label"), QString(), {240, 0, 188, 14});
        chart.ConsumptionLayout = MakeControl<ui::Layout>(
            EnergyLayout, p + QStringLiteral("ChartConsumptionLayout"), QString(), {30, def.top + 19, 432, 16});
        // Four total cells: amount and cost of the first series, then amount and cost of the
        // second, matching indices 2*s and 2*s+1 in UpdateTimerTimer.
        const QRect totals[] = {{6, 0, 132, 14}, {140, 0, 76, 14}, {222, 0, 132, 14}, {356, 0, 76, 14}};
        for (int i = 0; i < 4; ++i)
            chart.Consumption[size_t(i)] = MakeLabel(chart.ConsumptionLayout,
                                                     p + QStringLiteral("ChartConsumption%1Label").arg(i + 1),
                                                     QStringLiteral("LabelTableCellStyle"), totals[i]);
        for (QLabel* label : {chart.Legend1Label, chart.Legend2Label})
            ui::SetFont(label, QStringLiteral("Arial"), 11);
        for (QLabel* label : chart.Consumption)
            ui::SetFont(label, QStringLiteral("Arial"), 11, true);
        chart.Panel = MakeControl<ui::Panel>(EnergyLayout, p + QStringLiteral("ChartPanel"),
                                             QStringLiteral("PanelChartStyle"), {30, def.top + 38, 432, 100});
        // Lives inside the chart panel and is shown only when a read fails; BuildCharts raises it
        // above the bars.
        chart.NaLabel = MakeLabel(chart.Panel, p + QStringLiteral("ChartNaLabel"), QString(), {66, 40, 300, 20},
                                  Qt::AlignCenter);
        ui::SetFont(chart.NaLabel, QStringLiteral("Arial"), 13, true);
        chart.NaLabel->hide();
        chart.XLabelsLayout = MakeControl<ui::Layout>(EnergyLayout, p + QStringLiteral("ChartXLabelsLayout"),
                                                      QString(), {30, def.top + 137, 432, 20});
        // An x of -5 puts the axis label in the 30-pixel strip to the left of the charts.
        chart.YLabel = MakeLabel(EnergyLayout, p + QStringLiteral("ChartYLabel"), QString(), {-5, def.yLabelTop, 35, 30},
                                 Qt::AlignRight | Qt::AlignTop);
        chart.YLabel->setWordWrap(true);
        ui::SetFont(chart.YLabel, QStringLiteral("Arial"), 9);
    }

    // Each tick rearms the timer through ArmRefreshTimer before reading.
    UpdateTimer = views::MakeRefreshTimer(this, [this] { UpdateTimerTimer(); });

    Callout = std::make_unique<ui::TChartCallout>(vgScene, this, ui::TChartCallout::TFraction::AboveZero);
    // The callout's own timer is separate from the refresh timer and only drives TimerTick.
    connect(Callout->Timer, &QTimer::timeout, this, &TViewPartialForm::ChartCalloutTimerTimer);
}

TViewPartialForm::~TViewPartialForm() = default;

void TViewPartialForm::FormCreate() { BuildCharts(); }

// Every bar's hover events go to the callout; monthLabels is cleared first so that it holds only
// the year labels of this call.
void TViewPartialForm::BuildCharts()
{
    const views::TBarEvents events{[this](QObject* bar) { ChartBarsMouseEnter(bar); },
                                   [this](QObject* bar) { ChartBarsMouseLeave(bar); }};
    monthLabels.clear();
    for (size_t k = 0; k < 3; ++k) {
        const views::TBarRow& row = kCharts[k].row;
        TEnergyChart& chart = Charts[k];
        *chart.bars = views::BuildBarRow(chart.Panel, row, events);
        for (int i = 0; i < row.count; ++i) {
            // Day labels run 00 to 23 zero-padded, month labels 1 to 31, year labels are short
            // month names 1 to 12.
            const QString text = k == 0   ? QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'))
                                 : k == 1 ? QString::number(i + 1)
                                          : views::MonthShortName(i + 1);
            // Each label spans one bar pair plus 6 pixels, starting 2 to the left: for the day
            // chart, bar i gets x 18i-2 and width 9+1+4+6 = 20.
            QLabel* label = views::MakeAxisLabel(chart.XLabelsLayout,
                                                 {row.pitch * i - 2, 2, row.width1 + row.gap1 + row.width2 + 6, 15},
                                                 Charts[0].YLabel->font(), text);
            // Only the year labels are kept, since their text depends on the language and
            // LoadTexts redoes them.
            if (k == 2)
                monthLabels.push_back(label);
        }
        // Raising after the bars are made keeps the not-available text above them.
        chart.NaLabel->raise();
    }
}

void TViewPartialForm::FormShow()
{
    global::TAppContext& app = MainForm().App();
    FilterComboBox->Clear();
    // This entry is added without an object; a null group later means no group filter and the "All
    // groups" title.
    FilterComboBox->AddItem(PartialText(u"AllGroups", u"(All groups)"));
    for (const TMeasureGroup* group : views::EnabledGroupsByName(app.MeasureGroups))
        FilterComboBox->AddItem(group->name, group);
    ListBox->BeginUpdate();
    ListBox->Clear();
    // The first row has a null load and stands for all electricity loads; hidden loads and
    // kLoadOthers get no row.
    UpdateListItem(nullptr, nullptr);
    for (int i = 0; i < app.Loads.Count(); ++i) {
        const TLoad* load = app.Loads.Get(i);
        if (load->visible && load->id != kLoadOthers)
            UpdateListItem(load, nullptr);
    }
    ListBox->EndUpdate();
    ListBox->SetItemIndex(0);
    FilterComboBox->SetItemIndex(0);
}

// Clearing the list here lets the next FormShow rebuild it from the current loads.
void TViewPartialForm::FormHide()
{
    UpdateTimer->stop();
    Callout->Reset();
    ListBox->BeginUpdate();
    ListBox->Clear();
    ListBox->EndUpdate();
}

// Creates a row when item is null, otherwise only refreshes the name; a null load means all
// electricity loads.
ui::ListBoxItem* TViewPartialForm::UpdateListItem(const TLoad* load, ui::ListBoxItem* item)
{
    if (!item) {
        item = new ui::ListBoxItem(ListBox);
        ui::SetTagObject(item, load);
        item->SetStyleName(QStringLiteral("ListItemLoadStyle"));
        const QString path = QStringLiteral("path");
        // Ids below 0 or from 100 up show no icon; if the loads page or its glyph is not found,
        // the path binding is left untouched.
        if (load && (load->id < 0 || load->id >= 100)) {
            item->SetBindingVisible(path, false);
        } else {
            // The loads page keeps the icons by name.
            const QString icon = QStringLiteral("Load") + (load ? load->description : QStringLiteral("AllElectricity"))
                               + QStringLiteral("PathObject");
            const QWidget* loadsPage = FindForm(QStringLiteral("LoadsForm"));
            if (const auto* glyph = loadsPage ? loadsPage->findChild<ui::PathObject*>(icon) : nullptr)
                item->SetBindingPath(path, glyph->Path());
        }
        item->SetBindingVisible(QStringLiteral("lock"), false);
        item->SetBindingVisible(QStringLiteral("disabled"), false);
    }
    item->SetFittedBinding(QStringLiteral("name"),
                           load ? load->DisplayName() : PartialText(u"AllElectricityLoadsL", u"All electricity loads"));
    return item;
}

void TViewPartialForm::FilterComboBoxChange()
{
    // An index below 0 means no filter entry is selected, and nothing is redrawn.
    if (FilterComboBox->ItemIndex() >= 0)
        ListBoxChange();
}

// Charts show only when an item and a filter entry are both selected, and the refresh timer runs
// only then; a selection refreshes at once rather than waiting a tick.
void TViewPartialForm::ListBoxChange()
{
    const ui::ListBoxItem* item = ListBox->Selected();
    const bool chosen = item && FilterComboBox->ItemIndex() >= 0;
    if (chosen) {
        const auto* load = ui::TagObject<const TLoad>(item);
        const auto* group = FilterComboBox->Object<const TMeasureGroup>(FilterComboBox->ItemIndex());
        EnergyLayout->show();
        ShowTitle(RightTitleLabel,
                  load ? load->DisplayName() : PartialText(u"AllElectricityLoadsR", u"All electricity loads"),
                  group ? group->name : PartialText(u"AllGroupsSelected", u"All groups"));
        UpdateTimerTimer();
    } else {
        EnergyLayout->hide();
        RightTitleLabel->clear();
    }
    if (chosen)
        UpdateTimer->start();
    else
        UpdateTimer->stop();
}

void TViewPartialForm::UpdateTimerTimer()
{
    views::ArmRefreshTimer(*UpdateTimer);
    const global::TAppContext& app = MainForm().App();
    const global::TSettings& settings = app.Settings;
    const ui::ListBoxItem* item = ListBox->Selected();
    const auto* load = item ? ui::TagObject<const TLoad>(item) : nullptr;
    const int entry = FilterComboBox->ItemIndex();
    const auto* group = entry >= 0 ? FilterComboBox->Object<const TMeasureGroup>(entry) : nullptr;

    // One series per chart, the first argument being the chart index as in part below.
    std::array<TConsumption, 3> series{TConsumption(0, -1), TConsumption(1, -1), TConsumption(2, -1)};
    views::TRefreshReads reads;
    // With a group, reads by group and load id; without one, by the load alone.
    const auto read = [&](const TLoad& one, TConsumption& into) {
        return group ? reads.Read(*group, one.id, into) : reads.Read(one, into);
    };
    // The outer loop stops as soon as the reads report a failure; a failed read in the inner loop
    // breaks out of it and so ends both loops.
    for (int k = 0; k < 3 && !reads.Failed(); ++k) {
        if (load) {
            read(*load, series[size_t(k)]);
            continue;
        }
        // All electric loads: the sum has a value in every slot, 0 where no load has one.
        for (int i = 0; i < app.Loads.Count(); ++i) {
            const TLoad* one = app.Loads.Get(i);
            // Only visible loads of measure type 0 are summed.
            if (!one->visible || LoadMeasureType(one->id) != 0)
                continue;
            TConsumption part(k, 0);
            if (!read(*one, part))
                break;
            series[size_t(k)].Add(part);
        }
    }
    // A failure blanks the totals and shows the not-available text, while the bars still take
    // whatever the series hold.
    const bool failed = reads.Failed();

    for (size_t k = 0; k < 3; ++k) {
        const TConsumption& c = series[k];
        TEnergyChart& chart = Charts[k];
        const int32_t type = c.measureType;
        // Top is the largest value in either series; 0 becomes 1 so AxisMaximum gets a positive
        // value.
        double top = std::max(c.GetMax(0), c.GetMax(1));
        if (top == 0.0)
            top = 1.0;
        const double axis = AxisMaximum(top);
        chart.YLabel->setText(views::AmountText(settings, axis, type, true));
        for (int s = 0; s < 2; ++s) {
            const double sum = c.GetSum(s);
            chart.Consumption[size_t(2 * s)]->setText(failed ? QString() : views::AmountText(settings, sum, type, false));
            chart.Consumption[size_t(2 * s + 1)]->setText(failed ? QString() : views::CostText(settings, sum, type));
        }
        chart.NaLabel->setVisible(failed);
        for (size_t i = 0; i < chart.bars->size(); ++i) {
            for (int s = 0; s < 2; ++s) {
                ui::ProgressBar* bar = (*chart.bars)[i][size_t(s)];
                const double v = c.GetValue(s, int(i));
                bar->SetMax(axis);
                // A NaN marks a slot without a value: the bar drops to its minimum with no hint;
                // values above the axis are clipped to it.
                const bool hasValue = !std::isnan(v);
                bar->SetHint(hasValue ? views::AmountText(settings, v, type, true) : QString());
                bar->SetValue(hasValue ? std::min(v, axis) : bar->Min());
                // The callout is told about every bar on each refresh, with or without a value.
                Callout->BarUpdated(bar, hasValue);
            }
        }
    }
}

// Reapplies every text of the page, so it follows a change of language.
void TViewPartialForm::LoadTexts()
{
    TPage::LoadTexts();
    HeaderTitleLabel->setText(PartialText(u"HeaderTitle", u"Partial - Groups and loads"));
    LeftTitleLabel->setText(PartialText(u"LeftTitle", u"Loads"));
    for (size_t k = 0; k < 3; ++k) {
        const TChartDef& def = kCharts[k];
        const QString common = QStringLiteral("Common");
        Charts[k].NaLabel->setText(UiText(common, QStringLiteral("DataNotAvailable"), QStringLiteral("Data not available")));
        Charts[k].Legend1Label->setText(
            UiText(common, QString::fromUtf16(def.legend1Key), QString::fromUtf16(def.legend1Text)));
        Charts[k].Legend2Label->setText(
            UiText(common, QString::fromUtf16(def.legend2Key), QString::fromUtf16(def.legend2Text)));
    }
    // Month label m shows month m+1, refitted to the label width.
    for (size_t m = 0; m < monthLabels.size(); ++m)
        ui::ShowFittedText(monthLabels[m], views::MonthShortName(int(m) + 1));
}

// Hover over any bar moves the shared callout to that bar.
void TViewPartialForm::ChartBarsMouseEnter(QObject* sender) { Callout->MouseEnter(sender); }

void TViewPartialForm::ChartBarsMouseLeave(QObject*) { Callout->MouseLeave(); }

// Forwards the callout's own timer ticks to it.
void TViewPartialForm::ChartCalloutTimerTimer() { Callout->TimerTick(); }

} // namespace tolvane
