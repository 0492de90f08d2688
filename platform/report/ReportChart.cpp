/*
 * Lays out and paints the charts of prepared reports. layoutChart turns ChartData and a rectangle
 * into a ChartLayout, and paintChart draws it. For bars, the layout picks the value-axis steps and
 * measures their labels to place the plot, puts each series' bar in its slot through barSpan, then
 * sets the bottom labels in one or two rows. For a pie, it uses only the first series, shrinks the
 * radius to leave room for the percentage marks, and walks the angles from the rotation.
 * formatPatternValue formats the numbers of both from patterns such as "0.0%".
 */
#include "platform/report/ReportChart.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::report {

namespace {

constexpr double kTick = 4;     // length of a value-axis tick, outward
constexpr double kGap = 2;      // between a tick and its label, and below the plot
constexpr double kMarkGap = 4;  // between a pie and its marks
// Caps the value-axis steps, so a tiny increment cannot make thousands of labels.
constexpr int kMaxAxisLabels = 1000;

const QColor kGridColour(200, 200, 200);

double lineHeight(const QFontMetricsF& fm, const QString& text)
{
    // One font line per line of text: "a\nb" takes twice the font height.
    return fm.height() * double(text.count(QLatin1Char('\n')) + 1);
}

double textWidth(const QFontMetricsF& fm, const QString& text)
{
    double w = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

// Each line of the text cut at its end with an ellipsis to the width, a line that fits kept as it is.
QString cutLines(const QFontMetricsF& fm, const QString& text, double width)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    const QChar ellipsis(0x2026);
    for (QString& line : lines) {
        // A negative room is taken as zero.
        QString cut = fm.elidedText(line, Qt::ElideRight, std::max(width, 0.0));
        // Blanks before the ellipsis are dropped: "New York" cut to "New …" becomes "New…".
        if (cut != line && cut.endsWith(ellipsis)) {
            // no blank left hanging before the ellipsis
            cut.chop(1);
            while (!cut.isEmpty() && cut.back().isSpace())
                cut.chop(1);
            cut += ellipsis;
        }
        line = cut;
    }
    return lines.join(QLatin1Char('\n'));
}

void layoutBars(const ChartData& chart, const QRectF& rect, const QLocale& locale, ChartLayout& out)
{
    const ChartSettings& s = chart.settings;
    const QFontMetricsF fm(s.labelFont.toQFont());
    // A maximum of zero or less is taken as 1, so yOf never divides by zero.
    const double maximum = s.leftAxis.maximum > 0 ? s.leftAxis.maximum : 1;
    double increment = s.leftAxis.increment;
    // An increment that is not positive (NaN included) or gives over 1000 steps falls back to one
    // step: maximum 100 with increment 0.01 gives the labels 0 and 100 only.
    if (!(increment > 0) || maximum / increment > kMaxAxisLabels)
        increment = maximum;

    std::vector<std::pair<double, QString>> values;
    for (int i = 0; i <= kMaxAxisLabels; ++i) {
        const double v = i * increment;
        // The small tolerance keeps a last step that equals the maximum but for rounding, as 3 ×
        // 0.1 against 0.3.
        if (v > maximum * (1 + 1e-9))
            break;
        values.emplace_back(v, formatPatternValue(v, s.leftAxis.labelPattern, locale));
    }
    double labelWidth = 0;
    // At least one line high; half of it is kept above the plot, so the top label is not cut off.
    double topLabel = fm.height();
    for (const auto& [v, text] : values) {
        labelWidth = std::max(labelWidth, textWidth(fm, text));
        topLabel = std::max(topLabel, lineHeight(fm, text));
    }

    size_t count = 0;
    for (const auto& series : chart.points)
        count = std::max(count, series.size());
    const int rows = s.bottomLabels == BottomLabels::Off ? 0 : (s.bottomLabels == BottomLabels::TwoRows ? 2 : 1);

    const double top = rect.top() + (s.blankTitleLine ? fm.height() + kGap : 0) + topLabel / 2;
    // Room for the bottom label rows and a gap, and at least half a line for the lowest axis
    // label.
    const double bottom = rect.bottom() - std::max(rows * fm.height() + kGap, fm.height() / 2);
    const double left = rect.left() + labelWidth + kTick + kGap + 1;
    const double right = rect.right() - kGap;
    // The max calls keep the plot from turning inside out in a rectangle too small for the labels.
    out.plot = QRectF(QPointF(left, top), QPointF(std::max(left, right), std::max(top, bottom)));
    const QRectF& plot = out.plot;
    // Maps 0 to the plot's bottom and the maximum to its top.
    const auto yOf = [&](double v) { return plot.bottom() - v / maximum * plot.height(); };

    // labels from the bottom up; one closer than half its height to the last one drawn is left out
    for (const auto& [v, text] : values) {
        const double h = lineHeight(fm, text);
        const double w = textWidth(fm, text);
        const QRectF r(plot.left() - kTick - kGap - w, yOf(v) - h / 2, w, h);
        // A skipped label loses its grid line too. With 10 units between steps and labels 14 high,
        // the labels of 0, 3, 6 and 9 are kept.
        if (!out.axisLabels.empty() && out.axisLabels.back().rect.top() - r.bottom() < h / 2)
            continue;
        out.axisLabels.push_back({text, r});
        out.gridLines.push_back(yOf(v));
    }

    if (count == 0)
        return;
    // Side margins add one slot, split half at each end: width 300 and 5 points give slot 50, with
    // the first slot starting 25 in.
    const double slot = plot.width() / (double(count) + (s.sideMargins ? 1 : 0));
    const double first = plot.left() + (s.sideMargins ? slot / 2 : 0);
    const int seriesCount = int(chart.points.size());
    for (int si = 0; si < seriesCount; ++si) {
        // A series without settings gets full-width bars with no offset.
        const ChartSeries* series = si < int(s.series.size()) ? &s.series[size_t(si)] : nullptr;
        std::vector<QRectF> bars;
        for (size_t i = 0; i < chart.points[size_t(si)].size(); ++i) {
            const auto [l, r] = barSpan(first + double(i) * slot, slot, si, seriesCount,
                                        series ? series->barWidthPercent : 100, series ? series->offsetPercent : 0);
            // Negative values are drawn as zero.
            const double v = std::max(0.0, chart.points[size_t(si)][i].value);
            // clipped to the plot; a zero bar keeps its place with no height
            const double left = std::clamp(l, plot.left(), plot.right());
            const double right = std::clamp(r, left, plot.right());
            // A value above the maximum is cut at the plot's top.
            bars.emplace_back(QPointF(left, std::max(plot.top(), yOf(v))), QPointF(right, plot.bottom()));
        }
        out.bars.push_back(std::move(bars));
    }

    if (rows == 0)
        return;
    // Bottom labels come from the first series that has points.
    const std::vector<ChartPoint>* labelled = nullptr;
    for (const auto& series : chart.points)
        if (!labelled && !series.empty())
            labelled = &series;
    // No label reaches under the value axis' labels or past the chart's edge. Two rows show every label, each cut
    // to its room on its row, half a line apart from the next one's so that a cut name reads apart from it; one
    // row leaves out a label that would touch the last one.
    const double roomLeft = plot.left() - kTick;
    const double roomRight = rect.right();
    double lastRight = -1e300;
    for (size_t i = 0; labelled && i < labelled->size(); ++i) {
        const double centre = first + (double(i) + 0.5) * slot;
        // In two rows, neighbours on the same row are two slots apart, so a reach of slot minus a
        // quarter line each side leaves half a line between them.
        const double reach = rows == 2 ? slot - fm.height() / 4 : roomRight - roomLeft;
        const double left = std::max(roomLeft, centre - reach);
        const double right = std::min(roomRight, centre + reach);
        const QString text = cutLines(fm, (*labelled)[i].label, right - left);
        const double w = textWidth(fm, text);
        // Centred on the slot, then shifted to stay within left and right.
        const double x = std::clamp(centre - w / 2, left, std::max(left, right - w));
        const int row = rows == 2 ? int(i % 2) : 0;
        const QRectF r(x, plot.bottom() + kGap + row * fm.height(), w, lineHeight(fm, text));
        if (rows == 1 && r.left() < lastRight + kGap)
            continue;
        lastRight = r.right();
        out.bottomLabels.push_back({text, r});
    }
}

void layoutPie(const ChartData& chart, const QRectF& rect, const QLocale& locale, ChartLayout& out)
{
    const ChartSettings& s = chart.settings;
    if (chart.points.empty())
        return;
    // A pie shows only the first series.
    const std::vector<ChartPoint>& points = chart.points.front();
    const QFontMetricsF fm(s.markFont.toQFont());
    double total = 0;
    // Only positive values share the circle.
    for (const ChartPoint& p : points)
        total += std::max(0.0, p.value);
    double markWidth = 0;
    for (const ChartPoint& p : points)
        if (p.value > 0)
            markWidth = std::max(markWidth, fm.horizontalAdvance(formatPatternValue(p.value / total * 100, s.markPattern, locale)));
    const double room = std::max(markWidth, fm.height()) + kMarkGap;
    // The radius never drops below 1 in a small rectangle.
    const double radius = std::max(1.0, std::min(rect.width(), rect.height()) / 2 - room);
    const QPointF centre = rect.center();
    out.pie = QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // With no positive value the pie keeps its rectangle but gets no slices.
    if (!(total > 0))
        return;
    // Angles are in degrees, counter-clockwise from three o'clock, as QPainterPath::arcTo takes
    // them.
    double angle = s.rotation;
    for (const ChartPoint& p : points) {
        if (!(p.value > 0))
            continue;
        PieSlice slice;
        slice.startAngle = angle;
        // Values 1 and 3 give spans of 90 and 270 degrees.
        slice.spanAngle = p.value / total * 360;
        slice.colour = p.colour;
        const double mid = (angle + slice.spanAngle / 2) * std::numbers::pi / 180;
        const QString text = formatPatternValue(p.value / total * 100, s.markPattern, locale);
        const double w = fm.horizontalAdvance(text);
        const double h = fm.height();
        // just outside the slice's middle: the mark stands beyond the tangent at that point, touching it
        const double dx = std::cos(mid);
        // Negated because page y grows downward.
        const double dy = -std::sin(mid);
        // Moves the mark's centre out by half its box's extent along the direction, so the box
        // touches the tangent: at angle 0, reach is radius + kMarkGap + w/2.
        const double reach = radius + kMarkGap + std::fabs(dx) * w / 2 + std::fabs(dy) * h / 2;
        const QPointF c(centre.x() + dx * reach, centre.y() + dy * reach);
        slice.mark = {text, QRectF(c.x() - w / 2, c.y() - h / 2, w, h)};
        out.slices.push_back(slice);
        angle += slice.spanAngle;
    }
}

} // namespace

// Leading '0' and '#' are skipped; a '.' followed by more of them sets the decimals; the rest of
// the pattern is a suffix. "0.0%" with 12.345 gives "12.3%", with the locale's decimal point.
QString formatPatternValue(double value, const QString& pattern, const QLocale& locale)
{
    qsizetype i = 0;
    while (i < pattern.size() && (pattern[i] == QLatin1Char('0') || pattern[i] == QLatin1Char('#')))
        ++i;
    int decimals = 0;
    // A '.' not followed by '0' or '#' stays in the suffix: "0." gives no decimals and the suffix
    // ".".
    if (i + 1 < pattern.size() && pattern[i] == QLatin1Char('.')
        && (pattern[i + 1] == QLatin1Char('0') || pattern[i + 1] == QLatin1Char('#'))) {
        ++i;
        while (i < pattern.size() && (pattern[i] == QLatin1Char('0') || pattern[i] == QLatin1Char('#'))) {
            ++decimals;
            ++i;
        }
    }
    // halves away from zero, as a user reading a scale expects
    const double scale = std::pow(10.0, decimals);
    // std::round moves halves away from zero: 2.5 with no decimals gives "3".
    QString digits = QString::number(std::round(value * scale) / scale, 'f', decimals);
    // -0.001 with 2 decimals rounds to "-0.00", which becomes "0.00".
    if (digits.startsWith(QLatin1Char('-')) && digits.toDouble() == 0)
        digits.remove(0, 1); // no "-0.00"
    if (decimals > 0)
        digits.replace(QLatin1Char('.'), locale.decimalPoint());
    return digits + pattern.mid(i);
}

std::pair<double, double> barSpan(double slotLeft, double slotWidth, int series, int seriesCount,
                                  double widthPercent, double offsetPercent)
{
    // The slot is shared equally among the series; width is a percentage of that share, centred in
    // it, then moved by a percentage of the width. Slot 60, 3 series, 50%: share 20, width 10,
    // series 1 spans 25 to 35 from the slot's left.
    const double share = slotWidth / std::max(1, seriesCount);
    const double width = share * widthPercent / 100;
    const double left = slotLeft + share * series + (share - width) / 2 + width * offsetPercent / 100;
    return {left, left + width};
}

ChartLayout layoutChart(const ChartData& chart, const QRectF& rect, const QLocale& locale)
{
    ChartLayout out;
    if (chart.settings.kind == ChartKind::Pie)
        layoutPie(chart, rect, locale, out);
    else
        layoutBars(chart, rect, locale, out);
    return out;
}

void paintChart(QPainter& painter, const ChartData& chart, const QRectF& rect)
{
    // The layout is worked out anew on every paint.
    const ChartLayout layout = layoutChart(chart, rect);
    const ChartSettings& s = chart.settings;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.fillRect(rect, Qt::white);
    painter.setRenderHint(QPainter::Antialiasing, true);

    if (s.kind == ChartKind::Pie) {
        painter.setPen(Qt::NoPen);
        for (const PieSlice& slice : layout.slices) {
            // arcTo draws a line from the centre to the arc's start, then the arc; closeSubpath
            // returns to the centre, making a wedge.
            QPainterPath path(layout.pie.center());
            path.arcTo(layout.pie, slice.startAngle, slice.spanAngle);
            path.closeSubpath();
            painter.fillPath(path, slice.colour);
        }
        painter.setFont(s.markFont.toQFont());
        painter.setPen(s.markFont.colour);
        for (const PieSlice& slice : layout.slices)
            painter.drawText(slice.mark.rect, Qt::AlignCenter | Qt::TextDontClip, slice.mark.text);
        // Balances the save above before the early return.
        painter.restore();
        return;
    }

    const QRectF& plot = layout.plot;
    QPen grid(kGridColour, 1);
    painter.setPen(grid);
    // Grid lines first, so the bars cover them.
    for (double y : layout.gridLines)
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));

    painter.setPen(Qt::NoPen);
    for (size_t si = 0; si < layout.bars.size(); ++si) {
        // A series without settings is drawn black.
        const QColor colour = si < s.series.size() ? s.series[si].colour : QColor(Qt::black);
        for (const QRectF& bar : layout.bars[si])
            if (bar.height() > 0)
                painter.fillRect(bar, colour);
    }

    // Axes and ticks go over the bars.
    painter.setPen(QPen(Qt::black, 1));
    painter.drawLine(plot.topLeft(), plot.bottomLeft());
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    for (double y : layout.gridLines)
        painter.drawLine(QPointF(plot.left() - kTick, y), QPointF(plot.left(), y));
    painter.setFont(s.labelFont.toQFont());
    painter.setPen(s.labelFont.colour);
    for (const ChartLabel& label : layout.axisLabels)
        painter.drawText(label.rect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, label.text);
    for (const ChartLabel& label : layout.bottomLabels)
        painter.drawText(label.rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, label.text);
    painter.restore();
}

} // namespace platform::report
