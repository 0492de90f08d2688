/*
 * Tests layoutChart, which turns ChartData into the rectangles and texts of a bar or pie chart,
 * and formatPatternValue, which formats a number after a pattern such as "0.00 kWh" in a given
 * locale. The bar cases check how series share a slot, bar heights against the left axis,
 * value-axis labels and grid lines, and how bottom labels are spread over rows, cut and kept
 * apart. The pie case checks slice angles and where their marks stand. Expected sizes are measured
 * with the font metrics of the chart's own label font.
 */
#include "platform/report/ReportChart.h"
#include "tests/support/ReportTexts.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace platform::report;

namespace {

QString s(const char* text) { return QString::fromUtf8(text); }

// A series whose bars take width percent of their share of a slot and are moved by offset percent
// of their own width.
ChartSeries bars(double width, double offset)
{
    ChartSeries series;
    series.barWidthPercent = width;
    series.offsetPercent = offset;
    return series;
}

// One point per value, all with the same label and colour.
std::vector<ChartPoint> points(std::initializer_list<double> values, const char* label = "")
{
    std::vector<ChartPoint> out;
    for (double v : values)
        out.push_back({s(label), v, Qt::red});
    return out;
}

// The height of one line in the default label font, the unit the crowding and row tests measure
// in.
double labelHeight()
{
    return QFontMetricsF(ChartSettings().labelFont.toQFont()).height();
}

} // namespace

TEST(ReportChart, BarsShareTheirSlotByWidthAndOffset)
{
    struct Case {
        double width0, offset0, width1, offset1;
        double left0, right0, left1, right1; // in slots from the slot's left edge
    };
    // Each series gets half a slot and its bar is centred in that half, then shifted by offset
    // percent of the bar's width: in the second case the 50% bar is 0.25 slot wide centred at
    // 0.75, so 0.625 to 0.875, and its 20% offset adds 0.05, giving 0.675 to 0.925.
    const Case cases[] = {
        {100, -50, 100, 50, -0.25, 0.25, 0.75, 1.25},
        {100, 0, 50, 20, 0, 0.5, 0.675, 0.925},
        {70, -20, 40, 20, 0.005, 0.355, 0.69, 0.89},
    };
    for (const Case& c : cases) {
        ChartData chart;
        chart.settings.series = {bars(c.width0, c.offset0), bars(c.width1, c.offset1)};
        // The axis runs from 0 to 5, so the value 5 reaches the plot's top, 2.5 its middle and 1 a
        // fifth of its height.
        chart.settings.leftAxis = ValueAxis{5, s("0"), 1};
        chart.points = {points({5, 1}), points({2.5, 0})};
        const ChartLayout layout = layoutChart(chart, QRectF(0, 0, 600, 300));
        const QRectF& plot = layout.plot;
        const double slot = plot.width() / 3; // two slots and a half slot each side
        ASSERT_EQ(layout.bars.size(), 2u);
        for (int point = 0; point < 2; ++point) {
            const double slotLeft = plot.left() + slot / 2 + point * slot;
            const QRectF& b0 = layout.bars[0][size_t(point)];
            const QRectF& b1 = layout.bars[1][size_t(point)];
            EXPECT_NEAR(b0.left(), slotLeft + c.left0 * slot, 1e-9) << c.width0 << " " << c.offset0;
            EXPECT_NEAR(b0.right(), slotLeft + c.right0 * slot, 1e-9) << c.width0 << " " << c.offset0;
            EXPECT_NEAR(b1.left(), slotLeft + c.left1 * slot, 1e-9) << c.width1 << " " << c.offset1;
            EXPECT_NEAR(b1.right(), slotLeft + c.right1 * slot, 1e-9) << c.width1 << " " << c.offset1;
            EXPECT_DOUBLE_EQ(b0.bottom(), plot.bottom());
        }
        EXPECT_NEAR(layout.bars[0][0].top(), plot.top(), 1e-9) << "the maximum reaches the top";
        EXPECT_NEAR(layout.bars[1][0].top(), plot.center().y(), 1e-9);
        EXPECT_NEAR(layout.bars[0][1].top(), plot.bottom() - plot.height() / 5, 1e-9);
        // A value of 0 gives a bar of no height at the bottom.
        EXPECT_DOUBLE_EQ(layout.bars[1][1].height(), 0);
    }

    // without side margins the slots fill the axis
    ChartData chart;
    chart.settings.series = {bars(100, 0)};
    // Without the half slot at each end, four points divide the plot into four whole slots.
    chart.settings.sideMargins = false;
    chart.points = {points({1, 2, 3, 4})};
    const ChartLayout layout = layoutChart(chart, QRectF(0, 0, 600, 300));
    EXPECT_NEAR(layout.bars[0][0].left(), layout.plot.left(), 1e-9);
    EXPECT_NEAR(layout.bars[0][3].right(), layout.plot.right(), 1e-9);
}

TEST(ReportChart, PatternValues)
{
    struct Case {
        double value;
        const char* pattern;
        const char* locale;
        const char* expected;
    };
    // -0.0001 rounds to zero and prints with no minus sign, 2.5 and 0.6 round up to whole numbers,
    // de_DE prints 20000 with no group separator, and the unit text such as "m³" or "€" is kept as
    // written.
    const Case cases[] = {
        {1, "0.00 kWh", "en_US", "1.00 kWh"},
        {1, "0.00 kWh", "it_IT", "1,00 kWh"},
        {20000, "0 kWh", "de_DE", "20000 kWh"},
        {0.05, "0.000 m³", "en_US", "0.050 m³"},
        {-0.0001, "0.00 €", "en_US", "0.00 €"},
        {33.35, "0.0 %", "en_US", "33.4 %"},
        {2.5, "0", "en_US", "3"},
        {0.6, "0 €", "it_IT", "1 €"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatPatternValue(c.value, s(c.pattern), QLocale(s(c.locale))), s(c.expected)) << c.expected;
}

TEST(ReportChart, ValueAxisLabelsAtEveryIncrement)
{
    ChartData chart;
    // Axis 0 to 5 by 1 with an Italian locale, so each label reads like "3,00 kWh".
    chart.settings.leftAxis = ValueAxis{5, s("0.00 kWh"), 1};
    const ChartLayout layout = layoutChart(chart, QRectF(0, 0, 600, 400), QLocale(s("it_IT")));
    ASSERT_EQ(layout.axisLabels.size(), 6u);
    for (int i = 0; i <= 5; ++i) {
        const ChartLabel& label = layout.axisLabels[size_t(i)];
        EXPECT_EQ(label.text, s("%1,00 kWh").arg(i));
        // Label i is centred on the height of value i, from the plot's bottom at 0 to its top at
        // 5, and grid line i lies at the same height.
        EXPECT_NEAR(label.rect.center().y(), layout.plot.bottom() - i * layout.plot.height() / 5, 1e-9);
        EXPECT_LT(label.rect.right(), layout.plot.left());
        EXPECT_GE(label.rect.left(), 0);
        EXPECT_NEAR(layout.gridLines[size_t(i)], label.rect.center().y(), 1e-9);
    }
}

TEST(ReportChart, CrowdedAxisLabelsAreLeftOut)
{
    struct Case {
        double heightInLabels; // chart height; the plot is one label height less
        QStringList expected;
    };
    // Ten increments share a plot one label height shorter than the chart: at 21 heights labels
    // stand 2 apart and all show; at 13 they would stand 1.2 apart, too close, so every second
    // shows 2.4 apart; at 5 they stand 0.4 apart, steps of 2 and 3 give only 0.8 and 1.2, so every
    // fourth shows 1.6 apart and 10 is left out.
    const Case cases[] = {
        {21, {s("0"), s("1"), s("2"), s("3"), s("4"), s("5"), s("6"), s("7"), s("8"), s("9"), s("10")}},
        {13, {s("0"), s("2"), s("4"), s("6"), s("8"), s("10")}}, // 1.2 heights apart: the gap is 0.2 of one
        {5, {s("0"), s("4"), s("8")}},
    };
    const double h = labelHeight();
    for (const Case& c : cases) {
        ChartData chart;
        chart.settings.leftAxis = ValueAxis{10, s("0"), 1};
        const ChartLayout layout = layoutChart(chart, QRectF(0, 0, 300, c.heightInLabels * h));
        ASSERT_NEAR(layout.plot.height(), (c.heightInLabels - 1) * h, 1e-9);
        QStringList texts;
        for (const ChartLabel& label : layout.axisLabels)
            texts << label.text;
        EXPECT_EQ(texts, c.expected) << c.heightInLabels;
        // Each shown label has its grid line, and a left-out one has none.
        EXPECT_EQ(layout.gridLines.size(), layout.axisLabels.size());
    }
}

TEST(ReportChart, BottomLabelRows)
{
    const double h = labelHeight();
    ChartData chart;
    chart.settings.series = {bars(100, 0), bars(50, 20)};
    chart.settings.sideMargins = false;
    std::vector<ChartPoint> named;
    for (const char* name : {"Compressor room", "Lighting", "Heat pumps", "Offices", "Others"})
        named.push_back({s(name), 1, Qt::red});
    chart.points = {named, named};

    // wide enough for the first name to stand centred under its slot, clear of the value axis' labels
    chart.settings.bottomLabels = BottomLabels::TwoRows;
    ChartLayout layout = layoutChart(chart, QRectF(0, 0, 450, 200));
    ASSERT_EQ(layout.bottomLabels.size(), 5u) << "two rows show every label";
    const double slot = layout.plot.width() / 5;
    for (size_t i = 0; i < 5; ++i) {
        const ChartLabel& label = layout.bottomLabels[i];
        EXPECT_EQ(label.text, named[i].label);
        EXPECT_NEAR(label.rect.center().x(), layout.plot.left() + (double(i) + 0.5) * slot, 1e-9);
        // Labels alternate between two rows one label height apart, even ones on the upper row.
        EXPECT_NEAR(label.rect.top(), layout.bottomLabels[0].rect.top() + (i % 2) * h, 1e-9);
        EXPECT_GT(label.rect.top(), layout.plot.bottom());
        EXPECT_LE(label.rect.bottom(), 200 + 1e-9);
    }

    chart.settings.bottomLabels = BottomLabels::OneRow;
    layout = layoutChart(chart, QRectF(0, 0, 300, 200));
    // At 300 wide one row cannot hold all five names side by side.
    ASSERT_LT(layout.bottomLabels.size(), 5u) << "one row leaves out a label that would overlap";
    for (size_t i = 1; i < layout.bottomLabels.size(); ++i)
        EXPECT_GT(layout.bottomLabels[i].rect.left(), layout.bottomLabels[i - 1].rect.right());

    chart.settings.bottomLabels = BottomLabels::Off;
    const ChartLayout bare = layoutChart(chart, QRectF(0, 0, 300, 200));
    EXPECT_TRUE(bare.bottomLabels.empty());
    // With no bottom labels the plot reaches further down.
    EXPECT_GT(bare.plot.bottom(), layout.plot.bottom());
}

TEST(ReportChart, LabelsTooWideForTheirRoomAreCutAndStandApart)
{
    const QString sixty = testsupport::UserName(1, 60, true);
    const QString unbroken = testsupport::UserName(2, 300, false);
    struct Case {
        const char* name;
        BottomLabels rows;
        double width;
        QStringList labels;
        std::vector<bool> cut;
    };
    // Each case marks per label whether it must be cut: long names are, short ones between them
    // stand whole, and in the 200-wide chart a long first name is cut to stay clear of the value
    // axis' labels.
    const Case cases[] = {
        {"two rows of long names", BottomLabels::TwoRows, 680, {sixty, unbroken, sixty, unbroken, s("Others")},
         {true, true, true, true, false}},
        {"short names between long ones", BottomLabels::TwoRows, 680, {s("Pumps"), unbroken, s("Lighting"), sixty, s("Others")},
         {false, true, false, true, false}},
        {"a long first name beside the value axis", BottomLabels::TwoRows, 200, {s("Compressor room and boilers"), s("Lighting")},
         {true, false}},
        {"one row", BottomLabels::OneRow, 680, {unbroken}, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChartData chart;
        chart.settings.series = {bars(100, 0), bars(50, 20)};
        chart.settings.sideMargins = false;
        chart.settings.bottomLabels = c.rows;
        chart.settings.leftAxis = ValueAxis{500, s("0.00 €"), 100};
        std::vector<ChartPoint> named;
        for (const QString& label : c.labels)
            named.push_back({label, 1, Qt::red});
        chart.points = {named, named};
        const ChartLayout layout = layoutChart(chart, QRectF(0, 0, c.width, 360));
        ASSERT_EQ(layout.bottomLabels.size(), c.labels.size());
        const double slot = layout.plot.width() / double(c.labels.size());
        const QFontMetricsF fm(chart.settings.labelFont.toQFont());
        for (size_t i = 0; i < layout.bottomLabels.size(); ++i) {
            const ChartLabel& label = layout.bottomLabels[i];
            SCOPED_TRACE(i);
            if (c.cut[i]) {
                // A cut label ends in an ellipsis after a leading part of the full name.
                ASSERT_TRUE(label.text.endsWith(u'…')) << label.text.toStdString();
                EXPECT_TRUE(c.labels[int(i)].startsWith(label.text.chopped(1))) << label.text.toStdString();
            } else {
                EXPECT_EQ(label.text, c.labels[int(i)]);
                // Whole labels must stand centred under their slot; cut ones are not held to that.
                EXPECT_NEAR(label.rect.center().x(), layout.plot.left() + (double(i) + 0.5) * slot, 1e-9);
            }
            // The label's rectangle is exactly as wide as its text, ellipsis included.
            EXPECT_NEAR(label.rect.width(), fm.horizontalAdvance(label.text), 1e-9);
            // A little slack at each side: 4 to the left, under the value axis' labels, and 2 past
            // the plot's right edge.
            EXPECT_GE(label.rect.left(), layout.plot.left() - 4) << "under the value axis' labels";
            EXPECT_LE(label.rect.right(), layout.plot.right() + 2) << "past the chart's edge";
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(label.rect.intersects(layout.bottomLabels[j].rect)) << "over label " << j;
            for (const ChartLabel& axis : layout.axisLabels)
                EXPECT_FALSE(label.rect.intersects(axis.rect)) << "over " << axis.text.toStdString();
        }
    }
}

TEST(ReportChart, PieSlicesAndMarks)
{
    struct Case {
        std::vector<double> values;
        std::vector<double> starts, spans;
        QStringList marks;
    };
    // Spans are value shares of 360 degrees, so 33.4 of 100 gives 120.24, and each slice starts
    // where the last ended from the rotation of 90: 90, 210.24, 330.12; a slice of value 0 is left
    // out, and all zero values give no slices.
    const Case cases[] = {
        {{33.4, 33.3, 33.3}, {90, 210.24, 330.12}, {120.24, 119.88, 119.88}, {s("33.4 %"), s("33.3 %"), s("33.3 %")}},
        {{50, 0, 50}, {90, 270}, {180, 180}, {s("50.0 %"), s("50.0 %")}},
        {{0, 0, 0}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        ChartData chart;
        chart.settings.kind = ChartKind::Pie;
        chart.settings.rotation = 90;
        chart.settings.markFont = ReportFont{s("Arial"), 19, true, Qt::black};
        std::vector<ChartPoint> slices;
        for (double v : c.values)
            slices.push_back({s("slice"), v, Qt::blue});
        chart.points = {slices};
        const ChartLayout layout = layoutChart(chart, QRectF(0, 0, 450, 400), QLocale(s("en_US")));
        ASSERT_EQ(layout.slices.size(), c.starts.size());
        const QPointF centre = layout.pie.center();
        const double radius = layout.pie.width() / 2;
        // The pie stands centred across the 450-wide chart.
        EXPECT_NEAR(centre.x(), 225, 1e-9);
        for (size_t i = 0; i < c.starts.size(); ++i) {
            const PieSlice& slice = layout.slices[i];
            EXPECT_NEAR(slice.startAngle, c.starts[i], 1e-9);
            EXPECT_NEAR(slice.spanAngle, c.spans[i], 1e-9);
            EXPECT_EQ(slice.mark.text, c.marks[i]);
            // just outside the slice's middle, on the side the middle points to
            const QRectF& r = slice.mark.rect;
            // The point of the mark's rectangle nearest the pie's centre, whose distance must lie
            // between the radius and the radius plus 4 and one mark height.
            const QPointF nearest(std::clamp(centre.x(), r.left(), r.right()), std::clamp(centre.y(), r.top(), r.bottom()));
            const double distance = std::hypot(nearest.x() - centre.x(), nearest.y() - centre.y());
            EXPECT_GE(distance, radius);
            EXPECT_LE(distance, radius + 4 + r.height());
            const double mid = (slice.startAngle + slice.spanAngle / 2) * std::numbers::pi / 180;
            const QPointF toward = r.center() - centre;
            // The offset to the mark is projected on the direction of the slice's middle, with y
            // negated because screen y grows downward; more than 0.9 of its length means it lies
            // within about 26 degrees of that direction.
            EXPECT_GT(toward.x() * std::cos(mid) - toward.y() * std::sin(mid), 0.9 * std::hypot(toward.x(), toward.y()))
                << slice.mark.text.toStdString() << " at " << slice.startAngle;
            // Every mark stays inside the chart.
            EXPECT_TRUE(QRectF(0, 0, 450, 400).contains(r));
        }
    }
}
