#pragma once

#include "tolvane/shell/Page.h"
#include "tolvane/views/ViewCommon.h"

#include <array>
#include <memory>
#include <vector>

class QLabel;
class QTimer;
namespace ui {
class Layout;
class ListBox;
class ListBoxItem;
class Panel;
class StringComboBox;
class TChartCallout;
} // namespace ui

namespace tolvane {

class TLoad;
class TMeasureGroup;

// One load, or all electric loads together, over the whole installation or within one measure group: today
// against yesterday by hours, this month against last month by days, this year against last year by months, each
// with both periods' totals and costs.
class TViewPartialForm : public TPage {
    Q_OBJECT
public:
    explicit TViewPartialForm(TMainForm& mainForm);
    ~TViewPartialForm() override;

    // One of the three charts; its controls are named with the chart's prefix (D, M, Y).
    struct TEnergyChart {
        ui::Layout* LegendLayout = nullptr;
        ui::Panel* Legend1Panel = nullptr;
        ui::Panel* Legend2Panel = nullptr;
        QLabel* Legend1Label = nullptr;
        QLabel* Legend2Label = nullptr;
        ui::Layout* ConsumptionLayout = nullptr;
        // This period's amount and cost, the previous period's amount and cost.
        std::array<QLabel*, 4> Consumption{};
        ui::Panel* Panel = nullptr;
        ui::Layout* XLabelsLayout = nullptr;
        QLabel* YLabel = nullptr;
        QLabel* NaLabel = nullptr;
        std::vector<views::TBarGroup>* bars = nullptr;
    };

    QLabel* LeftTitleLabel = nullptr;
    ui::StringComboBox* FilterComboBox = nullptr;
    ui::ListBox* ListBox = nullptr;
    QLabel* RightTitleLabel = nullptr;
    ui::Layout* EnergyLayout = nullptr;
    // Day, month, year.
    std::array<TEnergyChart, 3> Charts;
    QTimer* UpdateTimer = nullptr;
    std::unique_ptr<ui::TChartCallout> Callout;

    std::vector<views::TBarGroup> dayBars;
    std::vector<views::TBarGroup> monthBars;
    std::vector<views::TBarGroup> yearBars;
    std::vector<QLabel*> monthLabels;

    void FormCreate() override;
    void FormShow() override;
    void FormHide() override;
    void LoadTexts() override;

    void BuildCharts();
    // The list entry of a load, or of all electric loads (no load): made when item is none, then named.
    ui::ListBoxItem* UpdateListItem(const TLoad* load, ui::ListBoxItem* item);
    void FilterComboBoxChange();
    void ListBoxChange();
    void UpdateTimerTimer();
    void ChartBarsMouseEnter(QObject* sender);
    void ChartBarsMouseLeave(QObject* sender);
    void ChartCalloutTimerTimer();
};

} // namespace tolvane
