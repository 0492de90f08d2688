#pragma once

#include "platform/report/ReportTypes.h"

#include <QColor>
#include <QLocale>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

namespace platform::report {

// One series of a chart: its points come from every record of a user data set.
struct ChartSeries {
    QString dataSet;
    QString labelField;  // empty: no labels
    QString valueField;
    QString colourField; // pie: a Windows colour text per point; empty: the series colour
    QColor colour = Qt::black;
    double barWidthPercent = 100; // of the series' share of a label's slot
    double offsetPercent = 0;     // of the bar's own width
};

struct ValueAxis {
    double maximum = 100;
    // "0", optionally "." and zeros, then literal text: "0.00 kWh", "0 m³", "0.00 €".
    QString labelPattern = QStringLiteral("0");
    double increment = 20;
};

enum class BottomLabels { Off, OneRow, TwoRows };
enum class ChartKind { Bar, Pie };

// What a chart looks like; always a white background without legend, 3D, walls or frame.
struct ChartSettings {
    ChartKind kind = ChartKind::Bar;
    std::vector<ChartSeries> series;
    ValueAxis leftAxis;
    BottomLabels bottomLabels = BottomLabels::Off;
    bool sideMargins = true; // an empty half slot at each end of the bottom axis
    bool blankTitleLine = false;
    ReportFont labelFont{QStringLiteral("Arial"), 11, false, Qt::black};
    // pie
    double rotation = 0; // degrees; 90 starts the first slice at the top, slices run counter-clockwise
    QString markPattern = QStringLiteral("0.0 %");
    ReportFont markFont{QStringLiteral("Arial"), 11, false, Qt::black};
};

struct ChartPoint {
    QString label;
    double value = 0;
    QColor colour;
};

// A chart as it was printed: its settings and the points each series read.
struct ChartData {
    ChartSettings settings;
    std::vector<std::vector<ChartPoint>> points; // per series
};

struct ChartLabel {
    QString text;
    QRectF rect;
};

struct PieSlice {
    double startAngle = 0; // degrees, counter-clockwise from three o'clock
    double spanAngle = 0;
    QColor colour;
    ChartLabel mark;
};

// Where everything of a chart goes inside its rectangle (units).
struct ChartLayout {
    QRectF plot;
    std::vector<ChartLabel> axisLabels;          // bottom to top; one whose gap to the last drawn label is
                                                 // less than half its height is left out
    std::vector<double> gridLines;               // y of the drawn axis labels
    std::vector<std::vector<QRectF>> bars;       // per series, per point (clipped to the plot)
    std::vector<ChartLabel> bottomLabels;        // as drawn: a label too wide for its room cut with "…"
    QRectF pie;
    std::vector<PieSlice> slices;                // points of value 0 or less have none
};

// A number through a label pattern: decimals from the zeros after ".", the locale's decimal point, no grouping,
// the literal text after the digits kept.
QString formatPatternValue(double value, const QString& pattern, const QLocale& locale = QLocale());

// The left and right edge of a bar: each of seriesCount series gets an equal share of the slot, the bar is
// widthPercent of that share centred in it, then moved by offsetPercent of its own width.
std::pair<double, double> barSpan(double slotLeft, double slotWidth, int series, int seriesCount,
                                  double widthPercent, double offsetPercent);

ChartLayout layoutChart(const ChartData& chart, const QRectF& rect, const QLocale& locale = QLocale());
void paintChart(QPainter& painter, const ChartData& chart, const QRectF& rect);

} // namespace platform::report
