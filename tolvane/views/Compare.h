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
class Panel;
class PathButton;
class StayDownButton;
class StringComboBox;
class TChartCallout;
} // namespace ui

namespace tolvane {

class TConsumption;

// Two items side by side over the same period: devices, measure groups or loads in any mix. One bar per item for
// the whole period (total chart) or the two items slot by slot (details chart), for the period that contains now
// or the one before it. Amounts when both are devices or loads of one measure type, costs otherwise.
class TViewCompareForm : public TPage {
    Q_OBJECT
public:
    explicit TViewCompareForm(TMainForm& mainForm);
    ~TViewCompareForm() override;

    enum class TItemKind { None, Device, Group, Load };
    // A chosen item, remembered by its kind and database id (never by pointer: a device may be erased and freed
    // while the page is hidden), the list entry last accepted and the item's measure type (-2 a group, -1 none).
    struct TSelection {
        TItemKind kind = TItemKind::None;
        int32_t id = -1;
        int index = -1;
        int32_t measureType = -1;
    };

    ui::Layout* ButtonsLayout = nullptr;
    ui::StayDownButton* TotalButton = nullptr;
    ui::StayDownButton* DetailsButton = nullptr;
    ui::StayDownButton* DayButton = nullptr;
    ui::StayDownButton* MonthButton = nullptr;
    ui::StayDownButton* YearButton = nullptr;
    ui::Layout* SelectionLayout = nullptr;
    std::array<ui::StringComboBox*, 2> SelectionComboBoxes{};
    std::array<ui::Panel*, 2> LegendPanels{};
    std::array<ui::Panel*, 2> SelectionPanels{};
    // Per selection: the amount, the cost.
    std::array<std::array<QLabel*, 2>, 2> ConsumptionLabels{};
    QLabel* PeriodLabel = nullptr;
    ui::Layout* ChartLayout = nullptr;
    ui::Panel* ChartPanel = nullptr;
    QLabel* ChartNaLabel = nullptr;
    ui::Layout* ChartXLabelsLayout = nullptr;
    QLabel* ChartYLabel = nullptr;
    ui::PathButton* BackwardButton = nullptr;
    ui::PathButton* ForwardButton = nullptr;
    QTimer* UpdateTimer = nullptr;
    std::unique_ptr<ui::TChartCallout> Callout;

    int chartType = 0;    // 0 total chart, 1 details chart
    int chartPeriod = 0;  // 0 day, 1 month, 2 year
    bool showPrevious = false;
    std::array<TSelection, 2> Selection;
    int sensorItemCount = 0;
    int groupItemCount = 0;
    std::vector<views::TBarGroup> chartBars;
    std::vector<QLabel*> chartXLabels;

    void FormCreate() override;
    void FormShow() override;
    void FormHide() override;
    void LoadTexts() override;

    void SelectionComboBoxChange(int which);
    void TypeButtonClick(QObject* sender);
    void PeriodButtonClick(QObject* sender);
    void NavigationButtonClick(QObject* sender);
    void RebuildChart();
    void BuildTotalChart();
    void BuildDetailsChart();
    void UpdateTimerTimer();
    void ChartBarsMouseEnter(QObject* sender);
    void ChartBarsMouseLeave(QObject* sender);
    void ChartCalloutTimerTimer();

private:
    void DrawTotalChart(const std::array<TConsumption, 2>& series, const std::array<double, 2>& values);
    void DrawDetailsChart(const std::array<TConsumption, 2>& series);
    // Max, Min, hint and value of one bar, and its callout.
    void DrawBar(ui::ProgressBar* bar, double axis, double value, int32_t measureType);
    QString AxisText(double axis, int32_t measureType) const;
    // Reads the selection's item into series; false when the read failed.
    void ReadSelection(const TSelection& selection, TConsumption& series, views::TRefreshReads& reads) const;
    void EnableNavigation();
};

} // namespace tolvane
