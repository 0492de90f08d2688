/*
 * Describes the measure tables and harmonics charts of a metering page as data, and builds Qt
 * widgets from that data. TableLayouts produces twelve table layouts. Their order must match
 * kFrames here and the homes array in BuildMeasureTables, which creates one panel per layout at
 * its frame's place and has BuildTable fill it with title, caption and value labels.
 * LoadMeasureTitles walks the same twelve layouts to load each title label's text. The harmonics
 * functions either build three chart frames from kHarmonicsCharts or find the widgets of frames
 * already built, by the names BuildHarmonicsFrame gives them.
 */
#include "shared/ui/MeasureTables.h"

#include "shared/ui/Controls.h"
#include "shared/ui/PageFrame.h"

#include <QLabel>

#include <iterator>
#include <string>

namespace ui {

// Each row pairs a caption with the name of a value label, and every unit is empty. The label
// names are the same ones TableLayouts places in the power tables.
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

// The height of every value row and of the caption row. The frame heights in kFrames follow from
// it.
constexpr int kRow = 27;

// Turns the char16_t literals used throughout these tables into QStrings.
QString S(const char16_t* text) { return QString::fromUtf16(text); }

// Row caption, Inst, then the sign of the Avg and Max rows.
const std::vector<TTableColumn> kPowerColumns = {
    {2, 30, u""}, {32, 62, u"Inst"}, {94, 20, u""}, {114, 54, u"Avg"}, {168, 54, u"Max"}};
// Columns 1 to 3 are where BuildTable puts the Inst, Avg and Max labels of a cell whose column is
// -1.
const std::vector<TTableColumn> kThreeColumns = {{2, 40, u""}, {42, 60, u"Inst"}, {102, 60, u"Avg"}, {162, 60, u"Max"}};
// Column 2 shows Min instead of Avg. In the THD tables its labels span several rows.
const std::vector<TTableColumn> kThdColumns = {{2, 64, u""}, {66, 52, u"Inst"}, {118, 52, u"Min"}, {170, 52, u"Max"}};
// Neither column has a caption, so the layouts using these columns set captionRow to false.
const std::vector<TTableColumn> kOneColumn = {{2, 80, u""}, {82, 140, u""}};

// Builds four rows of caption (column 0) and Inst value (column 1), then up to two rows of sign,
// Avg and Max in columns 2 to 4. A null avgMax[2 * r] ends those rows. For example, the apparent
// power list {SAvgLabel, SMaxLabel, null, null} gives one row with an empty sign, and no second
// row.
std::vector<TTableCell> PowerCells(const char16_t* inst[4], const char16_t* caps[4], const char16_t* avgMax[4])
{
    std::vector<TTableCell> cells;
    for (int r = 0; r < 4; ++r) {
        cells.push_back({nullptr, caps[r], 0, r, 1});
        cells.push_back({inst[r], nullptr, 1, r, 1});
    }
    const char16_t* signs[2] = {u"+", u"-"};
    for (int r = 0; r < 2 && avgMax[2 * r]; ++r) {
        // The +/- signs appear only when both a positive and a negative pair exist, that is, when
        // avgMax[1] and avgMax[2] are both set.
        cells.push_back({nullptr, avgMax[1] && avgMax[2] ? signs[r] : u"", 2, r, 1});
        cells.push_back({avgMax[2 * r], nullptr, 3, r, 1});
        cells.push_back({avgMax[2 * r + 1], nullptr, 4, r, 1});
    }
    return cells;
}

// Returns the twelve tables in the fixed order that kFrames and BuildMeasureTables index by
// position. Inserting or reordering a layout requires the same change in both of them.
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
    // The null entries leave apparent power with a single unsigned Avg/Max row.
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
        std::vector<TTableCell> cells;
        int r = 0;
        for (const auto& [caption, stem] : rows) {
            cells.push_back({nullptr, caption, 0, r, 1});
            // Column -1 stores only the stem. BuildTable appends InstLabel, AvgLabel and MaxLabel
            // to it and places the three labels in columns 1 to 3 of the same row.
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

    // The Min and Max labels start at row 0 with rows = 3. Each is one label spanning the three
    // voltage rows.
    layouts.push_back({u"ThdP2pVoltagePanel", u"ThdP2pVoltageTitleLabel", true, kThdColumns,
                       {{nullptr, u"U12", 0, 0, 1}, {u"ThdU12InstLabel", nullptr, 1, 0, 1},
                        {nullptr, u"U23", 0, 1, 1}, {u"ThdU23InstLabel", nullptr, 1, 1, 1},
                        {nullptr, u"U31", 0, 2, 1}, {u"ThdU31InstLabel", nullptr, 1, 2, 1},
                        {u"ThdUMinLabel", nullptr, 2, 0, 3}, {u"ThdUMaxLabel", nullptr, 3, 0, 3}}});
    layouts.push_back({u"ThdVoltagePanel", u"ThdVoltageTitleLabel", false, kOneColumn,
                       {{nullptr, u"V1", 0, 0, 1}, {u"ThdV1Label", nullptr, 1, 0, 1},
                        {nullptr, u"V2", 0, 1, 1}, {u"ThdV2Label", nullptr, 1, 1, 1},
                        {nullptr, u"V3", 0, 2, 1}, {u"ThdV3Label", nullptr, 1, 2, 1}}});
    // The Min and Max of I1 to I3 span rows 0 to 2. IN has its own single-row Min and Max in row
    // 3.
    layouts.push_back({u"ThdCurrentPanel", u"ThdCurrentTitleLabel", true, kThdColumns,
                       {{nullptr, u"I1", 0, 0, 1}, {u"ThdI1InstLabel", nullptr, 1, 0, 1},
                        {nullptr, u"I2", 0, 1, 1}, {u"ThdI2InstLabel", nullptr, 1, 1, 1},
                        {nullptr, u"I3", 0, 2, 1}, {u"ThdI3InstLabel", nullptr, 1, 2, 1},
                        {nullptr, u"IN", 0, 3, 1}, {u"ThdINInstLabel", nullptr, 1, 3, 1},
                        {u"ThdIMinLabel", nullptr, 2, 0, 3}, {u"ThdIMaxLabel", nullptr, 3, 0, 3},
                        {u"ThdINMinLabel", nullptr, 2, 3, 1}, {u"ThdINMaxLabel", nullptr, 3, 3, 1}}});
    return layouts;
}

// Where the frames of TableLayouts() stand in their layouts, in the same order, and their title keys' stems and
// English titles.
struct TFrame {
    // The frame's rectangle in its parent layout widget.
    QRect place;
    const char* stem;
    const char* englishTitle;
};
// Each height is two pixels past the last table row. ActivePower has a caption row, so it gets 28
// + 27 + 4 × 27 = 163, plus 2, giving 165. ResidualCurrent has no caption row, so it gets 28 + 27
// = 55, plus 2, giving 57.
const TFrame kFrames[12] = {
    {{0, 45, 224, 165}, "ActivePower", "Active power [kW]"},
    {{238, 45, 224, 165}, "ReactivePower", "Reactive power [kvar]"},
    {{0, 245, 224, 165}, "ApparentPower", "Apparent power [kVA]"},
    {{238, 245, 224, 138}, "PowerFactor", "Power factor"},
    {{0, 45, 224, 138}, "P2PVoltage", "Phase to phase voltage [V]"},
    {{238, 45, 224, 138}, "Voltage", "Voltage [V]"},
    {{0, 245, 224, 192}, "Current", "Current [A]"},
    {{238, 245, 224, 84}, "Frequency", "Frequency [Hz]"},
    {{238, 380, 224, 57}, "ResidualCurrent", "Residual current [mA]"},
    {{0, 45, 224, 138}, "ThdP2PVoltage", "Chained voltage THD [%]"},
    {{238, 45, 224, 111}, "ThdVoltage", "Voltage THD [%]"},
    {{0, 245, 224, 165}, "ThdCurrent", "Current THD [%]"},
};

// One harmonics chart: its widget name prefix, its Y position in the layout, and its series names.
struct THarmonicsChartDef {
    const char16_t* prefix;
    int y;
    std::initializer_list<const char16_t*> series;
};
// Each outer frame is 125 high (95 + 30), so the Y values 45, 191 and 336 leave a gap of about 20
// pixels between the charts.
const THarmonicsChartDef kHarmonicsCharts[3] = {
    {u"U", 45, {u"U12", u"U23", u"U31"}},
    {u"V", 191, {u"V1", u"V2", u"V3"}},
    {u"I", 336, {u"I1", u"I2", u"I3", u"IN"}},
};

// Copies a chart's series names into the QStringList that THarmonicsFrame and the legend use.
QStringList Series(const THarmonicsChartDef& chart)
{
    QStringList series;
    for (const char16_t* name : chart.series)
        series << S(name);
    return series;
}

} // namespace

// Lays out every label in absolute pixels: the title band from y 2 to 28, then the optional
// caption row, then rows kRow high. A cell's x and width come from its column entry, so a cell's
// column must index layout.columns.
void BuildTable(QWidget* panel, const TTableLayout& layout)
{
    const QString cell = QStringLiteral("LabelTableCellStyle");
    const QString caption = QStringLiteral("LabelTableTitle2Style");
    // The title label is created with no text. LoadMeasureTitles later fills it by its name.
    TableLabel(panel, S(layout.title), QStringLiteral("LabelTableTitle1Style"), {2, 2, layout.width - 4, 26},
               QString(), true);
    // Columns with an empty caption, such as row-caption or sign columns, get no caption label.
    if (layout.captionRow)
        for (const TTableColumn& column : layout.columns)
            if (*column.caption)
                TableLabel(panel, column.name ? S(column.name) : QString(), caption, {column.x, 28, column.width, kRow},
                           S(column.caption), true);
    // Value rows start at 55 below a caption row, or at 28 directly under the title.
    const int top = layout.captionRow ? 28 + kRow : 28;
    // For example, ThdUMinLabel (column 2, row 0, rows 3, kThdColumns with a caption row) gets x
    // 118, y 55, width 52 and height 81.
    const auto place = [&](int column, int row, int rows) {
        const TTableColumn& c = layout.columns[size_t(column)];
        return QRect(c.x, top + row * kRow, c.width, rows * kRow);
    };
    for (const TTableCell& c : layout.cells) {
        // A cell without a label is a row caption. It uses the caption style unless the cell names
        // its own, and it is unnamed unless name is set.
        if (!c.label) {
            TableLabel(panel, c.name ? S(c.name) : QString(), c.style ? S(c.style) : caption,
                       place(c.column, c.row, c.rows), S(c.text), true);
        } else if (c.column < 0) {
            for (int k = 0; k < 3; ++k) {
                static const char16_t* const kinds[3] = {u"InstLabel", u"AvgLabel", u"MaxLabel"};
                TableLabel(panel, S(c.label) + S(kinds[k]), cell, place(k + 1, c.row, c.rows));
            }
        } else {
            // A value label starts empty unless the cell gives it fixed text.
            TableLabel(panel, S(c.label), cell, place(c.column, c.row, c.rows), c.text ? S(c.text) : QString());
        }
    }
}


// Creates one "PanelTableStyle" panel per layout, parented and tagged by homes and placed by
// kFrames at the same index. BuildTable then fills it.
void BuildMeasureTables(QWidget* power, QWidget* vif, QWidget* thd, const TMeasureTags& tags)
{
    const std::vector<TTableLayout> layouts = TableLayouts();
    // The first four frames go to power, the next five to vif and the last three to thd, in
    // TableLayouts' order. This matches the field order of TMeasureTags.
    const std::pair<QWidget*, intptr_t> homes[12] = {
        {power, tags.power[0]}, {power, tags.power[1]}, {power, tags.power[2]}, {power, tags.power[3]},
        {vif, tags.vif[0]},     {vif, tags.vif[1]},     {vif, tags.vif[2]},     {vif, tags.vif[3]},
        {vif, tags.vif[4]},     {thd, tags.thd[0]},     {thd, tags.thd[1]},     {thd, tags.thd[2]},
    };
    for (size_t i = 0; i < layouts.size(); ++i) {
        auto* panel = MakeControl<Panel>(homes[i].first, S(layouts[i].panel), QStringLiteral("PanelTableStyle"),
                                         kFrames[i].place);
        SetTag(panel, homes[i].second);
        BuildTable(panel, layouts[i]);
    }
}

// Loads each table's title from section. The key is the frame's stem followed by keySuffix, and
// the English title is the default. For example, the first table's key is "ActivePower" followed
// by keySuffix.
void LoadMeasureTitles(const QWidget* root, const char* section, const char* keySuffix)
{
    const std::vector<TTableLayout> layouts = TableLayouts();
    // The key strings are held in this array, so the c_str() pointers stored in rows stay valid
    // until LoadCaptions returns.
    std::string keys[12];
    TCaptionRow rows[12];
    for (size_t i = 0; i < layouts.size(); ++i) {
        keys[i] = std::string(kFrames[i].stem) + keySuffix;
        rows[i] = {section, keys[i].c_str(), kFrames[i].englishTitle, {layouts[i].title}};
    }
    LoadCaptions(root, rows, std::size(rows));
}

// Builds an outer panel h + 30 high. It holds the legend in its top 15 pixels, the chart panel
// from y 15, the axis label to the chart's left, and the order-labels strip below the chart. It
// returns the widgets a chart needs to draw into.
THarmonicsFrame BuildHarmonicsFrame(QWidget* layout, const THarmonicsFrameSpec& spec, intptr_t outerTag,
                                    intptr_t chartTag)
{
    const QString prefix = S(spec.prefix);
    const int h = spec.chartHeight;
    THarmonicsFrame frame;
    frame.series = spec.series;
    auto* outer = MakeControl<Panel>(layout, prefix + QStringLiteral("HarmonicsPanel"),
                                     QStringLiteral("PanelTransparentStyle"), {0, spec.y, 462, h + 30});
    SetTag(outer, outerTag);
    frame.chart = MakeControl<Panel>(outer, prefix + QStringLiteral("ChartPanel"), QStringLiteral("PanelChartStyle"),
                                     {33, 15, 429, h});
    SetTag(frame.chart, chartTag);
    // The label is vertically centred in the chart. With h = 95 its top is at (95 − 15) / 2 = 40.
    frame.naLabel = MakeLabel(frame.chart, prefix + QStringLiteral("ChartNaLabel"), QString(),
                              {104, (h - 15) / 2, 220, 15}, Qt::AlignCenter);
    SetFont(frame.naLabel, QStringLiteral("Arial"), 12, true);
    frame.naLabel->setText(QStringLiteral("Data not available"));
    // Starts hidden, and only the label's text is set here.
    frame.naLabel->hide();
    frame.axisLabel = MakeLabel(outer, prefix + QStringLiteral("ChartYLabel"), QString(), {-2, 10, 35, 30},
                                Qt::AlignRight | Qt::AlignVCenter);
    SetFont(frame.axisLabel, QStringLiteral("Arial"), 10);
    frame.axisLabel->setText(QStringLiteral("10 %"));
    // The legend above the chart: a colour square and the series name per series.
    const QStringList& legendTexts = spec.legend.isEmpty() ? spec.series : spec.legend;
    auto* legend =
        MakeControl<Layout>(outer, prefix + QStringLiteral("ChartLegendLayout"), QString(), {33, 0, 429, 15});
    // Legend items sit 60 pixels apart. Item k = 1 puts its colour square at x 66 and its name at
    // x 82, named <prefix>ChartLegend2Panel and <prefix>ChartLegend2Label, with style
    // ColorHarmonicsChart2Style.
    for (int k = 0; k < legendTexts.size(); ++k) {
        const QString item = prefix + QStringLiteral("ChartLegend%1").arg(k + 1);
        MakeControl<Panel>(legend, item + QStringLiteral("Panel"),
                           QStringLiteral("ColorHarmonicsChart%1Style").arg(k + 1), {6 + 60 * k, 1, 12, 12});
        QLabel* name =
            MakeLabel(legend, item + QStringLiteral("Label"), QString(), {22 + 60 * k, 0, 40, 14}, Qt::AlignLeft);
        SetFont(name, QStringLiteral("Arial"), 11);
        name->setText(legendTexts[k]);
    }
    // Placed at y 14 + h, so it spans up to h + 30, the outer panel's bottom.
    frame.orderLabels = MakeControl<Layout>(outer, prefix + QStringLiteral("ChartXLabelsLayout"), QString(),
                                            {33, 14 + h, 429, 16});
    return frame;
}

std::array<THarmonicsFrame, 3> BuildHarmonicsFrames(QWidget* layout, const std::array<intptr_t, 3>& outerTags,
                                                   const std::array<intptr_t, 3>& chartTags)
{
    std::array<THarmonicsFrame, 3> frames;
    for (size_t c = 0; c < 3; ++c) {
        const THarmonicsChartDef& def = kHarmonicsCharts[c];
        // Every chart is 95 high and passes an empty legend, so each legend shows its series
        // names.
        frames[c] = BuildHarmonicsFrame(layout, {def.prefix, def.y, 95, Series(def), {}}, outerTags[c], chartTags[c]);
    }
    return frames;
}

// Relies on the names BuildHarmonicsFrame gives. Renaming a widget there requires the same change
// here.
std::array<THarmonicsFrame, 3> FindHarmonicsFrames(const QWidget* root)
{
    std::array<THarmonicsFrame, 3> frames;
    for (size_t c = 0; c < 3; ++c) {
        const QString prefix = S(kHarmonicsCharts[c].prefix);
        THarmonicsFrame& frame = frames[c];
        frame.series = Series(kHarmonicsCharts[c]);
        // findChild returns null for a name it cannot find, so a missing frame leaves null
        // pointers while its series list is still filled.
        frame.chart = root->findChild<QWidget*>(prefix + QStringLiteral("ChartPanel"));
        frame.orderLabels = root->findChild<QWidget*>(prefix + QStringLiteral("ChartXLabelsLayout"));
        frame.axisLabel = root->findChild<QLabel*>(prefix + QStringLiteral("ChartYLabel"));
        frame.naLabel = root->findChild<QLabel*>(prefix + QStringLiteral("ChartNaLabel"));
    }
    return frames;
}

} // namespace ui
