// The live view's Measure tab on the simulated module bus: the tables of the selected leaf, the pulse energies and
// the harmonics charts with their scale and callout, the values coming through the real variables loop.
#include "tests/dravik/app/LiveViewFixture.h"

#include "platform/Clock.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"

#include <QLabel>
#include <QTimer>

#include <initializer_list>

using namespace dravik;

namespace {

enum : int32_t {
    tPulses = 34, // "Unit n", "Weight n" (0.01), "Counter n" (32 bits), n = 1 to 3
    tMeter = 35,  // energies, powers, voltages, currents, THD, current and phase-voltage harmonics 3 to 15
};

// A bar of a chart by order and series (order-major, as the page keeps them).
size_t BarIndex(const ui::THarmonicsChart& chart, int order, int series)
{
    return size_t((order - 3) / 2 * chart.SeriesCount() + series);
}

class ViewMeasureTest : public LiveViewFixture {
protected:
    // The scale's 5 s and the loop's read intervals run on this clock, from before the page is made.
    platform::ManualClock clock;
    platform::ScopedClock scopedClock{clock};

    QLabel* Label(const char* name) const { return view->findChild<QLabel*>(QString::fromLatin1(name)); }

    // The variable's registers in the simulator, high word first for the 32-bit formats.
    void SetWords(uint64_t id, int32_t type, const char* name, std::initializer_list<uint16_t> words)
    {
        const TVariableSpec& spec = Spec(type, name);
        Bus().setValues(id, AreaOf(spec.Register), RegisterAddressOf(spec.Register), QList<uint16_t>(words));
    }

    // Lets the loop read again (its intervals run on the manual clock) and refreshes the page until done holds.
    bool Next(const std::function<bool()>& done, qint64 ms = 1100)
    {
        clock.advance(ms);
        return ViewUntil(done);
    }

    // As Next, the clock running on meanwhile: for a module's failed and retried reads.
    bool Drive(const std::function<bool()>& done)
    {
        return RefreshUntil([this] { view->UpdateTimerTimer(); }, done, [this] { clock.advance(200); });
    }

    // The meter's answer to every read of the block that starts at the variable: an exception.
    static peers::BusFault Refused(const char* variable)
    {
        const uint16_t first = RegisterAddressOf(Spec(tMeter, variable).Register);
        return peers::BusFault(peers::BusFaultKind::InnerException)
            .unit(0x101)
            .prefix(QByteArray{"\x04", 1} + char(first >> 8) + char(first & 0xFF))
            .with(4)
            .repeat(-1);
    }

    static double Read(TModule* module, const char* name) { return Variable(module, name)->GetFloat(); }
};

TEST_F(ViewMeasureTest, OnlyTheSelectedTableShowsItsValuesOrTheNotAvailableText)
{
    TModule* meter = Unit(1, tMeter, 0x101);
    SetWords(0x101, tMeter, "Ea+", {0x0001, 0x0002});
    SetWords(0x101, tMeter, "Ea-", {0x8000, 0x0000}); // the module's not-available marker
    SetWords(0x101, tMeter, "P", {1234});
    OpenView();
    ASSERT_EQ(view->GetActiveLeafTab(), view->MeasureEnergyTabItem);
    Label("PInstLabel")->setText(QStringLiteral("untouched"));
    // The energies wait for their divisor, read in the same round.
    ASSERT_TRUE(Drive([&] { return Valid(meter, "Ea+"); }));

    EXPECT_EQ(Label("EapLabel")->text(), QStringLiteral("65538"));
    EXPECT_EQ(Label("EamLabel")->text(), QStringLiteral("-")) << "read, not valid";
    EXPECT_EQ(Label("EsLabel")->text(), QStringLiteral("-")) << "the meter has no apparent energy";
    EXPECT_EQ(Label("PInstLabel")->text(), QStringLiteral("untouched")) << "the Power table is not shown";

    view->MeasureTabControl->SetActiveItem(view->MeasurePowerTabItem);
    ASSERT_TRUE(Drive([&] { return Valid(meter, "P"); }));
    EXPECT_EQ(Label("PInstLabel")->text(), QStringLiteral("1234.00"));
}

TEST_F(ViewMeasureTest, PulseEnergyIsWeightTimesCounterInTheUnitOfTheTable)
{
    struct Row {
        uint16_t unit, weight;
        std::initializer_list<uint16_t> counter;
        const char* text;
    };
    const Row rows[3] = {
        {1, 10, {0, 1234}, "123.40 kWh"},
        {25, 10, {0, 1234}, "-"},          // no such unit
        {9, 250, {0x8000, 0}, "-"},        // the counter not available
    };
    TModule* counters = Unit(1, tPulses, 0x101);
    for (int n = 1; n <= 3; ++n) {
        const Row& row = rows[n - 1];
        SetWords(0x101, tPulses, QStringLiteral("Unit %1").arg(n).toLatin1().constData(), {row.unit});
        SetWords(0x101, tPulses, QStringLiteral("Weight %1").arg(n).toLatin1().constData(), {row.weight});
        SetWords(0x101, tPulses, QStringLiteral("Counter %1").arg(n).toLatin1().constData(), row.counter);
    }
    OpenView();
    ASSERT_EQ(view->GetActiveLeafTab(), view->MeasurePulseEnergyTabItem);
    ASSERT_TRUE(ViewUntil([&] { return Valid(counters, "Counter 2") && Valid(counters, "Weight 3"); }));
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(Label(QStringLiteral("En%1Label").arg(n).toLatin1().constData())->text(),
                  QString::fromLatin1(rows[n - 1].text))
            << n;

    // A unit from the table's end.
    SetWords(0x101, tPulses, "Unit 1", {24});
    ASSERT_TRUE(Next([&] { return Variable(counters, "Unit 1")->GetUInt() == 24; }));
    EXPECT_EQ(Label("En1Label")->text(), QStringLiteral("123.40 dm³"));
}

TEST_F(ViewMeasureTest, TheHarmonicsScaleRisesAtOnceAndFallsAfterFiveSeconds)
{
    TModule* meter = Unit(1, tMeter, 0x101);
    OpenView();
    view->MeasureTabControl->SetActiveItem(view->MeasureHarmonicsTabItem);
    ASSERT_EQ(view->Charts().size(), 3u);
    const ui::THarmonicsChart& u = view->Charts()[0];
    const ui::THarmonicsChart& i = view->Charts()[2];
    ASSERT_EQ(i.Bars().size(), 48u);
    ASSERT_TRUE(ViewUntil([&] { return Valid(meter, "H IN r15"); }));

    // All below 1 %.
    EXPECT_EQ(i.Frame().axisLabel->text(), QStringLiteral("1 %"));
    EXPECT_TRUE(i.Frame().naLabel->isHidden());
    // The meter has no phase-to-phase harmonics: no valid value at all.
    EXPECT_FALSE(u.Frame().naLabel->isHidden());

    SetWords(0x101, tMeter, "H I2 r5", {7});
    ASSERT_TRUE(Next([&] { return Read(meter, "H I2 r5") == 7.0; }));
    EXPECT_EQ(i.Frame().axisLabel->text(), QStringLiteral("10 %"));
    const ui::ProgressBar* bar = i.Bars()[BarIndex(i, 5, 1)];
    EXPECT_EQ(bar->Value(), 7.0);
    EXPECT_EQ(bar->Max(), 10.0);
    EXPECT_EQ(bar->Hint(), QStringLiteral("H5/I2: 7.0 %"));
    // Orders 17 to 25 are not in the meter's table: their bars stay empty.
    EXPECT_EQ(i.Bars()[BarIndex(i, 25, 0)]->Value(), 0.0);

    SetWords(0x101, tMeter, "H I2 r5", {2});
    ASSERT_TRUE(Next([&] { return Read(meter, "H I2 r5") == 2.0; }));
    EXPECT_EQ(i.Frame().axisLabel->text(), QStringLiteral("10 %")) << "1.1 s after the rise";
    ASSERT_TRUE(Next([] { return true; }, 3800));
    EXPECT_EQ(i.Frame().axisLabel->text(), QStringLiteral("10 %")) << "4.9 s after the rise";
    ASSERT_TRUE(Next([] { return true; }, 200));
    EXPECT_EQ(i.Frame().axisLabel->text(), QStringLiteral("2 %"));
    EXPECT_EQ(bar->Max(), 2.0);
}

TEST_F(ViewMeasureTest, AChartWithAFailedReadShowsNothingUntilTheNextGoodRefresh)
{
    TModule* meter = Unit(1, tMeter, 0x101);
    SetWords(0x101, tMeter, "H I1 r3", {7});
    SetWords(0x101, tMeter, "H I2 r15", {9});
    OpenView();
    view->MeasureTabControl->SetActiveItem(view->MeasureHarmonicsTabItem);
    const ui::THarmonicsChart& i = view->Charts()[2];
    ASSERT_TRUE(ViewUntil([&] { return Valid(meter, "H IN r15"); }));
    EXPECT_EQ(i.Frame().axisLabel->text(), QStringLiteral("10 %"));

    // The block of "H I2 r15" and "H I3 r15" is refused: their reads fail, the values they had stay.
    Bus().addFault(Refused("H I2 r15"));
    ASSERT_TRUE(Drive([&] { return Variable(meter, "H I2 r15")->ReadState.load() == 2; }));
    EXPECT_FALSE(i.Frame().naLabel->isHidden());
    EXPECT_EQ(i.Frame().axisLabel->text(), QStringLiteral("7 %"))
        << "the largest value before the failed one, which does not count itself";
    for (const ui::ProgressBar* bar : i.Bars()) {
        EXPECT_EQ(bar->Value(), 0.0);
        EXPECT_TRUE(bar->Hint().isEmpty());
    }
    EXPECT_TRUE(view->Charts()[1].Frame().naLabel->isHidden());

    // Answering again: the scale is set at once, without waiting out the 5 s.
    Bus().clearFaults();
    ASSERT_TRUE(Drive([&] { return Variable(meter, "H I2 r15")->ReadState.load() == 1; }));
    EXPECT_TRUE(i.Frame().naLabel->isHidden());
    EXPECT_EQ(i.Frame().axisLabel->text(), QStringLiteral("10 %"));
    EXPECT_EQ(i.Bars()[BarIndex(i, 3, 0)]->Value(), 7.0);
    EXPECT_EQ(i.Bars()[BarIndex(i, 15, 1)]->Value(), 9.0);
}

TEST_F(ViewMeasureTest, TheCalloutFollowsItsBarAndClosesWhenTheBarEmpties)
{
    TModule* meter = Unit(1, tMeter, 0x101);
    SetWords(0x101, tMeter, "H I3 r7", {4});
    OpenView();
    view->MeasureTabControl->SetActiveItem(view->MeasureHarmonicsTabItem);
    const ui::THarmonicsChart& i = view->Charts()[2];
    ASSERT_TRUE(ViewUntil([&] { return Read(meter, "H I3 r7") == 4.0 && Valid(meter, "H IN r15"); }));
    ui::ProgressBar* bar = i.Bars()[BarIndex(i, 7, 2)];

    view->ChartBarMouseEnter(bar);
    EXPECT_TRUE(view->ChartCalloutTimer->isActive());
    EXPECT_EQ(view->ChartCalloutTimer->interval(), 500);
    view->ChartCalloutTimerTimer();
    ASSERT_TRUE(view->ChartCalloutPanel->isVisibleTo(view));
    EXPECT_EQ(view->ChartCalloutLabel->text(), QStringLiteral("H7/I3: 4.0 %"));

    SetWords(0x101, tMeter, "H I3 r7", {6});
    ASSERT_TRUE(Next([&] { return Read(meter, "H I3 r7") == 6.0; }));
    EXPECT_TRUE(view->ChartCalloutPanel->isVisibleTo(view));
    EXPECT_EQ(view->ChartCalloutLabel->text(), QStringLiteral("H7/I3: 6.0 %"));

    Bus().addFault(Refused("H I1 r3"));
    ASSERT_TRUE(Drive([&] { return Variable(meter, "H I3 r7")->ReadState.load() == 2; }));
    EXPECT_FALSE(view->ChartCalloutPanel->isVisibleTo(view));
    EXPECT_FALSE(view->ChartCalloutTimer->isActive());

    view->ChartBarMouseLeave(bar);
    EXPECT_EQ(view->Callout().Bar(), nullptr);
}

} // namespace
