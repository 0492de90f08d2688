/*
 * Lays out and fills three bar charts of recorded consumption, one per period length, inside
 * frames that the host page already holds. CreateConsumptionBars runs once. For each frame it
 * finds by name, it adds the legend, four total labels, a bar panel, and the y and x labels, and
 * keeps the pointers in m_charts. LoadTexts and Refresh touch only what it made, and skip a chart
 * whose frame was missing. Refresh reads all three periods of the device, then sets each chart's
 * scale, totals, bar values and hints from the TConsumption with the same index.
 */
#include "tolvane/panels/ConsumptionCharts.h"

#include "shared/MiscRout.h"
#include "shared/UiText.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/shell/Page.h"
#include "tolvane/shell/Settings.h"
#include "tolvane/views/ViewCommon.h"

#include <QLabel>
#include <QTimer>

#include <cmath>

namespace tolvane {

namespace {

// Per chart: slots, bar widths and gaps of both series, label width.
struct TGeometry {
    const char16_t* prefix;
    const char16_t* frame;
    int slots;
    // The pixel widths of this period's bar and the previous period's bar. gap1 separates the pair
    // and gap2 follows it, so one slot steps width1 + gap1 + width2 + gap2. For the day chart that
    // is 9 + 1 + 4 + 4 = 18, and 24 slots fill the 432-pixel panel.
    int width1, width2;
    int gap1, gap2;
    // The width of an x label, which in every row is the pair's width plus 6 (day: 9 + 1 + 4 + 6 =
    // 20); CreateConsumptionBars derives the label step from it.
    int labelWidth;
};
// Index 0 is the day chart, 1 the month chart and 2 the year chart, the same index as the
// TConsumption series that Refresh reads.
constexpr TGeometry kGeometry[3] = {
    {u"D", u"DailyConsumptionPanel", 24, 9, 4, 1, 4, 20},
    {u"M", u"MonthlyConsumptionPanel", 31, 6, 3, 1, 4, 16},
    {u"Y", u"YearlyConsumptionPanel", 12, 18, 8, 2, 8, 34},
};
// Indexed by the year chart's slot; kMonthDefaults gives the English fallback passed with each
// key.
const char* const kMonthKeys[12] = {"JanuaryShort", "FebruaryShort", "MarchShort",     "AprilShort",
                                    "MayShort",     "JuneShort",     "JulyShort",      "AugustShort",
                                    "SeptemberShort", "OctoberShort", "NovemberShort", "DecemberShort"};
const char* const kMonthDefaults[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QString S(const char16_t* text) { return QString::fromUtf16(text); }

QLabel* SmallLabel(QWidget* parent, const QString& name, const QRect& place, Qt::Alignment align = Qt::AlignLeft)
{
    QLabel* label = MakeLabel(parent, name, QString(), place, align | Qt::AlignVCenter);
    ui::SetFont(label, QStringLiteral("Arial"), 11);
    return label;
}

// Day slots read 00 to 23 (slot 5 gives 05), month slots read 1 to 31, and year slots show the
// month short names of the Common section.
QString XLabelText(int chart, int slot)
{
    if (chart == 0)
        return QStringLiteral("%1").arg(slot, 2, 10, QLatin1Char('0'));
    if (chart == 1)
        return QString::number(slot + 1);
    return UiText(QStringLiteral("Common"), QString::fromLatin1(kMonthKeys[slot]),
                  QString::fromLatin1(kMonthDefaults[slot]));
}

} // namespace

TConsumptionCharts::TConsumptionCharts(QWidget* form) : m_form(form) {}

void TConsumptionCharts::CreateConsumptionBars(const std::function<void(QObject*)>& enter,
                                               const std::function<void(QObject*)>& leave)
{
    const views::TBarEvents events{enter, leave};
    for (int c = 0; c < 3; ++c) {
        const TGeometry& g = kGeometry[c];
        TChart& chart = m_charts[size_t(c)];
        QWidget* frame = m_form->findChild<QWidget*>(S(g.frame));
        // Without its frame, a chart keeps a null panel, which Refresh checks, and gets no x
        // labels.
        if (!frame)
            continue;
        const QString p = S(g.prefix);
        auto* legend = MakeControl<ui::Layout>(frame, p + QStringLiteral("ChartLegendLayout"), QString(),
                                               {30, 0, 432, 16});
        MakeControl<ui::Panel>(legend, p + QStringLiteral("ChartLegend1Panel"),
                               QStringLiteral("ColorConsumptionChart1Style"), {6, 0, 14, 14});
        SmallLabel(legend, p + QStringLiteral("ChartLegend1Label"), {24, 0, 188, 14});
        MakeControl<ui::Panel>(legend, p + QStringLiteral("ChartLegend2Panel"),
                               QStringLiteral("ColorConsumptionChart2Style"), {222, 0, 14, 14});
        SmallLabel(legend, p + QStringLiteral("ChartLegend2Label"), {240, 0, 188, 14});

        auto* totals = MakeControl<ui::Layout>(frame, p + QStringLiteral("ChartConsumptionLayout"), QString(),
                                               {30, 15, 432, 16});
        // The amount and cost of this period, then of the previous one, in the order of
        // TChart::totals that Refresh writes.
        const QRect places[4] = {{6, 0, 132, 14}, {140, 0, 76, 14}, {222, 0, 132, 14}, {356, 0, 80, 14}};
        for (int i = 0; i < 4; ++i)
            chart.totals[size_t(i)] =
                SmallLabel(totals, p + QStringLiteral("ChartConsumption%1Label").arg(i + 1), places[i]);

        chart.panel = MakeControl<ui::Panel>(frame, p + QStringLiteral("ChartPanel"), QStringLiteral("PanelChartStyle"),
                                             {30, 30, 432, 95});
        chart.naLabel = MakeLabel(chart.panel, p + QStringLiteral("ChartNaLabel"), QString(), {106, 40, 220, 15},
                                  Qt::AlignCenter);
        ui::SetFont(chart.naLabel, QStringLiteral("Arial"), 12, true);
        chart.naLabel->hide();
        auto* xLabels = MakeControl<ui::Layout>(frame, p + QStringLiteral("ChartXLabelsLayout"), QString(),
                                                {30, 124, 432, 16});
        chart.yLabel = MakeLabel(frame, p + QStringLiteral("ChartYLabel"), QString(), {-5, 25, 35, 30},
                                 Qt::AlignRight | Qt::AlignVCenter);
        chart.yLabel->setWordWrap(true);
        ui::SetFont(chart.yLabel, QStringLiteral("Arial"), 10);

        // Bars start one pixel in; labels are centred under a slot and advance by its step.
        const views::TBarRow row{g.slots, g.width1, g.gap1, g.width2, g.width1 + g.gap1 + g.width2 + g.gap2,
                                 1,       0,       chart.panel->height()};
        // The groups are flattened in order, giving two bars per slot with this period's bar
        // first; Refresh relies on this when it takes bar b's series as b % 2 and its slot as b /
        // 2.
        for (const views::TBarGroup& group : views::BuildBarRow(chart.panel, row, events))
            chart.bars.insert(chart.bars.end(), group.begin(), group.end());
        const int labelWidth = g.width1 + g.gap1 + g.width2 + 6;
        int lx = 0;
        for (int s = 0; s < g.slots; ++s) {
            // Starting 2 pixels left of lx centres the label on its bar pair: on the day chart,
            // slot 1 has lx 18, so the label spans 16 to 36 and the pair spans 19 to 33, both
            // centred on 26.
            QLabel* label = views::MakeAxisLabel(xLabels, {lx - 2, 2, labelWidth, 15}, chart.yLabel->font(),
                                                 XLabelText(c, s));
            // Only the year labels depend on the language, so only they are kept for LoadTexts.
            if (c == 2)
                chart.xLabels.push_back(label);
            // labelWidth - 6 + gap2 equals the bar step (day: 20 - 6 + 4 = 18), so each label
            // stays under its slot.
            lx = int(g.gap2 + g.labelWidth - 6 + lx);
        }
    }
}

void TConsumptionCharts::LoadTexts()
{
    for (size_t s = 0; s < m_charts[2].xLabels.size(); ++s)
        ui::ShowFittedText(m_charts[2].xLabels[s], XLabelText(2, int(s)));
}

void TConsumptionCharts::Refresh(const TSensor& device, const global::TSettings& settings, QTimer& timer)
{
    // The charts count as visible when the host's energy item is the active item of its tab
    // control, or when the monthly panel sits on the General tab; otherwise the timer is not
    // armed.
    const bool energySelected =
        m_host.energy && m_host.energy->Control() && m_host.energy->Control()->ActiveItem() == m_host.energy;
    if (!energySelected &&
        !(m_host.isOnGeneralTab && m_host.isOnGeneralTab(QStringLiteral("MonthlyConsumptionPanel"))))
        return;
    views::ArmRefreshTimer(timer);

    const int32_t t = device.MeasureType();
    std::array<TConsumption, 3> series = {TConsumption(0, t), TConsumption(1, t), TConsumption(2, t)};
    views::TRefreshReads reads;
    for (TConsumption& s : series)
        if (!reads.Read(device, s))
            break;
    const bool failed = reads.Failed();
    // If any read failed, all three series are replaced by ones built with measure type -1, so
    // every chart shows the not-available state rather than a mix of read and unread periods.
    if (failed)
        for (int k = 0; k < 3; ++k)
            series[size_t(k)].Assign(TConsumption(k, -1));

    for (size_t c = 0; c < 3; ++c) {
        TChart& chart = m_charts[c];
        if (!chart.panel)
            continue;
        const TConsumption& data = series[c];
        // The axis covers the larger maximum of the two periods; an all-zero chart gets 1, so
        // AxisMaximum never receives 0.
        double scale = std::max(data.GetMax(0), data.GetMax(1));
        if (scale == 0.0)
            scale = 1.0;
        scale = AxisMaximum(scale);
        chart.yLabel->setText(views::AmountText(settings, scale, t, true));
        // k = 0 is this period, written to totals 0 and 1; k = 1 is the previous period, written
        // to totals 2 and 3.
        for (int k = 0; k < 2; ++k) {
            QLabel* amount = chart.totals[size_t(2 * k)];
            QLabel* cost = chart.totals[size_t(2 * k + 1)];
            if (failed) {
                amount->clear();
                cost->clear();
                continue;
            }
            const double sum = data.GetSum(k);
            amount->setText(views::AmountText(settings, sum, t, false));
            // A measure type without a unit cost has no cost to show.
            if (t >= 0 && t <= 2)
                cost->setText(views::CostText(settings, sum, t));
            else
                cost->clear();
        }
        chart.naLabel->setVisible(failed);
        for (size_t b = 0; b < chart.bars.size(); ++b) {
            ui::ProgressBar* bar = chart.bars[b];
            // Bar 5, for example, shows the previous period's value for slot 2.
            const double v = data.GetValue(int(b % 2), int(b / 2));
            bar->SetMax(scale);
            const bool shows = !std::isnan(v);
            // Values above the axis are clamped to it; a NaN value shows the bar's minimum and no
            // hint.
            bar->SetValue(shows ? std::min(v, scale) : bar->Min());
            bar->SetHint(shows ? views::AmountText(settings, v, t, true) : QString());
            if (m_host.callout)
                m_host.callout->BarUpdated(bar, shows);
        }
    }
}

} // namespace tolvane
