#pragma once

#include "shared/ui/HarmonicsChart.h"
#include "shared/ui/MeasureTables.h"
#include "tolvane/panels/DevicePanels.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QWidget;
namespace ui {
class TChartCallout;
class TabItem;
} // namespace ui

namespace tolvane {

class TSensor;

using ui::PowerRows;
using ui::ThdRows;
using ui::VifRows;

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
        ui::TChartCallout* callout = nullptr; // set before CreateHarmonicsBars
    };

    TMeasurePanels(QWidget* form, const QString& section);

    // The tables and chart frames of the Power, V / A / Hz, THD and Harmonics sub-tabs at their places with their
    // Tags, and the EN 50160 lines of the THD and Harmonics sub-tabs (returned in that order).
    static std::pair<QLabel*, QLabel*> BuildFrames(QWidget* power, QWidget* vif, QWidget* thd, QWidget* harmonics);
    // Builds the bars and x labels of the three harmonic charts into their frames (found by name). enter and
    // leave are the host's bar handlers.
    void CreateHarmonicsBars(const std::function<void(QObject*)>& enter, const std::function<void(QObject*)>& leave);
    void SetHost(const THost& host) { m_host = host; }
    // The table titles from the host's section and the charts' "no data" notes.
    void LoadTexts();

    // Refreshes the tables, the EN 50160 line and the charts; nothing while the host's measure item is hidden.
    void UpdateMeasureTab(const TSensor& device);

    // U, V and I once CreateHarmonicsBars has run.
    const std::vector<ui::THarmonicsChart>& Charts() const { return m_charts; }

private:
    bool GroupShown(const ui::TabItem* item) const;

    QWidget* m_form;
    QString m_section;
    THost m_host;
    ui::TValueTable m_power;
    ui::TValueTable m_vif;
    ui::TValueTable m_thd;
    std::vector<ui::THarmonicsChart> m_charts;
};

} // namespace tolvane
