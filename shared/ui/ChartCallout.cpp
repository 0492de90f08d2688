#include "shared/ui/ChartCallout.h"

#include "shared/ui/Controls.h"
#include "shared/ui/FmtHint.h"
#include "shared/ui/PageFrame.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ui {

namespace {
constexpr int kCalloutWidth = 20;
constexpr int kCalloutLength = 10;
constexpr int kCalloutOffset = 10;
constexpr QSize kPanelSize(120, 40);
constexpr int kPadding = 4; // between a grown callout's text and its edges

// A hint's lines as a callout shows them within width pixels: wrapped at blanks, a word longer than a line broken
// inside it. Beyond maxLines the paragraph of most lines gives up its last ones first (a long name before the
// value under it), its last kept line cut at its end with "\u2026". Returns whether anything was cut.
bool WrapHint(const QString& hint, const QFont& font, int width, int maxLines, QStringList& shown)
{
    struct Paragraph {
        QString text;
        std::vector<int> starts; // of its lines
        bool cut = false;
    };
    std::vector<Paragraph> paragraphs;
    size_t total = 0;
    for (const QString& text : hint.split(u'\n')) {
        const Paragraph& paragraph = paragraphs.emplace_back(Paragraph{text, WrappedLineStarts(text, font, width)});
        total += paragraph.starts.size();
    }
    while (total > size_t(std::max(maxLines, 1))) {
        auto longest = std::max_element(paragraphs.begin(), paragraphs.end(), [](const auto& a, const auto& b) {
            return a.starts.size() < b.starts.size();
        });
        if (longest->starts.size() < 2)
            break;
        longest->starts.pop_back();
        longest->cut = true;
        --total;
    }
    const QFontMetrics metrics(font);
    bool cut = false;
    shown.clear();
    for (const Paragraph& paragraph : paragraphs) {
        for (size_t i = 0; i < paragraph.starts.size(); ++i) {
            const int start = paragraph.starts[i];
            const bool last = i + 1 == paragraph.starts.size();
            if (last && paragraph.cut)
                shown << metrics.elidedText(paragraph.text.mid(start), Qt::ElideRight, width);
            else
                shown << paragraph.text.mid(start, last ? -1 : paragraph.starts[i + 1] - start).trimmed();
        }
        cut = cut || paragraph.cut;
    }
    return cut;
}
} // namespace

TChartCallout::TChartCallout(QWidget* host, QObject* timerOwner, TFraction fraction, THost kind)
    : m_fraction(fraction), m_host(kind)
{
    Panel = MakeControl<CalloutPanel>(host, QStringLiteral("ChartCalloutPanel"),
                                      QStringLiteral("CalloutPanelChartStyle"), {QPoint(), kPanelSize});
    Panel->SetCallout(kCalloutWidth, kCalloutLength, kCalloutOffset);
    Panel->hide();
    // A hint never takes the pointer: where the callout covers it, the bar beneath keeps it (else the callout
    // would close and open again under a pointer at rest).
    SetHitTest(Panel, false);
    // The text fills the body; the pointer keeps the bottom strip.
    Label = MakeLabel(Panel, QStringLiteral("ChartCalloutLabel"), QStringLiteral("LabelCalloutStyle"),
                      {0, 0, kPanelSize.width(), kPanelSize.height() - kCalloutLength}, Qt::AlignCenter);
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
    const QWidget* chart = bar->parentWidget();
    const bool grown = ShowHint(bar->Hint(), chart ? chart->width() : host->width(), int(p.y()));
    const int w = Panel->width();
    const int cw = Panel->CalloutWidth();
    const int reach = w - cw / 2 - 10;
    double left;
    if (grown && chart) {
        // A callout grown for a long hint stays over the chart, its pointer still on the bar.
        const int chartLeft = chart->mapTo(host, QPoint()).x();
        left = std::clamp(p.x() - kCalloutOffset - cw / 2.0, double(chartLeft),
                          double(chartLeft + chart->width() - w));
        int offset = int(std::lround(p.x() - left)) - cw / 2;
        if (offset < 1) {
            left -= 1 - offset;
            offset = 1;
        }
        Panel->SetCallout(cw, Panel->CalloutLength(), offset);
    } else if (reach + bar->x() + bar->width() / 2.0 > (chart ? chart->width() : 0)) {
        Panel->SetCallout(cw, Panel->CalloutLength(), -kCalloutOffset);
        left = p.x() - reach;
    } else {
        Panel->SetCallout(cw, Panel->CalloutLength(), kCalloutOffset);
        left = p.x() - kCalloutOffset - cw / 2.0;
    }
    Panel->move(int(left), int(p.y() - Panel->height()));
    Panel->setVisible(!bar->Hint().isEmpty());
    if (m_host == THost::EmbeddedLayout)
        Panel->raise();
}

bool TChartCallout::ShowHint(const QString& hint, int maxWidth, int room)
{
    // Real line heights: a label of many lines draws each at the unrounded spacing.
    const QFontMetricsF metrics(Label->font());
    const QStringList paragraphs = hint.split(u'\n');
    qreal widest = 0;
    for (const QString& paragraph : paragraphs)
        widest = std::max(widest, metrics.horizontalAdvance(paragraph));
    const int bodyHeight = kPanelSize.height() - kCalloutLength;
    if (widest <= kPanelSize.width() && paragraphs.size() * metrics.lineSpacing() <= bodyHeight) {
        Panel->resize(kPanelSize);
        Label->setGeometry(0, 0, kPanelSize.width(), bodyHeight);
        Label->setText(hint);
        TFormattedHintWindow::SetPlainHint(Label, QString());
        return false;
    }
    // Too wide or too tall for the callout: it grows to show the hint whole, wrapped within maxWidth, up to the
    // room above the bar.
    const int width =
        std::clamp(int(std::ceil(widest)) + 2 * kPadding, kPanelSize.width(), std::max(maxWidth, kPanelSize.width()));
    const int maxLines = int((room - kCalloutLength - 2 * kPadding) / metrics.lineSpacing());
    QStringList lines;
    const bool cut = WrapHint(hint, Label->font(), width - 2 * kPadding, maxLines, lines);
    const int height = std::max(bodyHeight, int(std::ceil(lines.size() * metrics.lineSpacing())) + 2 * kPadding);
    Panel->resize(width, height + kCalloutLength);
    Label->setGeometry(0, 0, width, height);
    Label->setText(lines.join(u'\n'));
    TFormattedHintWindow::SetPlainHint(Label, cut ? hint : QString());
    return true;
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
