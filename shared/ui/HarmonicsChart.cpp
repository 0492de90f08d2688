/*
 * Builds a bar per series and odd harmonic order in the host's panel and, on each refresh, reads
 * every bar's variable through a lookup, derives one axis maximum shared by all bars, and sets the
 * bars, hints and both labels. The scale rises at once, falls only once kScaleHold ms have passed
 * since its last change, and takes the raw maximum unrounded while data is missing. m_tick and
 * m_unrounded carry that state from one refresh to the next.
 */
#include "shared/ui/HarmonicsChart.h"

#include "platform/Clock.h"
#include "shared/MiscRout.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "shared/ui/PageFrame.h"

#include <QLabel>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
// ms a lower maximum must wait after the last scale change; kScaleFree backdates m_tick so the
// next refresh may lower the scale at once.
constexpr uint32_t kScaleHold = 5000;
constexpr uint32_t kScaleFree = 10000;

// Truncates: 12.7 shows as "12 %".
QString AxisText(double scale) { return QString::number(std::trunc(scale), 'f', 0) + QStringLiteral(" %"); }
} // namespace

QString HarmonicVariableName(const QString& series, int order)
{
    // Example: series "L1", order 5 gives "H L1 r5".
    return QStringLiteral("H %1 r%2").arg(series).arg(order);
}

THarmonicsChart::THarmonicsChart(THost host) : m_host(std::move(host))
{
    const THarmonicsFrame& frame = m_host.frame;
    const THarmonicsGeometry& g = m_host.geometry;
    const int series = SeriesCount();
    // Bar b is order index b / series and series b % series, which Order and Refresh rely on.
    m_bars.reserve(size_t(g.orders * series));
    for (int j = 0; j < g.orders; ++j) {
        for (int k = 0; k < series; ++k) {
            // Example, module geometry, order index 1, series 2: x = 1 + 16 + 36 = 53.
            auto* bar = MakeControl<ProgressBar>(frame.chart, QString(),
                                                 QStringLiteral("ProgressBarHarmonicsChart%1Style").arg(k + 1),
                                                 {g.firstX + g.seriesStep * k + g.orderStep * j, 0, g.barWidth,
                                                  frame.chart->height()});
            bar->setOrientation(Qt::Vertical);
            bar->SetMin(0.0);
            bar->SetMax(m_scale);
            bar->SetValue(0.0);
            bar->setProperty("tagString", frame.series[k]);
            if (m_host.enter)
                QObject::connect(bar, &ProgressBar::MouseEnter, bar, [bar, enter = m_host.enter] { enter(bar); });
            if (m_host.leave)
                QObject::connect(bar, &ProgressBar::MouseLeave, bar, [bar, leave = m_host.leave] { leave(bar); });
            m_bars.push_back(bar);
        }
        QLabel* label = MakeLabel(frame.orderLabels, QString(), QString(), {g.orderStep * j, 2, g.labelWidth, 15},
                                  Qt::AlignCenter);
        label->setFont(frame.axisLabel->font());
        label->setWordWrap(false);
        // Index 0 gives H3, index 11 gives H25.
        label->setText(QStringLiteral("H%1").arg(2 * j + 3));
    }
    frame.axisLabel->setText(AxisText(m_scale));
    m_tick = platform::currentClock().tickCount() - kScaleFree;
}

void THarmonicsChart::Refresh(const TLookup& lookup)
{
    const uint32_t now = platform::currentClock().tickCount();
    const QStringList& series = m_host.frame.series;
    m_values.resize(m_bars.size());
    bool notAvailable = false;
    int validCount = 0;
    double raw = 0.0;
    // A present variable whose read failed ends the scan; later entries of m_values keep the
    // previous scan's values, unused since no bar shows then. Variables not present are skipped
    // without ending it.
    for (size_t b = 0; b < m_bars.size() && !notAvailable; ++b) {
        THarmonicValue& v = m_values[b];
        v = lookup(series[qsizetype(b % series.size())], Order(b));
        if (!v.present)
            continue;
        notAvailable = !v.readGood;
        if (v.valid && (!notAvailable || m_host.failingValueJoinsMaximum)) {
            ++validCount;
            raw = std::max(raw, v.value);
        }
    }
    // A floor of 1 keeps the axis maximum above zero.
    if (raw < 1.0)
        raw = 1.0;
    notAvailable = notAvailable || validCount == 0;

    if (notAvailable) {
        m_scale = raw;
        m_tick = now - kScaleFree;
    } else if (raw > m_scale || (raw < m_scale && now - m_tick > kScaleHold) || m_unrounded) {
        // A maximum equal to the one left while the chart had no data must still get an axis value.
        m_tick = now;
        // Example: scale 50, raw 30 three seconds after the last change keeps 50; after six
        // seconds AxisMaximum(30) replaces it.
        m_scale = AxisMaximum(raw);
    }
    m_unrounded = notAvailable;
    m_host.frame.naLabel->setVisible(notAvailable);
    m_host.frame.axisLabel->setText(AxisText(m_scale));

    for (size_t b = 0; b < m_bars.size(); ++b) {
        ProgressBar* bar = m_bars[b];
        bar->SetMax(m_scale);
        // An available chart was scanned whole; one that is not shows nothing.
        const THarmonicValue& v = m_values[b];
        const bool shows = !notAvailable && v.present && v.valid;
        if (shows) {
            // A bar is never drawn past the axis maximum.
            bar->SetValue(std::min(v.value, m_scale));
            bar->SetHint(QStringLiteral("H%1/%2: %3").arg(Order(b)).arg(series[qsizetype(b % series.size())], v.text));
        } else {
            bar->SetValue(0.0);
            bar->SetHint(QString());
        }
        // The callout hears of every bar, hidden ones with shows false.
        if (m_host.callout)
            m_host.callout->BarUpdated(bar, shows);
    }
}

} // namespace ui
