#include "shared/ui/ChartCallout.h"

#include "shared/ui/Controls.h"
#include "shared/ui/PageFrame.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace ui {

namespace {
constexpr int kCalloutWidth = 20;
constexpr int kCalloutLength = 10;
constexpr int kCalloutOffset = 10;
} // namespace

TChartCallout::TChartCallout(QWidget* host, QObject* timerOwner, TFraction fraction, THost kind)
    : m_fraction(fraction), m_host(kind)
{
    Panel = MakeControl<CalloutPanel>(host, QStringLiteral("ChartCalloutPanel"),
                                      QStringLiteral("CalloutPanelChartStyle"), {0, 0, 120, 40});
    Panel->SetCallout(kCalloutWidth, kCalloutLength, kCalloutOffset);
    Panel->hide();
    // The text fills the body; the pointer keeps the bottom strip.
    Label = MakeLabel(Panel, QStringLiteral("ChartCalloutLabel"), QStringLiteral("LabelCalloutStyle"),
                      {0, 0, 120, 40 - kCalloutLength}, Qt::AlignCenter);
    SetFont(Label, QStringLiteral("Arial"), 11);
    Timer = new QTimer(timerOwner);
    Timer->setObjectName(QStringLiteral("ChartCalloutTimer"));
    Timer->setInterval(500);
}

void TChartCallout::MouseEnter(QObject* sender)
{
    m_bar = qobject_cast<ProgressBar*>(sender);
    if (m_bar)
        Timer->start();
    else
        Timer->stop();
}

void TChartCallout::MouseLeave()
{
    m_bar = nullptr;
    Timer->stop();
    Hide();
}

void TChartCallout::Hide() { Panel->hide(); }

void TChartCallout::TimerTick()
{
    ProgressBar* bar = m_bar.data();
    Timer->stop();
    if (!bar) {
        Hide();
        return;
    }
    // The top centre of the bar's filled part; its bottom when the value lies below Min.
    const double span = m_fraction == TFraction::AboveMin ? bar->Max() - bar->Min() : bar->Max();
    const double above = (bar->Max() - bar->Value()) / span;
    const double f = std::min(1.0, above);
    const QPointF anchor(bar->width() / 2.0, f * bar->height());
    // Mapped into the callout's own parent: the scene, or the embedded layout (its scene origin taken off).
    QWidget* host = Panel->parentWidget();
    const QPointF p = bar->mapTo(host, anchor);
    const int w = Panel->width();
    const int cw = Panel->CalloutWidth();
    const int reach = w - cw / 2 - 10;
    const QWidget* chart = bar->parentWidget();
    double left;
    if (reach + bar->x() + bar->width() / 2.0 > (chart ? chart->width() : 0)) {
        Panel->SetCallout(cw, Panel->CalloutLength(), -kCalloutOffset);
        left = p.x() - reach;
    } else {
        Panel->SetCallout(cw, Panel->CalloutLength(), kCalloutOffset);
        left = p.x() - kCalloutOffset - cw / 2.0;
    }
    Panel->move(int(left), int(p.y() - Panel->height()));
    Label->setText(bar->Hint());
    Panel->setVisible(!bar->Hint().isEmpty());
    if (m_host == THost::EmbeddedLayout)
        Panel->raise();
}

void TChartCallout::BarUpdated(const ProgressBar* bar, bool hasValue)
{
    if (!bar || bar != m_bar.data())
        return;
    if (hasValue) {
        TimerTick();
    } else {
        Timer->stop();
        Hide();
    }
}

void TChartCallout::Reset()
{
    m_bar = nullptr;
    Timer->stop();
    Hide();
}

} // namespace ui
