// The pieces the views share with the device pages: the refresh rule, the raised bar scale, the bar row, and the
// bar hint callout in both its fractions and both its hosts.
#include "tests/support/TestSupport.h"

#include "platform/Clock.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "tolvane/views/ViewCommon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QTimer>

#include <cmath>

using namespace tolvane;

namespace {

QDateTime RomeLocal(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// Checks RefreshInterval: it returns the milliseconds from now until one minute past the next
// quarter-hour mark, keeping now's seconds; for 10:07:30 the next mark is 10:15, plus a minute
// gives 10:16:30, 9 minutes on.
TEST(RefreshRule, ArmsOneMinuteAfterTheNextQuarterAtTheSameSecond)
{
    // The zone is pinned so the local times below are Rome times, and so are the quarter marks
    // RefreshInterval counts from.
    testsupport::ScopedTimeZone zone("Europe/Rome");
    struct Case {
        QDateTime now;
        QDateTime due;
    };
    // A time already past a mark, or exactly on one, waits for the following mark: 10:15:10 gives
    // 10:31:10 and 11:00:00 gives 11:16:00, while 10:59:59 waits only two minutes, to 11:01:59.
    const Case cases[] = {
        {RomeLocal(2026, 3, 10, 10, 7, 30), RomeLocal(2026, 3, 10, 10, 16, 30)},
        {RomeLocal(2026, 3, 10, 10, 15, 10), RomeLocal(2026, 3, 10, 10, 31, 10)},
        {RomeLocal(2026, 3, 10, 10, 59, 59), RomeLocal(2026, 3, 10, 11, 1, 59)},
        {RomeLocal(2026, 3, 10, 11, 0, 0), RomeLocal(2026, 3, 10, 11, 16, 0)},
        // 02:52:30 summer time, as the clocks go back at 03:00: the mark is 02:00 winter time, 7.5 minutes on.
        {QDateTime(QDate(2026, 10, 25), QTime(0, 52, 30), Qt::UTC),
         QDateTime(QDate(2026, 10, 25), QTime(1, 1, 30), Qt::UTC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(views::RefreshInterval(c.now), c.now.msecsTo(c.due));
    }

    // The manual clock is installed for this scope only, so ArmRefreshTimer reads the set time and
    // not the system's.
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    // The extra 250 ms past 10:07:30 still leaves the armed interval at exactly 540000 ms.
    clock.setUtcNow(RomeLocal(2026, 3, 10, 10, 7, 30).toUTC().addMSecs(250));
    QTimer timer;
    views::ArmRefreshTimer(timer);
    EXPECT_EQ(timer.interval(), 9 * 60 * 1000);
}

// Checks SetRaisedBar with a 302 pixel bar and a maximum of 500: Min becomes 1500 / -299, about
// -5.017, so a value just above zero fills (0 + 5.017) / 505.017 = 3 / 302 of the height, three
// pixels.
TEST(BarScale, ZeroSitsThreePixelsUpAndNothingDrawsNothing)
{
    ui::ProgressBar bar;
    bar.resize(20, 302);
    struct Case {
        double value;
        double share;
        bool shown;
    };
    const Case cases[] = {
        {0.0, 0.0, true}, {NAN, 0.0, false}, {1e-9, 3.0 / 302, true}, {500.0, 1.0, true}, {900.0, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(views::SetRaisedBar(bar, 500.0, c.value), c.shown);
        EXPECT_DOUBLE_EQ(bar.Max(), 500.0);
        // Max and Min are the same in every case, NaN included, so the scale is set whatever the
        // value.
        EXPECT_DOUBLE_EQ(bar.Min(), 3 * 500.0 / (3 - 302));
        EXPECT_NEAR(bar.Share(), c.share, 1e-9);
    }
}

// Checks BuildBarRow: each of the count groups holds two vertical bars; group i starts at originX
// + i x pitch, and its second bar starts width1 + gap1 further on, so group 2 sits at 7 + 116 and
// its second bar at 7 + 116 + 32.
TEST(BarRow, PlacesGroupsByPitchWithTheirStylesAndEvents)
{
    QWidget panel;
    panel.resize(815, 312);
    std::vector<QObject*> entered, left;
    const auto groups = views::BuildBarRow(
        &panel, {.count = 3, .width1 = 29, .gap1 = 3, .width2 = 17, .pitch = 58, .originX = 7, .top = 5, .height = 302},
        {[&](QObject* bar) { entered.push_back(bar); }, [&](QObject* bar) { left.push_back(bar); }});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[2][0]->geometry(), QRect(7 + 116, 5, 29, 302));
    EXPECT_EQ(groups[2][1]->geometry(), QRect(7 + 116 + 32, 5, 17, 302));
    // Only the second bar of a group is checked for the ProgressBarConsumptionChart2Style style.
    EXPECT_EQ(ui::StyleLookup(groups[1][1]), QStringLiteral("ProgressBarConsumptionChart2Style"));
    EXPECT_EQ(groups[0][0]->orientation(), Qt::Vertical);
    // The events are sent straight to the bar without a real pointer; each callback must receive
    // that bar, once.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(groups[1][0], &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(groups[1][0], &leave);
    EXPECT_EQ(entered, std::vector<QObject*>{groups[1][0]});
    EXPECT_EQ(left, std::vector<QObject*>{groups[1][0]});
}

// A scene holding a layout at (50, 60) with a chart panel at (30, 20) of it; bars of 100 pixels.
class CalloutTest : public ::testing::Test {
protected:
    // The chart's origin is at (80, 80) in the scene, the sum of the layout's and the chart's
    // offsets.
    CalloutTest()
    {
        scene.resize(890, 640);
        layout->setGeometry(50, 60, 700, 400);
        chart->setGeometry(30, 20, 400, 110);
    }

    // Each bar is 20 pixels wide and 100 high and sits 5 pixels below the chart's top, so a fill
    // fraction reads directly as pixels.
    ui::ProgressBar* Bar(int x, double min, double max, double value, const QString& hint)
    {
        auto* bar = new ui::ProgressBar(chart);
        bar->setGeometry(x, 5, 20, 100);
        bar->SetMin(min);
        bar->SetMax(max);
        bar->SetValue(value);
        bar->SetHint(hint);
        return bar;
    }

    // Where the pointer's tip stands in the scene.
    QPoint TipInScene(const ui::TChartCallout& callout) const
    {
        // CalloutTip is given in the panel's own coordinates; mapTo walks the parent chain up to
        // the scene.
        return callout.Panel->mapTo(&scene, callout.Panel->CalloutTip());
    }

    // The scene is declared first so it exists when the two initializers below use it; it owns
    // both child widgets and deletes them.
    QWidget scene;
    QWidget* layout = new QWidget(&scene);
    QWidget* chart = new QWidget(layout);
};

// With the AboveMin fraction the tip's y is (Max - Value) / (Max - Min) of the bar's height: (100
// - 50) / 125 = 0.4, 40 pixels; x is half the bar's width.
TEST_F(CalloutTest, EnteringArmsTheTimerWhoseTickShowsTheHintAtTheFillsTop)
{
    ui::TChartCallout callout(&scene, &scene, ui::TChartCallout::TFraction::AboveMin);
    EXPECT_EQ(callout.Timer->interval(), 500);
    EXPECT_EQ(callout.Panel->size(), QSize(120, 40));
    EXPECT_EQ(callout.Panel->parentWidget(), &scene);
    // Min -25, Max 100, value 50: 40 % of the bar above the fill.
    ui::ProgressBar* bar = Bar(10, -25, 100, 50, QStringLiteral("Heating\n50.0 kWh"));

    // Entering only arms the 500 ms timer; the panel stays hidden until a tick.
    callout.MouseEnter(bar);
    EXPECT_TRUE(callout.Timer->isActive());
    EXPECT_FALSE(callout.Panel->isVisibleTo(&scene));
    // The tick is called directly instead of waiting for the timer; afterwards the timer is
    // stopped.
    callout.TimerTick();
    EXPECT_FALSE(callout.Timer->isActive());
    EXPECT_TRUE(callout.Panel->isVisibleTo(&scene));
    EXPECT_EQ(callout.Label->text(), bar->Hint());
    // An offset of 10 here, against -10 for a bar near the chart's right end.
    EXPECT_EQ(callout.Panel->CalloutOffset(), 10);
    EXPECT_EQ(TipInScene(callout), bar->mapTo(&scene, QPoint(10, 40)));

    // An empty bar (at Min) anchors at its bottom.
    bar->SetValue(-25);
    // With the value at Min the fraction is 125 / 125 = 1, so the tip moves to the bar's bottom.
    callout.BarUpdated(bar, true);
    EXPECT_EQ(TipInScene(callout), bar->mapTo(&scene, QPoint(10, 100)));
    // A bar that loses its value closes the callout but stays the Tag.
    callout.BarUpdated(bar, false);
    EXPECT_FALSE(callout.Panel->isVisibleTo(&scene));
    EXPECT_EQ(callout.Bar(), bar);
    callout.MouseLeave();
    EXPECT_EQ(callout.Bar(), nullptr);
}

TEST_F(CalloutTest, LeavingFirstEmptyHintsAndFreedBarsShowNothing)
{
    ui::TChartCallout callout(&scene, &scene, ui::TChartCallout::TFraction::AboveMin);
    ui::ProgressBar* bar = Bar(10, 0, 100, 50, QStringLiteral("hint"));
    callout.MouseEnter(bar);
    // Leaving before the tick stops the timer, and a later tick shows nothing.
    callout.MouseLeave();
    EXPECT_FALSE(callout.Timer->isActive());
    callout.TimerTick();
    EXPECT_FALSE(callout.Panel->isVisibleTo(&scene));

    // A bar with an empty hint gets a tick but no panel.
    ui::ProgressBar* empty = Bar(40, 0, 100, 50, QString());
    callout.MouseEnter(empty);
    callout.TimerTick();
    EXPECT_FALSE(callout.Panel->isVisibleTo(&scene));

    // Entering a widget that is not a bar stops the timer and clears the bar.
    callout.MouseEnter(chart);
    EXPECT_FALSE(callout.Timer->isActive());
    EXPECT_EQ(callout.Bar(), nullptr);

    callout.MouseEnter(bar);
    // Once the bar is destroyed, Bar() reads null and a tick shows nothing.
    delete bar;
    EXPECT_EQ(callout.Bar(), nullptr);
    callout.TimerTick();
    EXPECT_FALSE(callout.Panel->isVisibleTo(&scene));
}

TEST_F(CalloutTest, BarNearTheRightEndOpensToTheLeft)
{
    ui::TChartCallout callout(&scene, &scene, ui::TChartCallout::TFraction::AboveMin);
    // 120 - 10 - 10 + (300 + 10) > 400: the callout would leave the chart.
    ui::ProgressBar* bar = Bar(300, 0, 100, 100, QStringLiteral("right"));
    callout.MouseEnter(bar);
    callout.TimerTick();
    EXPECT_EQ(callout.Panel->CalloutOffset(), -10);
    EXPECT_EQ(TipInScene(callout), bar->mapTo(&scene, QPoint(10, 0)));
    // The panel's left edge lies left of the bar's left edge in the scene, so it opens toward the
    // chart's inside.
    EXPECT_LT(callout.Panel->geometry().left(), bar->mapTo(&scene, QPoint(0, 0)).x());
}

TEST_F(CalloutTest, BarsFromZeroAndTheEmbeddedPanelsLayout)
{
    // Bars whose Min stays 0: the fill's top is (Max - Value) / Max down; the callout lives in the panel's layout.
    ui::TChartCallout callout(layout, &scene, ui::TChartCallout::TFraction::AboveZero,
                              ui::TChartCallout::THost::EmbeddedLayout);
    ui::ProgressBar* bar = Bar(100, 0, 200, 150, QStringLiteral("H5/U1: 2.1 %"));
    auto* later = new QLabel(layout);  // made after the callout, so above it until the tick
    later->setGeometry(0, 0, 700, 400);
    callout.MouseEnter(bar);
    callout.TimerTick();
    // AboveZero gives (200 - 150) / 200 = 0.25 of the height, 25 pixels.
    EXPECT_EQ(TipInScene(callout), bar->mapTo(&scene, QPoint(10, 25)));
    // The tick raises the panel, and Qt reflects that by moving it to the end of the layout's
    // children, above the later label.
    EXPECT_EQ(layout->children().last(), callout.Panel);

    // This second callout is hosted in the scene and shares the same bar, now given a Min of -100.
    ui::TChartCallout withMin(&scene, &scene, ui::TChartCallout::TFraction::AboveMin);
    bar->SetMin(-100);
    withMin.MouseEnter(bar);
    withMin.TimerTick();
    EXPECT_EQ(TipInScene(withMin), bar->mapTo(&scene, QPoint(10, 16)));  // 50 / 300 of 100, truncated
}

} // namespace
