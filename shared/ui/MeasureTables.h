#pragma once

#include "shared/ui/HarmonicsChart.h"
#include "shared/ui/ValueTable.h"

#include <array>
#include <cstdint>
#include <vector>

class QWidget;

namespace ui {

// The measure tables of a metering device, one list of rows per sub-tab. No row has a unit: the titles carry it.
extern const TValueRow PowerRows[26];
extern const TValueRow VifRows[37];
extern const TValueRow ThdRows[16];

// A table frame's content: a title, columns (x, width, caption), then cells placed by column and row.
struct TTableColumn {
    int x;
    int width;
    const char16_t* caption;       // empty for a column without caption
    const char16_t* name = nullptr; // the caption label's name, for a caption that text loading sets
};
struct TTableCell {
    const char16_t* label; // a value label's name, or null for a row caption
    const char16_t* text;  // a row caption's design text, or a value label's fixed text
    int column;            // -1: the stem of three labels <label>InstLabel, <label>AvgLabel, <label>MaxLabel
    int row;
    int rows;
    const char16_t* name = nullptr;  // a row caption's name, for a caption the page changes
    const char16_t* style = nullptr; // a row caption's style other than "LabelTableTitle2Style"
};
struct TTableLayout {
    const char16_t* panel;
    const char16_t* title;
    bool captionRow;
    std::vector<TTableColumn> columns;
    std::vector<TTableCell> cells;
    int width = 224;
};
// Fills a table frame with its title label, column captions, row captions and value labels, 27 high rows below
// the title (and the caption row when there is one).
void BuildTable(QWidget* panel, const TTableLayout& layout);

// The Tags of the measure frames, the poll-focus groups their values belong to, in frame order.
struct TMeasureTags {
    std::array<intptr_t, 4> power; // ActivePowerPanel, ReactivePowerPanel, ApparentPowerPanel, PowerFactorPanel
    std::array<intptr_t, 5> vif;   // P2pVoltagePanel, VoltagePanel, CurrentPanel, FrequencyPanel, ResidualCurrentPanel
    std::array<intptr_t, 3> thd;   // ThdP2pVoltagePanel, ThdVoltagePanel, ThdCurrentPanel
};
// The table frames of the Power, V / A / Hz and THD layouts ("PanelTableStyle") at their places, filled with the
// title labels (ActivePowerTitleLabel ...), captions and the value labels of PowerRows, VifRows and ThdRows.
void BuildMeasureTables(QWidget* power, QWidget* vif, QWidget* thd, const TMeasureTags& tags);
// The twelve titles from section; each key is its table's stem ("ActivePower", "P2PVoltage", "ThdCurrent", ...)
// followed by keySuffix.
void LoadMeasureTitles(const QWidget* root, const char* section, const char* keySuffix);

// The harmonics charts U (phase-to-phase voltages), V (phase voltages) and I (currents) in a Harmonics layout:
// <p>HarmonicsPanel ("PanelTransparentStyle", 462 x 125) at Y 45, 191 and 336 with <p>ChartPanel ("PanelChartStyle",
// 429 x 95) holding the hidden <p>ChartNaLabel ("Data not available"), <p>ChartYLabel, the legend
// <p>ChartLegendLayout (<p>ChartLegend<n>Panel "ColorHarmonicsChart<n>Style" and <p>ChartLegend<n>Label per series)
// and <p>ChartXLabelsLayout. Tags: of each outer panel and of each chart panel.
std::array<THarmonicsFrame, 3> BuildHarmonicsFrames(QWidget* layout, const std::array<intptr_t, 3>& outerTags,
                                                   const std::array<intptr_t, 3>& chartTags);
// One chart's frame, as BuildHarmonicsFrames builds each: <prefix>HarmonicsPanel at Y y in layout, 462 wide, its
// chart panel chartHeight high, bars tagged with series, the legend captioned legend (the series when empty).
struct THarmonicsFrameSpec {
    const char16_t* prefix;
    int y;
    int chartHeight;
    QStringList series;
    QStringList legend;
};
THarmonicsFrame BuildHarmonicsFrame(QWidget* layout, const THarmonicsFrameSpec& spec, intptr_t outerTag,
                                    intptr_t chartTag);
// The same frames found by name below root; a chart root lacks has no chart panel.
std::array<THarmonicsFrame, 3> FindHarmonicsFrames(const QWidget* root);

} // namespace ui
