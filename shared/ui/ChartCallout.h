#pragma once

#include <QObject>
#include <QPointer>

class QLabel;
class QTimer;
class QWidget;

namespace ui {

class CalloutPanel;
class ProgressBar;

// The hint callout of a page's chart bars: half a second after the mouse came to rest on a bar, a small panel
// with a pointer opens above the bar's filled part with the bar's hint; it closes when the mouse leaves. A hint too
// wide for the callout (a long name) widens it up to the chart's width, wrapped within that. States:
// idle (no bar, timer off, hidden), pending (bar, timer on, hidden), shown (bar, timer off, visible).
// Each page keeps its handlers ChartBarsMouseEnter, ChartBarsMouseLeave and ChartCalloutTimerTimer and calls
// MouseEnter, MouseLeave and TimerTick from them; the page wires Timer's timeout to its ChartCalloutTimerTimer.
class TChartCallout {
public:
    // Where the fill's top is measured from: bars with a raised (negative) Min, or bars whose Min is 0.
    enum class TFraction { AboveMin, AboveZero };
    // The host of the callout: a page's scene root, or the MainLayout of a panel embedded in another page's
    // scene, where the callout is also brought to the front of the panel's other controls.
    enum class THost { Scene, EmbeddedLayout };

    // Creates ChartCalloutPanel (120 x 40, hidden, pointer at the bottom) with ChartCalloutLabel in host, and
    // ChartCalloutTimer (500 ms, off) owned by timerOwner.
    TChartCallout(QWidget* host, QObject* timerOwner, TFraction fraction, THost kind = THost::Scene);

    CalloutPanel* Panel = nullptr;
    QLabel* Label = nullptr;
    QTimer* Timer = nullptr;

    // The timer's Tag: the bar whose callout is pending or shown; none once that bar is gone.
    ProgressBar* Bar() const { return m_bar.data(); }

    // A bar's mouse-enter: the sender becomes the Tag (none unless it is a bar); the timer runs exactly then.
    void MouseEnter(QObject* sender);
    // A bar's mouse-leave: back to idle.
    void MouseLeave();
    // The timer's tick, or a page's direct call: places and shows the callout of the Tag's bar once.
    void TimerTick();
    // For a page's refresh that just set bar: when it is the Tag's bar, the callout follows its new value and
    // hint, or, when the bar has nothing to show, is hidden with its timer off (the Tag stays).
    void BarUpdated(const ProgressBar* bar, bool hasValue);
    // Back to idle, as before the page frees the bars it shows.
    void Reset();

private:
    void Hide();
    // Sizes the callout for hint and shows it: as designed when it fits, else grown to show it whole, at most
    // maxWidth wide and room high (its last line cut beyond that). Returns whether the callout grew.
    bool ShowHint(const QString& hint, int maxWidth, int room);

    QPointer<ProgressBar> m_bar;
    TFraction m_fraction;
    THost m_host;
};

} // namespace ui
