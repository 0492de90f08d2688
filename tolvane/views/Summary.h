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
class PieSlice;
class ProgressBar;
class StayDownButton;
class TChartCallout;
class TabControl;
class TabItem;
} // namespace ui

namespace tolvane {

// The grand total of the installation as its loads record it: on the Electricity tab a bar chart of the electric
// loads (the chosen period beside the one before) and six totals with costs; on the Overall tab electricity, gas and
// water of both periods with costs, and a pie splitting this period's cost.
class TViewSummaryForm : public TPage {
    Q_OBJECT
public:
    explicit TViewSummaryForm(TMainForm& mainForm);
    ~TViewSummaryForm() override;

    static constexpr int kBarGroups = 14;

    // One row of the Overall tab's tables, or one pie legend.
    struct TPeriodRow {
        QLabel* Tag = nullptr;
        QLabel* Value = nullptr;
        QLabel* Cost = nullptr;
    };
    struct TPeriodPanel {
        ui::Panel* Panel = nullptr;
        QLabel* Title = nullptr;
        QLabel* QuantityTitle = nullptr;
        QLabel* ValueTitle = nullptr;
        QLabel* CostTitle = nullptr;
        std::array<TPeriodRow, 3> Rows;  // electricity, gas, water
    };
    struct TTotalPanel {
        ui::Panel* Panel = nullptr;
        QLabel* Title = nullptr;
        QLabel* Consumption1 = nullptr;
        QLabel* Consumption2 = nullptr;
    };
    struct TPieLegend {
        ui::Layout* Layout = nullptr;
        QLabel* Percentage = nullptr;
        TPeriodRow Row;
    };

    ui::Layout* ButtonsLayout = nullptr;
    ui::StayDownButton* ElectricityButton = nullptr;
    ui::StayDownButton* OverallButton = nullptr;
    ui::StayDownButton* ChartDayButton = nullptr;
    ui::StayDownButton* ChartMonthButton = nullptr;
    ui::StayDownButton* ChartYearButton = nullptr;
    ui::TabControl* TabControl = nullptr;
    ui::TabItem* ElectricityTabItem = nullptr;
    ui::TabItem* OverallTabItem = nullptr;
    QWidget* ElectricityLayout = nullptr;
    QWidget* OverallLayout = nullptr;
    // Today, yesterday, this month, last month, this year, last year.
    std::array<TTotalPanel, 6> Totals;
    ui::Panel* ChartPanel = nullptr;
    QLabel* ChartNaLabel = nullptr;
    ui::Layout* ChartXLabelsLayout = nullptr;
    QLabel* ChartYLabel = nullptr;
    ui::Panel* ChartLegend1Panel = nullptr;
    ui::Panel* ChartLegend2Panel = nullptr;
    QLabel* ChartLegend1Label = nullptr;
    QLabel* ChartLegend2Label = nullptr;
    TPeriodPanel ThisPeriod;
    TPeriodPanel LastPeriod;
    ui::Layout* PieLayout = nullptr;
    // Electricity, gas, water.
    std::array<ui::PieSlice*, 3> Pies{};
    std::array<TPieLegend, 3> PieLegends;
    QTimer* UpdateTimer = nullptr;
    std::unique_ptr<ui::TChartCallout> Callout;

    int chartPeriod = 0;  // 0 day, 1 month, 2 year
    std::vector<views::TBarGroup> chartBars;
    std::vector<QLabel*> chartXLabels;

    void FormCreate() override;
    void FormShow() override;
    void FormHide() override;
    void LoadTexts() override;

    void TypeButtonClick(QObject* sender);
    void ChartPeriodButtonClick(QObject* sender);
    void UpdateTimerTimer();
    void ChartBarsMouseEnter(QObject* sender);
    void ChartBarsMouseLeave(QObject* sender);
    void ChartCalloutTimerTimer();

    void BuildChart();
    void RefreshElectricity();
    void RefreshOverall();

    // The pie's legends placed for the slices' middle angles (degrees); the placement moves the angles until no two
    // legends overlap, at most 360 times. Returns the angles finally used.
    std::array<double, 3> PlaceLegends(std::array<double, 3> middles);

private:
    void PlaceLegend(TPieLegend& legend, double middleDegrees);
};

// The three shares of a total cost in percent, one decimal each, adding up to 100.0: each share truncated to
// its tenth and the rest given to the one that lost most by that (the first on a tie); all 0 when the total is 0.
std::array<double, 3> CostShares(const std::array<double, 3>& costs);

} // namespace tolvane
