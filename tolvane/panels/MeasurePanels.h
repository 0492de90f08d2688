#pragma once

#include "tolvane/panels/DevicePanels.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QTimer;
class QWidget;
class TSensor;
namespace views {
class TChartCallout;
}
namespace ui {
class ProgressBar;
class TabItem;
} // namespace ui

// The measure tables of a metering device, one list of rows per sub-tab.
extern const TValueRow PowerRows[26];
extern const TValueRow VifRows[37];
extern const TValueRow ThdRows[16];

// The text of a weekly EN 50160 result: 0 ok, 1 THD, 2 harmonics, 3 both, anything else none.
QString EqCheckText(const QString& section, int32_t result);

// The measure and power-quality panels of a device (tables, EN 50160 line, harmonic charts), shared by the pages
// that show them: the host hands over its tab items, how its General tab answers, its text section and the form
// whose labels the refresh finds by name.
class TMeasurePanels {
public:
    struct THost {
        ui::TabItem* measure = nullptr; // the item whose hiding stops every refresh
        ui::TabItem* power = nullptr;
        ui::TabItem* vif = nullptr;
        ui::TabItem* thd = nullptr;
        ui::TabItem* harmonics = nullptr;
        QLabel* eqCheck1 = nullptr;
        QLabel* eqCheck2 = nullptr;
        // True while the host's General item is the selected one; a host without a General tab leaves it empty.
        std::function<bool()> generalSelected;
        std::function<bool(const QString&)> isOnGeneralTab;
        std::function<bool(const QWidget*)> isMovedFromLayout;
        views::TChartCallout* callout = nullptr;
    };

    // One harmonic chart: its bars in creation order (order-major, series within), its scale's last change.
    struct TChart {
        QWidget* panel = nullptr;
        QLabel* naLabel = nullptr;
        QLabel* yLabel = nullptr;
        std::vector<ui::ProgressBar*> bars;
        int seriesCount = 0;
        uint32_t tick = 0;
        // The scale is a raw maximum left by a refresh without data: the next refresh with data rounds it.
        bool unrounded = false;
    };

    TMeasurePanels(QWidget* form, const QString& section);

    // The empty table frames and chart panels of the Power, V / A / Hz, THD and Harmonics sub-tabs at their places
    // with their Tags, and the EN 50160 lines of the THD and Harmonics sub-tabs (returned in that order).
    static std::pair<QLabel*, QLabel*> BuildFrames(QWidget* power, QWidget* vif, QWidget* thd, QWidget* harmonics);
    // Fills the table frames (found by name below the form) with titles, captions and value labels.
    void BuildTables();
    // Builds the bars, axis and x labels of the three harmonic charts into their chart panels (found by name).
    // enter and leave are the host's bar handlers.
    void CreateHarmonicsBars(const std::function<void(QObject*)>& enter, const std::function<void(QObject*)>& leave);
    void SetHost(const THost& host) { m_host = host; }
    // The table titles from the host's section and the charts' "no data" notes.
    void LoadTexts();

    // Refreshes the tables, the EN 50160 line and the charts; nothing while the host's measure item is hidden.
    void UpdateMeasureTab(const TSensor& device);

    const std::array<TChart, 3>& Charts() const { return m_charts; }

private:
    void UpdateChart(TChart& chart, const TSensor& device);
    bool GroupShown(const ui::TabItem* item) const;

    QWidget* m_form;
    QString m_section;
    THost m_host;
    TValueTable m_power;
    TValueTable m_vif;
    TValueTable m_thd;
    std::array<TChart, 3> m_charts;
};
