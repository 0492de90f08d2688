#pragma once

#include <QString>

#include <array>
#include <functional>
#include <vector>

class QLabel;
class QObject;
class QTimer;
class QWidget;
namespace ui {
class ProgressBar;
class TChartCallout;
class TabItem;
} // namespace ui

namespace tolvane {

class TSensor;
namespace global {
struct TSettings;
}

// The recorded consumption of one device as three bar charts (today and yesterday by hour, this and last month by
// day, this and last year by month), each with the two periods' totals and costs. The charts are built into the
// host's DailyConsumptionPanel, MonthlyConsumptionPanel and YearlyConsumptionPanel.
class TConsumptionCharts {
public:
    struct THost {
        ui::TabItem* energy = nullptr; // refreshed while it is its tab control's selected item
        std::function<bool(const QString&)> isOnGeneralTab;
        ui::TChartCallout* callout = nullptr;
    };
    struct TChart {
        QWidget* panel = nullptr; // DChartPanel, MChartPanel, YChartPanel
        QLabel* naLabel = nullptr;
        QLabel* yLabel = nullptr;
        std::array<QLabel*, 4> totals{}; // this period, its cost, the previous period, its cost
        std::vector<ui::ProgressBar*> bars; // slot-major: this period's bar, then the previous period's
        std::vector<QLabel*> xLabels;
    };

    explicit TConsumptionCharts(QWidget* form);

    // Builds every chart's controls, bars and x labels into the frames found by name below the form.
    void CreateConsumptionBars(const std::function<void(QObject*)>& enter, const std::function<void(QObject*)>& leave);
    void SetHost(const THost& host) { m_host = host; }
    // The year chart's x labels from the month short names.
    void LoadTexts();

    // The refresh: nothing unless the charts can be seen; otherwise arms timer for one minute after the next
    // quarter hour and shows the device's three periods read at the platform clock's now.
    void Refresh(const TSensor& device, const global::TSettings& settings, QTimer& timer);

    const std::array<TChart, 3>& Charts() const { return m_charts; }

private:
    QWidget* m_form;
    THost m_host;
    std::array<TChart, 3> m_charts;
};

} // namespace tolvane
