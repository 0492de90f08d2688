// One harmonics chart at the meter views' geometry, offscreen, with the platform clock under the test's hand and
// the bars' variables in a table the lookup reads.

#include "platform/Clock.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "shared/ui/HarmonicsChart.h"
#include "shared/ui/PageFrame.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QLabel>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

// A widget tree at the meter views' geometry: a main layout holding the harmonics panel, the bar
// panel, the "not available" label, the axis label and the row of order labels.
class HarmonicsChartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manual clock takes the platform clock's place for as long as the fixture lives.
        scoped.emplace(clock);
        clock.advance(100000);
        root.resize(500, 260);
        main = ui::MakeControl<ui::Layout>(&root, QStringLiteral("MainLayout"), QString(), {10, 20, 480, 230});
        auto* outer = ui::MakeControl<ui::Panel>(main, QStringLiteral("VHarmonicsPanel"), QString(), {0, 0, 462, 210});
        frame.chart = ui::MakeControl<ui::Panel>(outer, QStringLiteral("VChartPanel"), QString(), {33, 15, 429, 170});
        frame.naLabel = ui::MakeLabel(frame.chart, QStringLiteral("VChartNaLabel"), QString(), {104, 40, 220, 15});
        frame.axisLabel = ui::MakeLabel(outer, QStringLiteral("VChartYLabel"), QString(), {-2, 10, 35, 30});
        ui::SetFont(frame.axisLabel, QStringLiteral("Arial"), 10);
        frame.orderLabels =
            ui::MakeControl<ui::Layout>(outer, QStringLiteral("VChartXLabelsLayout"), QString(), {33, 185, 429, 16});
        frame.series = {QStringLiteral("V1"), QStringLiteral("V2"), QStringLiteral("V3")};
        // The callout sits in the main layout and is built before the chart, which gets a pointer
        // to it.
        callout = std::make_unique<ui::TChartCallout>(main, &root, ui::TChartCallout::TFraction::AboveZero,
                                                      ui::TChartCallout::THost::EmbeddedLayout);
        root.show();
    }

    // The chart is kept in an optional so that one test can build it again with another host
    // setting; entering a bar starts the callout, leaving it closes the callout.
    ui::THarmonicsChart& Make(bool failingValueJoins = true)
    {
        chart.emplace(ui::THarmonicsChart::THost{.frame = frame,
                                                 .geometry = ui::kMeterHarmonicsGeometry,
                                                 .enter = [this](QObject* bar) { callout->MouseEnter(bar); },
                                                 .leave = [this](QObject*) { callout->MouseLeave(); },
                                                 .callout = callout.get(),
                                                 .failingValueJoinsMaximum = failingValueJoins});
        return *chart;
    }

    // Every rate of the chart read as base.
    void ReadAll(double base)
    {
        for (const QString& s : frame.series)
            for (int order = 3; order <= 15; order += 2)
                Read(s, order, base);
    }
    // Stores the value with its text at one decimal, so 7.3 reads "7.3 %"; good set to false marks
    // a read that failed.
    void Read(const QString& series, int order, double value, bool good = true)
    {
        ui::THarmonicValue& v = rates[ui::HarmonicVariableName(series, order)];
        v = {true, true, good, value, QString::number(value, 'f', 1) + QStringLiteral(" %")};
    }
    void Refresh()
    {
        // A name missing from the table gives a default-constructed value.
        chart->Refresh([this](const QString& series, int order) {
            return rates.value(ui::HarmonicVariableName(series, order));
        });
    }
    QString Axis() const { return frame.axisLabel->text(); }
    // Visible relative to the chart panel.
    bool NotAvailable() const { return frame.naLabel->isVisibleTo(frame.chart); }

    platform::ManualClock clock;
    std::optional<platform::ScopedClock> scoped;
    QWidget root;
    ui::Layout* main = nullptr;
    ui::THarmonicsFrame frame;
    std::unique_ptr<ui::TChartCallout> callout;
    std::optional<ui::THarmonicsChart> chart;
    // Keyed by variable name, such as "H V2 r3".
    QHash<QString, ui::THarmonicValue> rates;
};

TEST_F(HarmonicsChartTest, BarsAndOrderLabelsStandAtTheHostsGeometry)
{
    const ui::THarmonicsChart& c = Make();
    // 21 bars: the three series, V1 to V3, for each of the 7 orders.
    ASSERT_EQ(c.Bars().size(), 21u);
    const struct {
        size_t bar;
        QRect place;
        int style;
        const char* series;
    } bars[] = {
        {0, {4, 0, 12, 170}, 1, "V1"},
        {2, {34, 0, 12, 170}, 3, "V3"},
        {3, {67, 0, 12, 170}, 1, "V1"},
        {20, {412, 0, 12, 170}, 3, "V3"},
    };
    for (const auto& b : bars) {
        SCOPED_TRACE(b.bar);
        const ui::ProgressBar* bar = c.Bars()[b.bar];
        EXPECT_EQ(bar->geometry(), b.place);
        EXPECT_EQ(ui::StyleLookup(bar), QStringLiteral("ProgressBarHarmonicsChart%1Style").arg(b.style));
        EXPECT_EQ(bar->property("tagString").toString(), QLatin1String(b.series));
        EXPECT_EQ(bar->Max(), 10.0);
    }
    const QList<QLabel*> labels = frame.orderLabels->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 7);
    for (int j = 0; j < 7; ++j) {
        EXPECT_EQ(labels[j]->text(), QStringLiteral("H%1").arg(2 * j + 3));
        EXPECT_EQ(labels[j]->geometry(), QRect(63 * j, 2, 57, 15));
        EXPECT_EQ(labels[j]->font(), frame.axisLabel->font());
    }
    // Before any refresh the axis reads 10 %.
    EXPECT_EQ(Axis(), QStringLiteral("10 %"));
}

TEST_F(HarmonicsChartTest, ScaleRisesAtOnceAndFallsFiveSecondsAfterItsLastChange)
{
    Make();
    const struct {
        uint32_t after;
        double peak;
        const char* axis;
    } steps[] = {
        {0, 0.4, "1 %"}, {1000, 7.3, "10 %"}, {1000, 1.5, "10 %"}, {4000, 1.5, "10 %"},
        {1, 1.5, "2 %"}, {1000, 12, "20 %"},
    };
    // Every other rate at 0.2, so the V2 H5 rate is the peak.
    ReadAll(0.2);
    for (const auto& s : steps) {
        clock.advance(s.after);
        Read(QStringLiteral("V2"), 5, s.peak);
        Refresh();
        EXPECT_EQ(Axis(), QLatin1String(s.axis)) << s.peak;
        EXPECT_FALSE(NotAvailable());
        // Bar 4 is V2 of order 5.
        EXPECT_EQ(chart->Bars()[4]->Value(), s.peak);
    }
    EXPECT_EQ(chart->Bars()[4]->Hint(), QStringLiteral("H5/V2: 12.0 %"));
}

// A rate whose last read failed makes the whole chart not available; whether its earlier value still counts for
// the raw scale is the host's choice. The next refresh with data rounds the scale at once, even when its maximum
// equals the raw scale.
TEST_F(HarmonicsChartTest, FailedRateEmptiesTheChartAndItsValueCountsOnlyWhenTheHostSaysSo)
{
    const struct {
        bool joins;
        const char* rawAxis;
    } cases[] = {{true, "7 %"}, {false, "2 %"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joins);
        Make(c.joins);
        rates.clear();
        ReadAll(2);
        Read(QStringLiteral("V1"), 5, 7.3, false);
        // Were it scanned, its 9 would set the raw scale.
        Read(QStringLiteral("V3"), 15, 9); // beyond the failed rate: never scanned
        Refresh();
        EXPECT_TRUE(NotAvailable());
        EXPECT_EQ(Axis(), QLatin1String(c.rawAxis));
        for (const ui::ProgressBar* bar : chart->Bars()) {
            EXPECT_EQ(bar->Value(), 0.0);
            EXPECT_TRUE(bar->Hint().isEmpty());
        }

        Read(QStringLiteral("V1"), 5, 7.3);
        Read(QStringLiteral("V3"), 15, 2);
        Refresh();
        EXPECT_FALSE(NotAvailable());
        // The maximum 7.3 is rounded up to the 10 % step on this refresh.
        EXPECT_EQ(Axis(), QStringLiteral("10 %"));
        EXPECT_EQ(chart->Bars()[3]->Value(), 7.3);
    }
}

TEST_F(HarmonicsChartTest, NothingReadOrNothingHeldIsNotAvailableAndAMissingVariableEmptiesOnlyItsBar)
{
    Make();
    Refresh();
    EXPECT_TRUE(NotAvailable()) << "no variable";
    // With no variable at all the axis reads 1 %.
    EXPECT_EQ(Axis(), QStringLiteral("1 %"));

    ReadAll(3);
    rates.remove(QStringLiteral("H V2 r3"));
    Refresh();
    EXPECT_FALSE(NotAvailable());
    // A maximum of 3 gives 5 %.
    EXPECT_EQ(Axis(), QStringLiteral("5 %"));
    // Bar 1 is V2 of order 3, the removed variable.
    EXPECT_EQ(chart->Bars()[1]->Value(), 0.0);
    EXPECT_TRUE(chart->Bars()[1]->Hint().isEmpty());
    EXPECT_EQ(chart->Bars()[0]->Hint(), QStringLiteral("H3/V1: 3.0 %"));

    for (ui::THarmonicValue& v : rates)
        v.valid = false;
    Refresh();
    EXPECT_TRUE(NotAvailable()) << "no value held";
}

// The callout sits in the MainLayout the host moved into another page: it opens right of a bar near the chart's
// left edge and left of one near its right edge, follows a new value, and closes when its bar empties.
TEST_F(HarmonicsChartTest, CalloutOfABarOpensAwayFromTheChartsRightEdgeAndFollowsTheBar)
{
    Make();
    ReadAll(2.5);
    Refresh();
    // 2.5 on a 5 % scale fills each bar to half its height.
    ASSERT_EQ(Axis(), QStringLiteral("5 %"));
    const struct {
        size_t bar;
        int offset;
    } cases[] = {{0, 10}, {20, -10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bar);
        ui::ProgressBar* bar = chart->Bars()[c.bar];
        Q_EMIT bar->MouseEnter();
        ASSERT_TRUE(callout->Timer->isActive());
        // Ticked by hand rather than waiting for the timer to fire.
        callout->TimerTick();
        ASSERT_TRUE(callout->Panel->isVisibleTo(main));
        EXPECT_EQ(callout->Panel->CalloutOffset(), c.offset);
        // The pointer's tip at the top centre of the filled half of the bar.
        const QPoint tip = callout->Panel->mapTo(main, callout->Panel->CalloutTip());
        // Half the bar's height, the top of its filled part.
        const QPoint anchor = bar->mapTo(main, QPoint(bar->width() / 2, bar->height() / 2));
        EXPECT_LE((tip - anchor).manhattanLength(), 1);
        // The series number is the bar's index modulo 3 plus one.
        EXPECT_EQ(callout->Label->text(), QStringLiteral("H%1/V%2: 2.5 %").arg(chart->Order(c.bar)).arg(c.bar % 3 + 1));
        Q_EMIT bar->MouseLeave();
        EXPECT_FALSE(callout->Panel->isVisibleTo(main));
    }

    ui::ProgressBar* bar = chart->Bars()[4];
    Q_EMIT bar->MouseEnter();
    callout->TimerTick();
    Read(QStringLiteral("V2"), 5, 8);
    Refresh();
    EXPECT_EQ(callout->Label->text(), QStringLiteral("H5/V2: 8.0 %"));
    // A read that no longer holds a value empties bar 4, so its open callout closes.
    rates[QStringLiteral("H V2 r5")].valid = false;
    Refresh();
    EXPECT_FALSE(callout->Panel->isVisibleTo(main));
}

} // namespace
