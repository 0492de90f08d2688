#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QObject;
class QWidget;

namespace ui {

class ProgressBar;
class TChartCallout;

// Where a chart's bars and order labels stand: orders 3, 5, ... (2 orders + 1); bar k of order j at
// firstX + seriesStep k + orderStep j, its label at orderStep j.
struct THarmonicsGeometry {
    int orders;
    int barWidth;
    int seriesStep;
    int orderStep;
    int firstX;
    int labelWidth;
};
// The module views' charts (orders 3 to 25) and the meter views' (3 to 15).
inline constexpr THarmonicsGeometry kModuleHarmonicsGeometry{12, 7, 8, 36, 1, 31};
inline constexpr THarmonicsGeometry kMeterHarmonicsGeometry{7, 12, 15, 63, 4, 57};

// The controls of one chart that its host built: the panel the bars stand in, the layout below it for the order
// labels, the axis label (whose font the order labels take), the "not available" label, and the series names in
// bar order (each bar's Tag text).
struct THarmonicsFrame {
    QWidget* chart = nullptr;
    QWidget* orderLabels = nullptr;
    QLabel* axisLabel = nullptr;
    QLabel* naLabel = nullptr;
    QStringList series;
};

// What a refresh reads of the variable of one bar.
struct THarmonicValue {
    bool present = false;  // the device has the variable
    bool valid = false;    // it holds a value
    bool readGood = false; // its last read succeeded (false also while it was never read)
    double value = 0.0;
    QString text;         // the value formatted with the unit "%", for the hint
};

// The variable of a harmonic: "H <series> r<order>".
QString HarmonicVariableName(const QString& series, int order);

// One harmonics bar chart: a bar per order and series in the host's chart panel, scaled to the largest rate.
// The scale rises at once and falls at most once in 5 s; while a variable of the chart is not read (or none holds
// a value) the chart shows its "not available" label, empty bars and an unrounded scale of at least 1, which the
// next refresh with data replaces at once.
class THarmonicsChart {
public:
    struct THost {
        THarmonicsFrame frame;
        THarmonicsGeometry geometry = kModuleHarmonicsGeometry;
        std::function<void(QObject*)> enter; // a bar's mouse-enter, with the bar
        std::function<void(QObject*)> leave;
        TChartCallout* callout = nullptr;    // told of every bar a refresh sets
        // Whether a variable whose read failed still lends its (earlier) valid value to the scale of that refresh.
        bool failingValueJoinsMaximum = true;
    };
    // (series, order) -> the bar's variable as the host's model holds it.
    using TLookup = std::function<THarmonicValue(const QString& series, int order)>;

    // Builds the bars ("ProgressBarHarmonicsChart<k>Style", maximum 10, Tag text the series) and the "H<order>"
    // labels; the axis shows "10 %" and the first refresh may set any scale.
    explicit THarmonicsChart(THost host);
    THarmonicsChart(THarmonicsChart&&) = default;
    THarmonicsChart& operator=(THarmonicsChart&&) = default;
    THarmonicsChart(const THarmonicsChart&) = delete;
    THarmonicsChart& operator=(const THarmonicsChart&) = delete;

    // Scans the bars' variables in bar order up to the first one not read, sets the scale, both labels, the bars'
    // values and hints, and tells the callout.
    void Refresh(const TLookup& lookup);

    // In creation order: all series of order 3, then of order 5, ...
    const std::vector<ProgressBar*>& Bars() const { return m_bars; }
    const THarmonicsFrame& Frame() const { return m_host.frame; }
    double Scale() const { return m_scale; }
    int SeriesCount() const { return int(m_host.frame.series.size()); }
    int Order(size_t bar) const { return int(bar) / SeriesCount() * 2 + 3; }

private:
    THost m_host;
    std::vector<ProgressBar*> m_bars;
    std::vector<THarmonicValue> m_values; // of the last scan, reused
    double m_scale = 10.0;
    uint32_t m_tick = 0;
    // The scale is a raw maximum left by a refresh without data: the next refresh with data rounds it.
    bool m_unrounded = false;
};

} // namespace ui
