#include "tolvane/panels/MeasurePanels.h"

#include "platform/Clock.h"
#include "shared/MiscRout.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/Variable.h"
#include "tolvane/shell/Page.h"
#include "tolvane/views/ChartCallout.h"
#include "tolvane/views/ViewCommon.h"

#include <QLabel>

#include <algorithm>
#include <cmath>
#include <iterator>

const TValueRow PowerRows[26] = {
    {u"P", u"PInstLabel", u""},         {u"P1", u"P1InstLabel", u""},       {u"P2", u"P2InstLabel", u""},
    {u"P3", u"P3InstLabel", u""},       {u"avg P+", u"PpAvgLabel", u""},    {u"max P+", u"PpMaxLabel", u""},
    {u"avg P-", u"PmAvgLabel", u""},    {u"max P-", u"PmMaxLabel", u""},    {u"Q", u"QInstLabel", u""},
    {u"Q1", u"Q1InstLabel", u""},       {u"Q2", u"Q2InstLabel", u""},       {u"Q3", u"Q3InstLabel", u""},
    {u"avg Q+", u"QpAvgLabel", u""},    {u"max Q+", u"QpMaxLabel", u""},    {u"avg Q-", u"QmAvgLabel", u""},
    {u"max Q-", u"QmMaxLabel", u""},    {u"S", u"SInstLabel", u""},         {u"S1", u"S1InstLabel", u""},
    {u"S2", u"S2InstLabel", u""},       {u"S3", u"S3InstLabel", u""},       {u"avg S", u"SAvgLabel", u""},
    {u"max S", u"SMaxLabel", u""},      {u"PF", u"PfLabel", u""},           {u"PF1", u"Pf1Label", u""},
    {u"PF2", u"Pf2Label", u""},         {u"PF3", u"Pf3Label", u""},
};

const TValueRow VifRows[37] = {
    {u"U12", u"U12InstLabel", u""},     {u"avg U12", u"U12AvgLabel", u""},  {u"max U12", u"U12MaxLabel", u""},
    {u"U23", u"U23InstLabel", u""},     {u"avg U23", u"U23AvgLabel", u""},  {u"max U23", u"U23MaxLabel", u""},
    {u"U31", u"U31InstLabel", u""},     {u"avg U31", u"U31AvgLabel", u""},  {u"max U31", u"U31MaxLabel", u""},
    {u"V1", u"V1InstLabel", u""},       {u"avg V1", u"V1AvgLabel", u""},    {u"max V1", u"V1MaxLabel", u""},
    {u"V2", u"V2InstLabel", u""},       {u"avg V2", u"V2AvgLabel", u""},    {u"max V2", u"V2MaxLabel", u""},
    {u"V3", u"V3InstLabel", u""},       {u"avg V3", u"V3AvgLabel", u""},    {u"max V3", u"V3MaxLabel", u""},
    {u"I1", u"I1InstLabel", u""},       {u"avg I1", u"I1AvgLabel", u""},    {u"max I1", u"I1MaxLabel", u""},
    {u"I2", u"I2InstLabel", u""},       {u"avg I2", u"I2AvgLabel", u""},    {u"max I2", u"I2MaxLabel", u""},
    {u"I3", u"I3InstLabel", u""},       {u"avg I3", u"I3AvgLabel", u""},    {u"max I3", u"I3MaxLabel", u""},
    {u"IN", u"INInstLabel", u""},       {u"avg IN", u"INAvgLabel", u""},    {u"max IN", u"INMaxLabel", u""},
    {u"Ig", u"IgInstLabel", u""},       {u"avg Ig", u"IgAvgLabel", u""},    {u"max Ig", u"IgMaxLabel", u""},
    {u"f", u"FInstLabel", u""},         {u"avg f", u"FAvgLabel", u""},      {u"max f", u"FMaxLabel", u""},
    {u"Id", u"IdInstLabel", u""},
};

const TValueRow ThdRows[16] = {
    {u"THD U12", u"ThdU12InstLabel", u""}, {u"THD U23", u"ThdU23InstLabel", u""},
    {u"THD U31", u"ThdU31InstLabel", u""}, {u"THDmin U", u"ThdUMinLabel", u""},
    {u"THDmax U", u"ThdUMaxLabel", u""},   {u"THD V1", u"ThdV1Label", u""},
    {u"THD V2", u"ThdV2Label", u""},       {u"THD V3", u"ThdV3Label", u""},
    {u"THD I1", u"ThdI1InstLabel", u""},   {u"THD I2", u"ThdI2InstLabel", u""},
    {u"THD I3", u"ThdI3InstLabel", u""},   {u"THD IN", u"ThdINInstLabel", u""},
    {u"THDmin I", u"ThdIMinLabel", u""},   {u"THDmax I", u"ThdIMaxLabel", u""},
    {u"THDmin IN", u"ThdINMinLabel", u""}, {u"THDmax IN", u"ThdINMaxLabel", u""},
};

namespace {

constexpr int kRow = 27;
constexpr int kTableWidth = 224;
constexpr uint32_t kScaleHold = 5000;
constexpr uint32_t kScaleFree = 10000;

QString S(const char16_t* text) { return QString::fromUtf16(text); }

// One table frame's content: columns (x, width, caption), then cells placed by column and row.
struct TColumn {
    int x;
    int width;
    const char16_t* caption;
};
struct TCell {
    const char16_t* label; // a value label's name, or null for a row caption
    const char16_t* text;  // a row caption's design text
    int column;
    int row;
    int rows;
};
struct TTableLayout {
    const char16_t* panel;
    const char16_t* title;
    bool captionRow;
    std::vector<TColumn> columns;
    std::vector<TCell> cells;
};

// Row caption, Inst, then the sign of the Avg and Max rows.
const std::vector<TColumn> kPowerColumns = {
    {2, 30, u""}, {32, 62, u"Inst"}, {94, 20, u""}, {114, 54, u"Avg"}, {168, 54, u"Max"}};
const std::vector<TColumn> kThreeColumns = {{2, 40, u""}, {42, 60, u"Inst"}, {102, 60, u"Avg"}, {162, 60, u"Max"}};
const std::vector<TColumn> kThdColumns = {{2, 64, u""}, {66, 52, u"Inst"}, {118, 52, u"Min"}, {170, 52, u"Max"}};
const std::vector<TColumn> kOneColumn = {{2, 80, u""}, {82, 140, u""}};

std::vector<TCell> PowerCells(const char16_t* inst[4], const char16_t* caps[4], const char16_t* avgMax[4])
{
    std::vector<TCell> cells;
    for (int r = 0; r < 4; ++r) {
        cells.push_back({nullptr, caps[r], 0, r, 1});
        cells.push_back({inst[r], nullptr, 1, r, 1});
    }
    const char16_t* signs[2] = {u"+", u"-"};
    for (int r = 0; r < 2 && avgMax[2 * r]; ++r) {
        cells.push_back({nullptr, avgMax[1] && avgMax[2] ? signs[r] : u"", 2, r, 1});
        cells.push_back({avgMax[2 * r], nullptr, 3, r, 1});
        cells.push_back({avgMax[2 * r + 1], nullptr, 4, r, 1});
    }
    return cells;
}

std::vector<TTableLayout> TableLayouts()
{
    const char16_t* pInst[4] = {u"PInstLabel", u"P1InstLabel", u"P2InstLabel", u"P3InstLabel"};
    const char16_t* pCaps[4] = {u"P", u"P1", u"P2", u"P3"};
    const char16_t* pAvg[4] = {u"PpAvgLabel", u"PpMaxLabel", u"PmAvgLabel", u"PmMaxLabel"};
    const char16_t* qInst[4] = {u"QInstLabel", u"Q1InstLabel", u"Q2InstLabel", u"Q3InstLabel"};
    const char16_t* qCaps[4] = {u"Q", u"Q1", u"Q2", u"Q3"};
    const char16_t* qAvg[4] = {u"QpAvgLabel", u"QpMaxLabel", u"QmAvgLabel", u"QmMaxLabel"};
    const char16_t* sInst[4] = {u"SInstLabel", u"S1InstLabel", u"S2InstLabel", u"S3InstLabel"};
    const char16_t* sCaps[4] = {u"S", u"S1", u"S2", u"S3"};
    const char16_t* sAvg[4] = {u"SAvgLabel", u"SMaxLabel", nullptr, nullptr};

    std::vector<TTableLayout> layouts;
    layouts.push_back({u"ActivePowerPanel", u"ActivePowerTitleLabel", true, kPowerColumns, PowerCells(pInst, pCaps, pAvg)});
    layouts.push_back(
        {u"ReactivePowerPanel", u"ReactivePowerTitleLabel", true, kPowerColumns, PowerCells(qInst, qCaps, qAvg)});
    layouts.push_back(
        {u"ApparentPowerPanel", u"ApparentPowerTitleLabel", true, kPowerColumns, PowerCells(sInst, sCaps, sAvg)});
    layouts.push_back({u"PowerFactorPanel", u"PowerFactorTitleLabel", false, kOneColumn,
                       {{nullptr, u"PF", 0, 0, 1}, {u"PfLabel", nullptr, 1, 0, 1},
                        {nullptr, u"PF1", 0, 1, 1}, {u"Pf1Label", nullptr, 1, 1, 1},
                        {nullptr, u"PF2", 0, 2, 1}, {u"Pf2Label", nullptr, 1, 2, 1},
                        {nullptr, u"PF3", 0, 3, 1}, {u"Pf3Label", nullptr, 1, 3, 1}}});

    // Rows of Inst, Avg and Max labels named <row>InstLabel, <row>AvgLabel, <row>MaxLabel.
    const auto triple = [](std::initializer_list<std::pair<const char16_t*, const char16_t*>> rows) {
        std::vector<TCell> cells;
        int r = 0;
        for (const auto& [caption, stem] : rows) {
            cells.push_back({nullptr, caption, 0, r, 1});
            cells.push_back({stem, nullptr, -1, r, 1});
            ++r;
        }
        return cells;
    };
    layouts.push_back({u"P2pVoltagePanel", u"P2pVoltageTitleLabel", true, kThreeColumns,
                       triple({{u"U12", u"U12"}, {u"U23", u"U23"}, {u"U31", u"U31"}})});
    layouts.push_back({u"VoltagePanel", u"VoltageTitleLabel", true, kThreeColumns,
                       triple({{u"V1", u"V1"}, {u"V2", u"V2"}, {u"V3", u"V3"}})});
    layouts.push_back({u"CurrentPanel", u"CurrentTitleLabel", true, kThreeColumns,
                       triple({{u"I1", u"I1"}, {u"I2", u"I2"}, {u"I3", u"I3"}, {u"IN", u"IN"}, {u"Ig", u"Ig"}})});
    layouts.push_back(
        {u"FrequencyPanel", u"FrequencyTitleLabel", true, kThreeColumns, triple({{u"f", u"F"}})});
    layouts.push_back({u"ResidualCurrentPanel", u"ResidualCurrentTitleLabel", false, kOneColumn,
                       {{nullptr, u"I\u0394", 0, 0, 1}, {u"IdInstLabel", nullptr, 1, 0, 1}}});

    layouts.push_back({u"ThdP2pVoltagePanel", u"ThdP2pVoltageTitleLabel", true, kThdColumns,
                       {{nullptr, u"U12", 0, 0, 1}, {u"ThdU12InstLabel", nullptr, 1, 0, 1},
                        {nullptr, u"U23", 0, 1, 1}, {u"ThdU23InstLabel", nullptr, 1, 1, 1},
                        {nullptr, u"U31", 0, 2, 1}, {u"ThdU31InstLabel", nullptr, 1, 2, 1},
                        {u"ThdUMinLabel", nullptr, 2, 0, 3}, {u"ThdUMaxLabel", nullptr, 3, 0, 3}}});
    layouts.push_back({u"ThdVoltagePanel", u"ThdVoltageTitleLabel", false, kOneColumn,
                       {{nullptr, u"V1", 0, 0, 1}, {u"ThdV1Label", nullptr, 1, 0, 1},
                        {nullptr, u"V2", 0, 1, 1}, {u"ThdV2Label", nullptr, 1, 1, 1},
                        {nullptr, u"V3", 0, 2, 1}, {u"ThdV3Label", nullptr, 1, 2, 1}}});
    layouts.push_back({u"ThdCurrentPanel", u"ThdCurrentTitleLabel", true, kThdColumns,
                       {{nullptr, u"I1", 0, 0, 1}, {u"ThdI1InstLabel", nullptr, 1, 0, 1},
                        {nullptr, u"I2", 0, 1, 1}, {u"ThdI2InstLabel", nullptr, 1, 1, 1},
                        {nullptr, u"I3", 0, 2, 1}, {u"ThdI3InstLabel", nullptr, 1, 2, 1},
                        {nullptr, u"IN", 0, 3, 1}, {u"ThdINInstLabel", nullptr, 1, 3, 1},
                        {u"ThdIMinLabel", nullptr, 2, 0, 3}, {u"ThdIMaxLabel", nullptr, 3, 0, 3},
                        {u"ThdINMinLabel", nullptr, 2, 3, 1}, {u"ThdINMaxLabel", nullptr, 3, 3, 1}}});
    return layouts;
}

void BuildTable(QWidget* panel, const TTableLayout& layout)
{
    const QString cell = QStringLiteral("LabelTableCellStyle");
    const QString caption = QStringLiteral("LabelTableTitle2Style");
    TableLabel(panel, S(layout.title), QStringLiteral("LabelTableTitle1Style"), {2, 2, kTableWidth - 4, 26},
               QString(), true);
    if (layout.captionRow)
        for (const TColumn& column : layout.columns)
            if (*column.caption)
                TableLabel(panel, QString(), caption, {column.x, 28, column.width, kRow}, S(column.caption), true);
    const int top = layout.captionRow ? 28 + kRow : 28;
    const auto place = [&](int column, int row, int rows) {
        const TColumn& c = layout.columns[size_t(column)];
        return QRect(c.x, top + row * kRow, c.width, rows * kRow);
    };
    for (const TCell& c : layout.cells) {
        if (!c.label) {
            TableLabel(panel, QString(), caption, place(c.column, c.row, c.rows), S(c.text), true);
        } else if (c.column < 0) {
            for (int k = 0; k < 3; ++k) {
                static const char16_t* const kinds[3] = {u"InstLabel", u"AvgLabel", u"MaxLabel"};
                TableLabel(panel, S(c.label) + S(kinds[k]), cell, place(k + 1, c.row, c.rows));
            }
        } else {
            TableLabel(panel, S(c.label), cell, place(c.column, c.row, c.rows));
        }
    }
}

const char16_t* const kUSeries[] = {u"U12", u"U23", u"U31"};
const char16_t* const kVSeries[] = {u"V1", u"V2", u"V3"};
const char16_t* const kISeries[] = {u"I1", u"I2", u"I3", u"IN"};

QString HarmonicName(const QString& series, int order) { return QStringLiteral("H %1 r%2").arg(series).arg(order); }

} // namespace

QString EqCheckText(const QString& section, int32_t result)
{
    static const char* const keys[4][2] = {
        {"EqCheckOk", "OK"}, {"EqCheckKoThd", "KO (THD)"}, {"EqCheckKoHarm", "KO (H)"},
        {"EqCheckKoThdAndHarm", "KO (THD+H)"}};
    const QString verdict = result >= 0 && result <= 3
                                ? UiText(section, QString::fromLatin1(keys[result][0]), QString::fromLatin1(keys[result][1]))
                                : QStringLiteral("-");
    QString text = UiText(section, QStringLiteral("EqCheck"), QStringLiteral("Last week EN50160 check: %s"));
    return text.replace(QStringLiteral("%s"), verdict);
}

TMeasurePanels::TMeasurePanels(QWidget* form, const QString& section)
    : m_form(form), m_section(section), m_power(PowerRows, std::size(PowerRows)),
      m_vif(VifRows, std::size(VifRows)), m_thd(ThdRows, std::size(ThdRows))
{
}

std::pair<QLabel*, QLabel*> TMeasurePanels::BuildFrames(QWidget* power, QWidget* vif, QWidget* thd,
                                                        QWidget* harmonics)
{
    const auto frame = [](QWidget* layout, const char16_t* name, const QString& style, const QRect& place,
                          intptr_t tag) {
        auto* panel = MakeControl<ui::Panel>(layout, S(name), style, place);
        ui::SetTag(panel, tag);
        return panel;
    };
    const QString table = QStringLiteral("PanelTableStyle");
    frame(power, u"ActivePowerPanel", table, {0, 45, 224, 165}, 5);
    frame(power, u"ReactivePowerPanel", table, {238, 45, 224, 165}, 5);
    frame(power, u"ApparentPowerPanel", table, {0, 245, 224, 165}, 5);
    frame(power, u"PowerFactorPanel", table, {238, 245, 224, 138}, 1);

    frame(vif, u"P2pVoltagePanel", table, {0, 45, 224, 138}, 5);
    frame(vif, u"VoltagePanel", table, {238, 45, 224, 138}, 5);
    frame(vif, u"CurrentPanel", table, {0, 245, 224, 192}, 5);
    frame(vif, u"FrequencyPanel", table, {238, 245, 224, 84}, 5);
    frame(vif, u"ResidualCurrentPanel", table, {238, 380, 224, 57}, 1);

    const auto eqCheck = [](QWidget* layout, const QString& name) {
        return MakeLabel(layout, name, QStringLiteral("LabelEqCheckStyle"), {82, 10, 298, 20}, Qt::AlignCenter);
    };
    QLabel* eqCheck1 = eqCheck(thd, QStringLiteral("EqCheckLabel1"));
    frame(thd, u"ThdP2pVoltagePanel", table, {0, 45, 224, 138}, 12);
    frame(thd, u"ThdVoltagePanel", table, {238, 45, 224, 111}, 8);
    frame(thd, u"ThdCurrentPanel", table, {0, 245, 224, 165}, 12);

    QLabel* eqCheck2 = eqCheck(harmonics, QStringLiteral("EqCheckLabel2"));
    const struct {
        const char16_t* panel;
        const char16_t* chart;
        int y;
        intptr_t tag;
    } charts[] = {
        {u"UHarmonicsPanel", u"UChartPanel", 45, 32},
        {u"VHarmonicsPanel", u"VChartPanel", 191, 64},
        {u"IHarmonicsPanel", u"IChartPanel", 336, 16},
    };
    for (const auto& chart : charts) {
        ui::Panel* panel = frame(harmonics, chart.panel, QStringLiteral("PanelTransparentStyle"),
                                 {0, chart.y, 462, 125}, 0);
        frame(panel, chart.chart, QStringLiteral("PanelChartStyle"), {33, 15, 429, 95}, chart.tag);
    }
    return {eqCheck1, eqCheck2};
}

void TMeasurePanels::BuildTables()
{
    for (const TTableLayout& layout : TableLayouts())
        if (QWidget* panel = m_form->findChild<QWidget*>(S(layout.panel)))
            BuildTable(panel, layout);
}

void TMeasurePanels::LoadTexts()
{
    const std::string section = m_section.toStdString();
    const char* s = section.c_str();
    const TCaptionRow texts[] = {
        {s, "ActivePowerTable", "Active power [kW]", {u"ActivePowerTitleLabel"}},
        {s, "ReactivePowerTable", "Reactive power [kvar]", {u"ReactivePowerTitleLabel"}},
        {s, "ApparentPowerTable", "Apparent power [kVA]", {u"ApparentPowerTitleLabel"}},
        {s, "PowerFactorTable", "Power factor", {u"PowerFactorTitleLabel"}},
        {s, "P2PVoltageTable", "Phase to phase voltage [V]", {u"P2pVoltageTitleLabel"}},
        {s, "VoltageTable", "Voltage [V]", {u"VoltageTitleLabel"}},
        {s, "CurrentTable", "Current [A]", {u"CurrentTitleLabel"}},
        {s, "FrequencyTable", "Frequency [Hz]", {u"FrequencyTitleLabel"}},
        {s, "ResidualCurrentTable", "Residual current [mA]", {u"ResidualCurrentTitleLabel"}},
        {s, "ThdP2PVoltageTable", "Chained voltage THD [%]", {u"ThdP2pVoltageTitleLabel"}},
        {s, "ThdVoltageTable", "Voltage THD [%]", {u"ThdVoltageTitleLabel"}},
        {s, "ThdCurrentTable", "Current THD [%]", {u"ThdCurrentTitleLabel"}},
        {"Common", "DataNotAvailable", "Data not available", {u"UChartNaLabel", u"VChartNaLabel", u"IChartNaLabel"}},
    };
    LoadCaptions(m_form, texts, std::size(texts));
}

void TMeasurePanels::CreateHarmonicsBars(const std::function<void(QObject*)>& enter,
                                         const std::function<void(QObject*)>& leave)
{
    const struct {
        const char16_t* prefix;
        const char16_t* const* series;
        int count;
    } charts[3] = {{u"U", kUSeries, 3}, {u"V", kVSeries, 3}, {u"I", kISeries, 4}};
    const uint32_t now = platform::currentClock().tickCount();
    for (size_t c = 0; c < 3; ++c) {
        TChart& chart = m_charts[c];
        const QString prefix = S(charts[c].prefix);
        chart.panel = m_form->findChild<QWidget*>(prefix + QStringLiteral("ChartPanel"));
        if (!chart.panel)
            continue;
        QWidget* outer = chart.panel->parentWidget();
        chart.seriesCount = charts[c].count;
        chart.naLabel = MakeLabel(chart.panel, prefix + QStringLiteral("ChartNaLabel"),
                                  QString(), {104, 40, 220, 15}, Qt::AlignCenter);
        ui::SetFont(chart.naLabel, QStringLiteral("Arial"), 12, true);
        chart.naLabel->setText(QStringLiteral("Data not available"));
        chart.naLabel->hide();
        chart.yLabel = MakeLabel(outer, prefix + QStringLiteral("ChartYLabel"), QString(), {-2, 10, 35, 30},
                                 Qt::AlignRight | Qt::AlignVCenter);
        ui::SetFont(chart.yLabel, QStringLiteral("Arial"), 10);
        chart.yLabel->setText(QStringLiteral("10 %"));
        // The legend above the chart: a colour square and the series name per series.
        auto* legend = MakeControl<ui::Layout>(outer, prefix + QStringLiteral("ChartLegendLayout"), QString(),
                                               {33, 0, 429, 15});
        for (int k = 0; k < chart.seriesCount; ++k) {
            MakeControl<ui::Panel>(legend, QString(), QStringLiteral("ColorHarmonicsChart%1Style").arg(k + 1),
                                   {6 + 60 * k, 1, 12, 12});
            QLabel* name = MakeLabel(legend, QString(), QString(), {22 + 60 * k, 0, 40, 14}, Qt::AlignLeft);
            ui::SetFont(name, QStringLiteral("Arial"), 11);
            name->setText(S(charts[c].series[k]));
        }
        auto* xLabels = MakeControl<ui::Layout>(outer, prefix + QStringLiteral("ChartXLabelsLayout"), QString(),
                                                {33, 109, 429, 16});
        for (int j = 0; j < 12; ++j) {
            for (int k = 0; k < chart.seriesCount; ++k) {
                auto* bar = MakeControl<ui::ProgressBar>(
                    chart.panel, QString(), QStringLiteral("ProgressBarHarmonicsChart%1Style").arg(k + 1),
                    {8 * k + 36 * j + 1, 0, 7, chart.panel->height()});
                bar->setOrientation(Qt::Vertical);
                bar->SetMin(0.0);
                bar->SetMax(10.0);
                bar->SetValue(0.0);
                bar->setProperty("tagString", S(charts[c].series[k]));
                if (enter)
                    QObject::connect(bar, &ui::ProgressBar::MouseEnter, bar, [bar, enter] { enter(bar); });
                if (leave)
                    QObject::connect(bar, &ui::ProgressBar::MouseLeave, bar, [bar, leave] { leave(bar); });
                chart.bars.push_back(bar);
            }
            views::MakeAxisLabel(xLabels, {36 * j, 2, 31, 15}, chart.yLabel->font(),
                                 QStringLiteral("H%1").arg(2 * j + 3));
        }
        chart.tick = now - kScaleFree;
    }
}

bool TMeasurePanels::GroupShown(const ui::TabItem* item) const
{
    if (!item)
        return false;
    if (item->IsItemVisible())
        return true;
    return m_host.generalSelected && m_host.generalSelected() && m_host.isMovedFromLayout &&
           m_host.isMovedFromLayout(item->ItemLayout());
}

void TMeasurePanels::UpdateMeasureTab(const TSensor& device)
{
    if (!m_host.measure || !m_host.measure->IsItemVisible())
        return;
    if (GroupShown(m_host.power))
        m_power.Refresh(m_form, device);
    if (GroupShown(m_host.vif))
        m_vif.Refresh(m_form, device);
    if (GroupShown(m_host.thd))
        m_thd.Refresh(m_form, device);

    if (m_host.thd && m_host.thd->IsItemVisible() && m_host.eqCheck1 && !m_host.eqCheck1->isHidden()) {
        const QString text = EqCheckText(m_section, device.eqResult.load(std::memory_order_relaxed));
        m_host.eqCheck1->setText(text);
        if (m_host.eqCheck2)
            m_host.eqCheck2->setText(text);
    }

    const bool harmonicsSelected = m_host.harmonics && m_host.harmonics->Control() &&
                                   m_host.harmonics->Control()->ActiveItem() == m_host.harmonics;
    if (harmonicsSelected || (m_host.isOnGeneralTab && m_host.isOnGeneralTab(QStringLiteral("VHarmonicsPanel"))))
        for (TChart& chart : m_charts)
            if (chart.panel)
                UpdateChart(chart, device);
}

void TMeasurePanels::UpdateChart(TChart& chart, const TSensor& device)
{
    const uint32_t now = platform::currentClock().tickCount();
    bool notAvailable = false;
    int validCount = 0;
    double raw = 0.0;
    for (size_t b = 0; b < chart.bars.size() && !notAvailable; ++b) {
        const int order = int(b) / chart.seriesCount * 2 + 3;
        const TVariable* v =
            device.GetVariable(HarmonicName(chart.bars[b]->property("tagString").toString(), order));
        if (!v)
            continue;
        if (v->valid.load(std::memory_order_acquire)) {
            ++validCount;
            raw = std::max(raw, v->GetFloat());
        }
        if (v->ReadState() != 1)
            notAvailable = true;
    }
    if (raw < 1.0)
        raw = 1.0;
    notAvailable = notAvailable || validCount == 0;

    double scale = chart.bars.empty() ? 10.0 : chart.bars.front()->Max();
    if (notAvailable) {
        scale = raw;
        chart.tick = now - kScaleFree;
    } else if (raw > scale || (raw < scale && now - chart.tick > kScaleHold) || chart.unrounded) {
        // A maximum equal to the one left while the chart had no data must still get an axis value.
        chart.tick = now;
        scale = AxisMaximum(raw);
    }
    chart.unrounded = notAvailable;
    chart.naLabel->setVisible(notAvailable);
    chart.yLabel->setText(QString::number(qint64(scale)) + QStringLiteral(" %"));

    for (size_t b = 0; b < chart.bars.size(); ++b) {
        ui::ProgressBar* bar = chart.bars[b];
        const int order = int(b) / chart.seriesCount * 2 + 3;
        const QString series = bar->property("tagString").toString();
        const TVariable* v = device.GetVariable(HarmonicName(series, order));
        bar->SetMax(scale);
        const bool shows = !notAvailable && v && v->valid.load(std::memory_order_acquire);
        if (shows) {
            bar->SetValue(std::min(v->GetFloat(), scale));
            bar->SetHint(QStringLiteral("H%1/%2: %3").arg(order).arg(series, v->FormatValue(QStringLiteral("%"))));
        } else {
            bar->SetValue(0.0);
            bar->SetHint(QString());
        }
        if (m_host.callout)
            m_host.callout->BarUpdated(bar, shows);
    }
}
