#pragma once

#include <QDateTime>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QFont;
class QLabel;
class QObject;
class QTimer;
class QWidget;
namespace ui {
class ProgressBar;
class StayDownButton;
} // namespace ui

namespace tolvane {

class TConsumption;
class TLoad;
class TMeasureGroup;
class TMeasureGroups;
class TSensor;
namespace global {
struct TSettings;
}

// What the consumption views and the device pages' consumption charts share: when they refresh, how they read,
// how they write amounts and costs, and how their bar charts are built and scaled. Main thread only.
namespace views {

// Milliseconds from now to one minute after the next quarter-hour mark, at now's second. Counted on the UTC
// instant, so a daylight-saving change never stretches or reverses it (every zone's offset is whole quarters).
int RefreshInterval(const QDateTime& now);
// Sets the timer's interval by that rule from the platform clock's now; a running timer restarts.
void ArmRefreshTimer(QTimer& timer);

// The reads of one refresh: all at the same now (the platform clock's local time when made). A missing yearly
// database is no failure; the first failed read ends the reading, and every later read is skipped.
class TRefreshReads {
public:
    TRefreshReads();
    explicit TRefreshReads(const QDateTime& now) : m_now(now) {}

    const QDateTime& Now() const { return m_now; }
    bool Failed() const { return m_failed; }
    // True when the series was read; false when this read failed or an earlier one had.
    bool Read(const TLoad& load, TConsumption& series);
    bool Read(const TSensor& device, TConsumption& series);
    bool Read(const TMeasureGroup& group, int32_t loadId, TConsumption& series);

private:
    bool Note(bool ok);

    QDateTime m_now;
    bool m_failed = false;
};

// The settings' cost of one unit of the measure type (kWh of electricity, m³ of gas or water); 0 for any other.
double UnitCost(const global::TSettings& settings, int32_t measureType);
// An amount as the views show it; axis labels and bar hints leave out the gas energy equivalent.
QString AmountText(const global::TSettings& settings, double amount, int32_t measureType, bool withoutEquivalent);
// The cost of an amount: two decimals and the currency symbol.
QString CostText(const global::TSettings& settings, double amount, int32_t measureType);
// A sum of money with the currency symbol.
QString MoneyText(const global::TSettings& settings, double money, int decimals = 2);

// A view's UpdateTimer: 60 s, off until the page arms it, its timeout the page's refresh.
QTimer* MakeRefreshTimer(QObject* owner, const std::function<void()>& refresh);
// One of a view's stay-down tab buttons (86 x 28, "ButtonTabItemStyle") at x in its buttons layout.
ui::StayDownButton* MakeTabButton(QWidget* parent, const QString& name, int x);
// The enabled measure groups by name, ignoring case, taken under the collection's read lock.
std::vector<const TMeasureGroup*> EnabledGroupsByName(const TMeasureGroups& groups);

// The short name of a month (1 to 12) in the current language: "Jan" to "Dec" by default.
QString MonthShortName(int month);

// A row of bar groups: two vertical bars per group, bar 1 at originX + pitch x i, bar 2 after bar 1 and gap1.
struct TBarRow {
    int count = 0;
    int width1 = 0;
    int gap1 = 0;
    int width2 = 0;
    int pitch = 0;
    int originX = 0;
    int top = 0;
    int height = 0;
};
// The mouse events of a page's bars: its ChartBarsMouseEnter and ChartBarsMouseLeave, given the bar.
struct TBarEvents {
    std::function<void(QObject*)> enter;
    std::function<void(QObject*)> leave;
};
using TBarGroup = std::array<ui::ProgressBar*, 2>;

// One chart bar of series 1 or 2: vertical, style "ProgressBarConsumptionChart<series>Style", empty, its events
// wired.
ui::ProgressBar* MakeChartBar(QWidget* panel, int series, const QRect& geometry, const TBarEvents& events);
// The bars of a row, children of panel, group by group.
std::vector<TBarGroup> BuildBarRow(QWidget* panel, const TBarRow& row, const TBarEvents& events);
// An x-axis label: text centred both ways on one line, in the font of the chart's y label; a text wider than the
// label (a load's name) is cut at its end and whole in its hint, as ui::ShowFittedText shows it.
QLabel* MakeAxisLabel(QWidget* parent, const QRect& geometry, const QFont& font, const QString& text = QString());

// The Min of a bar h pixels high that puts the value 0 three pixels above its bottom, so that any value above 0
// shows: 3 x max / (3 - h).
double RaisedMin(double axisMaximum, int barHeight);
// Max = the axis maximum, Min raised; a value of 0 or none (NaN) sits at Min and draws nothing, others are kept
// below Max. False when the bar shows no value (NaN).
bool SetRaisedBar(ui::ProgressBar& bar, double axisMaximum, double value);

} // namespace views

} // namespace tolvane
