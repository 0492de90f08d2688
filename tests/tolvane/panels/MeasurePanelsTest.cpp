/*
 * Tests the device details page's measure tabs (power, V/A/Hz, THD, harmonics, energy) and the
 * panels they share with the General tab, with a manual platform clock. MeasurePanel creates a
 * device of a given model on gateway "Main" and selects it and a tab. Values are either set
 * straight on the variables (Read, Rates) with the page's timer handler called by hand, or served
 * by the gateway simulator (Serve, ServeRates) and awaited with ReadNow and ReadAgain once
 * communication runs. MeasureTexts loads a language file whose values echo their keys.
 * ConsumptionChart records quarter-hour amounts and checks the energy charts' bars, axes and
 * totals, including against sums computed by the sqlite3 program.
 */
#include "tests/tolvane/panels/DetailsFixture.h"
#include "tests/tolvane/views/RecordConsumption.h"
#include "platform/Clock.h"
#include "shared/MiscRout.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "tolvane/field/BreakerTables.h"
#include "tolvane/field/MeterTables.h"
#include "tolvane/field/TevraInterface.h"
#include "tolvane/panels/ConsumptionCharts.h"
#include "tolvane/panels/MeasurePanels.h"
#include "tolvane/views/ViewCommon.h"

#include <QFile>

#include <algorithm>
#include <optional>
#include <set>

using namespace tolvane;

namespace {

// Model numbers matching the first field of the rows SetUp loads when they are absent.
constexpr int32_t kHesk2 = 910;  // a meter with "P" but no "Q", arrangement 1
constexpr int32_t kKelm20 = 911; // arrangement 2

// The measure tabs of one device on the page, with the platform clock under the test's hand.
class MeasurePanel : public DetailsFixture {
protected:
    void SetUp() override
    {
        // The manual clock is installed before the fixture's own SetUp, so everything it creates
        // sees that clock. The clock starts 100000 ms in.
        scoped.emplace(clock);
        clock.advance(100000);
        DetailsFixture::SetUp();
        if (!SensorModels.FindDeviceModel(kHesk2))
            SensorModels.Load(QStringLiteral("910;10;Parvik Hesk 2;Hesk2;;;0;0;0;1;0\n"
                                             "911;1;Kelm 20;Kelm20;;;0;0;0;1;0\n"),
                              0);
        main = Plant().Gateway(QStringLiteral("Main"));
    }
    void TearDown() override
    {
        // Gateways are stopped before the fixture is torn down, and the clock scope is released
        // last, the reverse of SetUp.
        app->Gateways.StopAll();
        DetailsFixture::TearDown();
        scoped.reset();
    }

    TSensor* Show(int32_t model, ui::TabItem* leaf, bool eq = false)
    {
        // Each call creates a device named "Meter" on unit 1.
        device = Plant().Device(main, QStringLiteral("Meter"), model, 1);
        device->isEqSensor.store(eq);
        Open();
        Select(QStringLiteral("Meter"));
        // The top tab is General or Measure. The measure sub-tab is set only for a measure leaf.
        page->TabControl->SetActiveItem(leaf == page->GeneralTabItem ? page->GeneralTabItem : page->MeasureTabItem);
        if (leaf != page->GeneralTabItem)
            page->MeasureTabControl->SetActiveItem(leaf);
        return device;
    }

    // A value as the communication thread leaves it after a good read (ok) or a failed one.
    void Read(const QString& name, double value, bool ok = true)
    {
        // Mimics the communication thread: stores the value, marks it seen, and sets status 0 for
        // a good read or 1 for a failed one.
        TVariable* v = device->GetVariable(name);
        ASSERT_NE(v, nullptr) << name.toStdString();
        v->SetFloat(value);
        v->seen.store(true);
        v->status.store(ok ? 0 : 1);
    }

    // Every harmonic rate of a chart's series read as base, then one of them as peak.
    void Rates(std::initializer_list<const char*> series, double base, const QString& peakName = {}, double peak = 0)
    {
        for (const char* s : series)
            for (int order = 3; order <= 25; order += 2)
                Read(QStringLiteral("H %1 r%2").arg(QLatin1String(s)).arg(order), base);
        if (!peakName.isEmpty())
            Read(peakName, peak);
    }

    // From the counts and hints checked below, chart 0 has three series, chart 1 holds V1 to V3,
    // and chart 2 holds I1 to I3 and IN.
    const ui::THarmonicsChart& Chart(int c) const { return page->Measures->Charts()[size_t(c)]; }

    // Values on the simulator's registers, encoded as the device's family reads them.
    void Serve(const TSensor* meter, std::initializer_list<std::pair<const char*, double>> values)
    {
        // The simulator encodes each value as the device's family reads it.
        for (const auto& [name, value] : values)
            Plant().SetValue(meter, QString::fromUtf8(name), value);
    }
    // Every harmonic rate of the series served as base.
    void ServeRates(std::initializer_list<const char*> series, double base)
    {
        for (const char* s : series)
            for (int order = 3; order <= 25; order += 2)
                Plant().SetValue(device, QStringLiteral("H %1 r%2").arg(QLatin1String(s)).arg(order), base);
    }
    void StartCommunication() { main->StartCommunication(false); }
    // Waits until the communication thread has read the named variables at the clock's present tick (ok) or
    // failed to, then refreshes the page as its one-second timer does.
    bool ReadNow(const TSensor* meter, std::initializer_list<const char*> names, bool ok = true)
    {
        // The tick is taken once at the call, so a read counts only if it happened at that tick
        // (ReadState 1). With ok false, the wait is for ReadState 2. Every name must exist on the
        // meter.
        const uint32_t now = clock.tickCount();
        return RefreshUntil([&] {
            return std::all_of(names.begin(), names.end(), [&](const char* name) {
                const TVariable* v = meter->GetVariable(QString::fromUtf8(name));
                return ok ? v->ReadState() == 1 && v->readTick.load() == now : v->ReadState() == 2;
            });
        });
    }
    // One focus interval later: every variable of the shown panels is due again.
    bool ReadAgain(const TSensor* meter, std::initializer_list<const char*> names, bool ok = true)
    {
        // One second, i.e. one focus interval, so every shown variable is due again.
        clock.advance(1000);
        return ReadNow(meter, names, ok);
    }

    platform::ManualClock clock;
    std::optional<platform::ScopedClock> scoped;
    TGateway* main = nullptr;
    TSensor* device = nullptr;
};

TEST_F(MeasurePanel, RowTablesNameLabelsOfThePageAndVariablesOfTheFamilies)
{
    std::set<QString> names;
    const auto add = [&](const TVariableDef* table, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            // A leading '*' is dropped, so "*P" counts as "P".
            QString name = QString::fromUtf16(table[i].name);
            if (name.startsWith(QLatin1Char('*')))
                name.remove(0, 1);
            names.insert(name);
        }
    };
    add(kKelm10Kelm20Table, std::size(kKelm10Kelm20Table));
    add(kKelm40Kelm60Table, std::size(kKelm40Kelm60Table));
    add(kParvikHesk1Table, std::size(kParvikHesk1Table));
    add(kParvikHesk2Table, std::size(kParvikHesk2Table));
    add(kParvikHesk4PdTable, std::size(kParvikHesk4PdTable));
    add(kParvikHesk4PtTable, std::size(kParvikHesk4PtTable));
    add(kLumaroTable, std::size(kLumaroTable));
    add(kRilm30Table, std::size(kRilm30Table));
    add(kOrvu7VokraEleTable, std::size(kOrvu7VokraEleTable));
    add(Harvu3Table, std::size(Harvu3Table));
    add(Sulv3Table, std::size(Sulv3Table));
    add(TovikTable, std::size(TovikTable));
    // Rows a meter of a later family may offer: no family of today has them, so they show "-".
    const std::set<QString> noFamilyYet = {QStringLiteral("avg Ig"), QStringLiteral("max Ig"),
                                           QStringLiteral("max f")};
    for (const auto& [rows, count] : {std::pair{PowerRows, std::size(PowerRows)}, {VifRows, std::size(VifRows)},
                                      {ThdRows, std::size(ThdRows)}}) {
        for (size_t i = 0; i < count; ++i) {
            const QString label = QString::fromUtf16(rows[i].label);
            const QString variable = QString::fromUtf16(rows[i].variable);
            EXPECT_NE(page->findChild<QLabel*>(label), nullptr) << label.toStdString();
            // Every row's variable must come from some family's table or from the noFamilyYet set,
            // and its unit must be empty.
            EXPECT_TRUE(names.count(variable) || noFamilyYet.count(variable)) << variable.toStdString();
            EXPECT_TRUE(QString::fromUtf16(rows[i].unit).isEmpty());
        }
    }
}

TEST_F(MeasurePanel, TablesShowWhatTheMeterServesWithTheirDecimalsAndNoUnit)
{
    Show(kHesk2, page->MeasurePowerTabItem);
    // A "±" variable of 0 leaves its value positive. Power and power factor show two decimals,
    // voltage and current one.
    Serve(device, {{"*P", 12.5}, {"*P±", 0}, {"*PF", 0.93}, {"*PF±", 0}, {"V1", 231.4}, {"I1", 5.2}});
    StartCommunication();
    ASSERT_TRUE(ReadNow(device, {"*P", "*PF", "V1", "I1"}));
    EXPECT_EQ(Text("PInstLabel"), QStringLiteral("12.50"));
    EXPECT_EQ(Text("PfLabel"), QStringLiteral("0.93"));
    // No "Q" on this meter.
    for (const char* label : {"QInstLabel", "Q1InstLabel", "QpAvgLabel", "QmMaxLabel"})
        EXPECT_EQ(Text(label), QStringLiteral("-")) << label;
    // V / A / Hz is offered but not the selected sub-tab: refreshed all the same.
    EXPECT_EQ(Text("V1InstLabel"), QStringLiteral("231.4"));
    EXPECT_EQ(Text("I1InstLabel"), QStringLiteral("5.2"));

    // A "*P±" of 1 turns 8.75 into "-8.75".
    Serve(device, {{"*P", 8.75}, {"*P±", 1}});
    ASSERT_TRUE(ReadAgain(device, {"*P"}));
    EXPECT_EQ(Text("PInstLabel"), QStringLiteral("-8.75"));
}

TEST_F(MeasurePanel, PanelsOnTheGeneralTabShowWhatTheMetersServe)
{
    TSensor* hesk = Plant().Device(main, QStringLiteral("A Hesk"), kHesk2, 1);
    TSensor* kelm20 = Plant().Device(main, QStringLiteral("B Kelm 20"), kKelm20, 2);
    TSensor* kelm40 = Plant().Device(main, QStringLiteral("C Kelm 40"), kKelm40, 3);
    TSensor* feeder = Plant().Device(main, QStringLiteral("D Feeder"), kHarvu3, 4);
    Serve(hesk, {{"*P", 12.5}, {"*P±", 0}, {"*PF", 0.93}, {"*PF±", 0}});
    Serve(kelm20, {{"THD U12", 3.4}, {"P", 2.5}});
    Serve(kelm40, {{"P", 7.25}, {"H V1 r3", 4}});
    // A breaker with currents but no energy count.
    Serve(feeder, {{"I1", 85}, {"Id", 30}});
    StartCommunication();
    // The breaker's arrangement follows its first currents, read before it is selected.
    ASSERT_TRUE(RefreshUntil([feeder] { return feeder->GetVariable(QStringLiteral("I1"))->ReadState() == 1; }));
    Open();
    const struct {
        TSensor* meter;
        int32_t arrangement;
        const char* panel;
        const char* label;
        const char* text;
        const char* read;
    } cases[] = {
        {hesk, 1, "ActivePowerPanel", "PInstLabel", "12.50", "*P"},
        {hesk, 1, "PowerFactorPanel", "PfLabel", "0.93", "*PF"},
        {kelm20, 2, "ThdP2pVoltagePanel", "ThdU12InstLabel", "3.4", "THD U12"},
        {kelm20, 2, "ActivePowerPanel", "PInstLabel", "2.50", "P"},
        {kelm40, 3, "ActivePowerPanel", "PInstLabel", "7.25", "P"},
        {kelm40, 3, "VHarmonicsPanel", "VChartYLabel", "5 %", "H V1 r3"},
        {feeder, 5, "ResidualCurrentPanel", "IdInstLabel", "30", "Id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Select(c.meter->name);
        ASSERT_EQ(LeafName(), QStringLiteral("GeneralTabItem"));
        ASSERT_EQ(c.meter->GeneralLayout(), c.arrangement);
        ASSERT_TRUE(page->IsOnGeneralTab(QLatin1String(c.panel)));
        // Each case advances the clock and waits for its own variable, so the label shows the
        // newly served value.
        ASSERT_TRUE(ReadAgain(c.meter, {c.read}));
        EXPECT_EQ(Text(c.label), QLatin1String(c.text));
    }
}

TEST_F(MeasurePanel, WeeklyResultTexts)
{
    Show(kKelm40, page->MeasureThdTabItem, true);
    ASSERT_TRUE(page->EqCheckLabel1->isVisibleTo(page->MeasureTabControl));
    const struct {
        int32_t result;
        const char* text;
    } cases[] = {{0, "OK"}, {1, "KO (THD)"}, {2, "KO (H)"}, {3, "KO (THD+H)"}, {-1, "-"}};
    for (const auto& c : cases) {
        // Result codes 0 to 3 map to their texts, and -1 shows "-".
        device->eqResult.store(c.result);
        page->MeasuresUpdateTimerTimer();
        const QString expected = QStringLiteral("Last week EN50160 check: ") + QLatin1String(c.text);
        EXPECT_EQ(page->EqCheckLabel1->text(), expected);
        EXPECT_EQ(page->EqCheckLabel2->text(), expected);
    }
}

TEST_F(MeasurePanel, WeeklyResultOnlyForTheEnergyQualityDevice)
{
    Show(kKelm40, page->MeasureThdTabItem, false);
    EXPECT_FALSE(page->EqCheckLabel1->isVisibleTo(page->MeasureTabControl));
    EXPECT_FALSE(page->EqCheckLabel2->isVisibleTo(page->MeasureTabControl));
}

TEST_F(MeasurePanel, HarmonicBarsAndLabels)
{
    Show(kKelm40, page->MeasureHarmonicsTabItem);
    // 12 orders times 3, 3 and 4 series.
    const int counts[3] = {36, 36, 48};
    for (int c = 0; c < 3; ++c) {
        const auto& chart = Chart(c);
        ASSERT_EQ(int(chart.Bars().size()), counts[c]);
        const int series = counts[c] / 12;
        // Order 5 (j = 1), last series.
        const ui::ProgressBar* bar = chart.Bars()[size_t(series + series - 1)];
        // For example, with 3 series x = 16 + 36 + 1 = 53, and with 4 series x = 61.
        EXPECT_EQ(bar->geometry(), QRect(8 * (series - 1) + 36 + 1, 0, 7, 95));
        EXPECT_EQ(ui::StyleLookup(bar), QStringLiteral("ProgressBarHarmonicsChart%1Style").arg(series));
        // Nothing read yet: not available, and the smallest scale.
        EXPECT_EQ(chart.Frame().axisLabel->text(), QStringLiteral("1 %"));
        EXPECT_TRUE(chart.Frame().naLabel->isVisibleTo(chart.Frame().chart));
    }
    QStringList xTexts;
    for (QLabel* label : page->findChild<QWidget*>(QStringLiteral("IChartXLabelsLayout"))->findChildren<QLabel*>())
        xTexts << label->text();
    EXPECT_EQ(xTexts.first(), QStringLiteral("H3"));
    EXPECT_EQ(xTexts.last(), QStringLiteral("H25"));
    EXPECT_EQ(xTexts.size(), 12);
}

TEST_F(MeasurePanel, ScaleRisesAtOnceAndFallsAfterFiveSeconds)
{
    Show(kKelm40, page->MeasureHarmonicsTabItem);
    ServeRates({"U12", "U23", "U31", "V1", "V2", "V3", "I1", "I2", "I3", "IN"}, 0.1);
    StartCommunication();
    // One read a second; the scale was last changed at the third.
    const struct {
        double peak;
        const char* axis;
    } steps[] = {
        {0.4, "1 %"}, {3, "5 %"},  {12, "20 %"}, {3, "20 %"}, {3, "20 %"},
        {3, "20 %"},  {3, "20 %"}, {3, "20 %"},  {3, "5 %"},  {12, "20 %"},
    };
    int n = 0;
    for (const auto& s : steps) {
        Serve(device, {{"H V2 r5", s.peak}});
        // Only the first step waits for the whole chart to be read; later steps wait on the
        // changed rate alone.
        if (n == 0)
            ASSERT_TRUE(ReadNow(device, {"H U12 r3", "H V2 r5", "H IN r25"}));
        else
            ASSERT_TRUE(ReadAgain(device, {"H V2 r5"})) << "step " << n;
        const auto& chart = Chart(1);
        EXPECT_EQ(chart.Frame().axisLabel->text(), QLatin1String(s.axis)) << "step " << n;
        EXPECT_FALSE(chart.Frame().naLabel->isVisibleTo(chart.Frame().chart));
        for (const ui::ProgressBar* bar : chart.Bars())
            EXPECT_LE(bar->Value(), bar->Max()) << "step " << n;
        ++n;
    }
    // Order 5 of V2: the fourth bar of the chart.
    EXPECT_EQ(Chart(1).Bars()[4]->Hint(), QStringLiteral("H5/V2: 12.0 %"));
    // Chart 0 only ever reads 0.1, so it keeps the smallest scale.
    EXPECT_EQ(Chart(0).Frame().axisLabel->text(), QStringLiteral("1 %"));
}

TEST_F(MeasurePanel, FailedRatesMarkTheirChartOnlyAndTheScaleFollowsAtOnceAfter)
{
    Show(kKelm40, page->MeasureHarmonicsTabItem);
    ServeRates({"U12", "U23", "U31", "V1", "V2", "V3", "I1", "I2", "I3", "IN"}, 0.1);
    Serve(device, {{"H I1 r3", 30}});
    StartCommunication();
    ASSERT_TRUE(ReadNow(device, {"H U12 r3", "H V1 r3", "H I1 r3"}));
    // A peak of 30 gives a 50 % axis.
    EXPECT_EQ(Chart(2).Frame().axisLabel->text(), QStringLiteral("50 %"));

    // The meter refuses the block of the current rates.
    peers::ModbusGatewaySim& sim = Plant().Modbus(main);
    const TVariable* first = device->GetVariable(QStringLiteral("H I1 r3"));
    const uint16_t address = first->RegisterAddress();
    // The fault matches requests starting with function 3 and the big-endian address of "H I1 r3".
    // The test expects H I2 r7 to fail with it, i.e. to be read in the same request.
    const char head[3] = {char(3), char(address >> 8), char(address & 0xFF)};
    sim.addFault(peers::ModbusGatewaySim::Fault(peers::ModbusGatewaySim::FaultKind::Exception)
                     .code(4)
                     .prefix(QByteArray(head, 3))
                     .repeat(-1));
    ASSERT_TRUE(ReadAgain(device, {"H I2 r7"}, false));
    EXPECT_TRUE(Chart(2).Frame().naLabel->isVisibleTo(Chart(2).Frame().chart));
    // The scan stops at the first rate not read; its last value still counts, unrounded.
    EXPECT_EQ(Chart(2).Frame().axisLabel->text(), QStringLiteral("30 %"));
    EXPECT_FALSE(Chart(0).Frame().naLabel->isVisibleTo(Chart(0).Frame().chart));
    EXPECT_FALSE(Chart(1).Frame().naLabel->isVisibleTo(Chart(1).Frame().chart));
    for (const ui::ProgressBar* bar : Chart(2).Bars()) {
        EXPECT_EQ(bar->Value(), 0.0);
        EXPECT_TRUE(bar->Hint().isEmpty());
    }

    // Read again, lower than before: no five-second wait.
    sim.clearFaults();
    Serve(device, {{"H I1 r3", 12}});
    ASSERT_TRUE(ReadAgain(device, {"H I1 r3", "H I2 r7"}));
    EXPECT_FALSE(Chart(2).Frame().naLabel->isVisibleTo(Chart(2).Frame().chart));
    EXPECT_EQ(Chart(2).Frame().axisLabel->text(), QStringLiteral("20 %"));
    EXPECT_EQ(Chart(2).Bars()[0]->Hint(), QStringLiteral("H3/I1: 12.0 %"));
}

// Read again with the very maximum the chart kept while it had no data: the axis still gets a rounded value.
TEST_F(MeasurePanel, TheSameMaximumReadAgainAfterAFailureGetsARoundedScale)
{
    Show(kKelm40, page->MeasureHarmonicsTabItem);
    Rates({"I1", "I2", "I3", "IN"}, 0.1, QStringLiteral("H I1 r3"), 12.3);
    // A peak of 12.3 gives a 20 % axis.
    page->MeasuresUpdateTimerTimer();
    ASSERT_EQ(Chart(2).Frame().axisLabel->text(), QStringLiteral("20 %"));

    Read(QStringLiteral("H I2 r7"), 0.1, false);
    page->MeasuresUpdateTimerTimer();
    ASSERT_TRUE(Chart(2).Frame().naLabel->isVisibleTo(Chart(2).Frame().chart));
    // While the chart has no data, the axis shows the kept maximum of 12.3 as "12 %".
    ASSERT_EQ(Chart(2).Frame().axisLabel->text(), QStringLiteral("12 %"));

    Read(QStringLiteral("H I2 r7"), 0.1);
    page->MeasuresUpdateTimerTimer();
    EXPECT_FALSE(Chart(2).Frame().naLabel->isVisibleTo(Chart(2).Frame().chart));
    EXPECT_EQ(Chart(2).Frame().axisLabel->text(), QStringLiteral("20 %"));
    // The same maximum read again gives the rounded 20 % scale, with the bar still at 12.3.
    EXPECT_EQ(Chart(2).Bars()[0]->Max(), 20.0);
    EXPECT_EQ(Chart(2).Bars()[0]->Value(), 12.3);
}

TEST_F(MeasurePanel, ChartsRestWhileTheirSubTabIsNotTheSelectedOne)
{
    Show(kKelm40, page->MeasurePowerTabItem);
    // Last drawn on the General tab, before anything was read.
    ASSERT_TRUE(Chart(1).Frame().naLabel->isVisibleTo(Chart(1).Frame().chart));
    Rates({"U12", "U23", "U31", "V1", "V2", "V3", "I1", "I2", "I3", "IN"}, 0.1, QStringLiteral("H V2 r5"), 12);
    page->MeasuresUpdateTimerTimer();
    // With the power sub-tab selected, the refresh leaves the chart exactly as it was.
    EXPECT_TRUE(Chart(1).Frame().naLabel->isVisibleTo(Chart(1).Frame().chart));
    EXPECT_EQ(Chart(1).Frame().axisLabel->text(), QStringLiteral("1 %"));
    EXPECT_EQ(Chart(1).Bars()[4]->Value(), 0.0);

    page->MeasureTabControl->SetActiveItem(page->MeasureHarmonicsTabItem);
    page->MeasuresUpdateTimerTimer();
    EXPECT_EQ(Chart(1).Frame().axisLabel->text(), QStringLiteral("20 %"));
    EXPECT_EQ(Chart(1).Bars()[4]->Value(), 12.0);
}

TEST_F(MeasurePanel, CalloutFollowsTheBarAndClosesWhenItLosesItsValue)
{
    Show(kKelm40, page->MeasureHarmonicsTabItem);
    Rates({"V1", "V2", "V3"}, 0.1, QStringLiteral("H V2 r5"), 2);
    page->MeasuresUpdateTimerTimer();
    ui::ProgressBar* bar = Chart(1).Bars()[4];
    // The callout appears only after its own timer fires.
    page->ChartBarsMouseEnter(bar);
    page->ChartCalloutTimerTimer();
    ASSERT_TRUE(page->ChartCalloutPanel->isVisibleTo(page->vgScene));

    Read(QStringLiteral("H V2 r5"), 3);
    page->MeasuresUpdateTimerTimer();
    EXPECT_EQ(page->ChartCalloutLabel->text(), bar->Hint());
    EXPECT_TRUE(page->ChartCalloutLabel->text().startsWith(QStringLiteral("H5/V2: 3")));

    // Once its bar loses its value, the callout closes.
    device->GetVariable(QStringLiteral("H V2 r5"))->SetInvalid();
    page->MeasuresUpdateTimerTimer();
    EXPECT_FALSE(page->ChartCalloutPanel->isVisibleTo(page->vgScene));
}

// Texts of the measure and consumption panels, each from its key of the language file.
class MeasureTexts : public DetailsFixture {
protected:
    struct TText {
        const char* section;
        const char* key;
        // The object names of every control that shows this key's text.
        std::vector<const char*> controls;
    };
    static inline const TText kTexts[] = {
        {"Common", "Today", {"DChartLegend1Label"}},
        {"Common", "Yesterday", {"DChartLegend2Label"}},
        {"Common", "ThisMonth", {"MChartLegend1Label"}},
        {"Common", "LastMonth", {"MChartLegend2Label"}},
        {"Common", "ThisYear", {"YChartLegend1Label"}},
        {"Common", "LastYear", {"YChartLegend2Label"}},
        {"Common",
         "DataNotAvailable",
         {"DChartNaLabel", "MChartNaLabel", "YChartNaLabel", "UChartNaLabel", "VChartNaLabel", "IChartNaLabel"}},
        {"Details", "ActivePowerTable", {"ActivePowerTitleLabel"}},
        {"Details", "ReactivePowerTable", {"ReactivePowerTitleLabel"}},
        {"Details", "ApparentPowerTable", {"ApparentPowerTitleLabel"}},
        {"Details", "PowerFactorTable", {"PowerFactorTitleLabel"}},
        {"Details", "P2PVoltageTable", {"P2pVoltageTitleLabel"}},
        {"Details", "VoltageTable", {"VoltageTitleLabel"}},
        {"Details", "CurrentTable", {"CurrentTitleLabel"}},
        {"Details", "FrequencyTable", {"FrequencyTitleLabel"}},
        {"Details", "ResidualCurrentTable", {"ResidualCurrentTitleLabel"}},
        {"Details", "ThdP2PVoltageTable", {"ThdP2pVoltageTitleLabel"}},
        {"Details", "ThdVoltageTable", {"ThdVoltageTitleLabel"}},
        {"Details", "ThdCurrentTable", {"ThdCurrentTitleLabel"}},
    };
    static inline const char* const kMonths[12] = {
        "JanuaryShort", "FebruaryShort", "MarchShort",     "AprilShort",   "MayShort",      "JuneShort",
        "JulyShort",    "AugustShort",   "SeptemberShort", "OctoberShort", "NovemberShort", "DecemberShort"};

    void SetUp() override
    {
        QByteArray common = "[Common]\n";
        // EqCheck formats the weekly result, so result 2 shows "Week: <harm>".
        QByteArray details = "[Details]\nEqCheck=Week: %s\nEqCheckKoHarm=<harm>\n";
        for (const TText& t : kTexts)
            (QByteArrayView(t.section) == "Common" ? common : details) += QByteArray(t.key) + "=<" + t.key + ">\n";
        for (const char* month : kMonths)
            common += QByteArray(month) + "=<" + month + ">\n";
        SetUpWithLanguage(common + details);
    }
};

TEST_F(MeasureTexts, LegendsCaptionsMonthsTitlesAndTheWeeklyResultComeFromTheLanguageFile)
{
    ShowMainWindow();
    uiTexts->SelectLanguage(1033, true);
    for (const TText& t : kTexts)
        for (const char* control : t.controls)
            EXPECT_EQ(Text(control), QStringLiteral("<%1>").arg(QLatin1String(t.key))) << control;
    const auto& months = page->Consumption->Charts()[2].xLabels;
    ASSERT_EQ(months.size(), 12u);
    // A marked month wider than its label is cut there, whole in its hint.
    for (size_t m = 0; m < 12; ++m) {
        // A month label that was cut keeps its whole text in the tooltip; otherwise the text
        // itself is whole.
        const QString whole = months[m]->toolTip().isEmpty() ? months[m]->text() : months[m]->toolTip();
        EXPECT_EQ(whole, QStringLiteral("<%1>").arg(QLatin1String(kMonths[m])));
    }

    TSensor* meter = Plant().Device(Plant().Gateway(QStringLiteral("Main")), QStringLiteral("Meter"), kKelm40, 1);
    meter->isEqSensor.store(true);
    meter->eqResult.store(2);
    Open();
    page->TabControl->SetActiveItem(page->MeasureTabItem);
    page->MeasureTabControl->SetActiveItem(page->MeasureThdTabItem);
    EXPECT_EQ(page->EqCheckLabel1->text(), QStringLiteral("Week: <harm>"));
}

// ---- consumption charts ----

TEST_F(MeasurePanel, ConsumptionBarsAndLabels)
{
    const struct {
        int chart;
        size_t bars;
        QRect first, second, third;
        int labels;
        QRect label1;
        const char* firstText;
        const char* lastText;
    } cases[] = {
        {0, 48, {1, 0, 9, 95}, {11, 0, 4, 95}, {19, 0, 9, 95}, 24, {16, 2, 20, 15}, "00", "23"},
        {1, 62, {1, 0, 6, 95}, {8, 0, 3, 95}, {15, 0, 6, 95}, 31, {12, 2, 16, 15}, "1", "31"},
        {2, 24, {1, 0, 18, 95}, {21, 0, 8, 95}, {37, 0, 18, 95}, 12, {34, 2, 34, 15}, "Jan", "Dec"},
    };
    const char* prefixes[3] = {"D", "M", "Y"};
    for (const auto& c : cases) {
        const auto& chart = page->Consumption->Charts()[size_t(c.chart)];
        ASSERT_EQ(chart.bars.size(), c.bars);
        EXPECT_EQ(chart.bars[0]->geometry(), c.first);
        EXPECT_EQ(chart.bars[1]->geometry(), c.second);
        EXPECT_EQ(chart.bars[2]->geometry(), c.third);
        EXPECT_EQ(ui::StyleLookup(chart.bars[1]), QStringLiteral("ProgressBarConsumptionChart2Style"));
        EXPECT_EQ(chart.bars[1]->Min(), 0.0);
        const auto labels = page->findChild<QWidget*>(QLatin1String(prefixes[c.chart]) +
                                                      QStringLiteral("ChartXLabelsLayout"))
                                ->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), c.labels);
        EXPECT_EQ(labels[1]->geometry(), c.label1);
        EXPECT_EQ(labels.first()->text(), QLatin1String(c.firstText));
        EXPECT_EQ(labels.last()->text(), QLatin1String(c.lastText));
    }
}

class ConsumptionChart : public MeasurePanel {
protected:
    void At(const QDate& date, const QTime& time)
    {
        // The local date and time are converted to UTC for the manual clock.
        clock.setUtcNow(QDateTime(date, time, Qt::LocalTime).toUTC());
    }
    void ShowEnergy(int32_t model = kKelm40)
    {
        Show(model, page->MeasureEnergyTabItem);
        page->EnergyUpdateTimerTimer();
    }
    QString Total(int chart, int n) const
    {
        // "DMY"[chart] picks the chart letter. Judging by the tests below, n = 1 to 4 are the
        // current amount and cost, then the previous period's amount and cost.
        return Text(QStringLiteral("%1ChartConsumption%2Label")
                        .arg(QLatin1Char("DMY"[chart]))
                        .arg(n)
                        .toLatin1()
                        .constData());
    }
    void Record(const std::vector<std::pair<QDateTime, double>>& amounts)
    {
        std::vector<TRecordedQuarter> quarters;
        for (const auto& [when, amount] : amounts)
            quarters.push_back({when, cfSensors, device->id, 0, amount});
        RecordConsumption(app->Config.workDir, quarters);
    }
    QDateTime Local(int y, int m, int d, int h, int min = 0) const
    {
        return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
    }
};

TEST_F(ConsumptionChart, NextRunOneMinuteAfterTheNextQuarterHour)
{
    const struct {
        QTime now;
        int interval;
    } cases[] = {{QTime(10, 7, 23), 9 * 60000}, {QTime(10, 14, 59), 2 * 60000}};
    for (const auto& c : cases) {
        At(QDate(2026, 3, 10), c.now);
        if (!device)
            Show(kKelm40, page->MeasureEnergyTabItem);
        page->EnergyUpdateTimerTimer();
        EXPECT_EQ(page->EnergyUpdateTimer->interval(), c.interval) << c.now.toString().toStdString();
    }
    // Not shown: the interval stays.
    page->MeasureTabControl->SetActiveItem(page->MeasurePowerTabItem);
    At(QDate(2026, 3, 10), QTime(10, 3, 0));
    page->EnergyUpdateTimerTimer();
    // On another sub-tab the handler leaves the 2-minute interval as it was.
    EXPECT_EQ(page->EnergyUpdateTimer->interval(), 2 * 60000);
}

TEST_F(ConsumptionChart, ScalesTotalsAndEmptyPeriods)
{
    At(QDate(2026, 3, 10), QTime(12, 30, 0));
    device = Plant().Device(main, QStringLiteral("Meter"), kKelm40, 1);
    // First recorded this month: yesterday's hours above today's.
    Record({{Local(2026, 3, 9, 8), 150}, {Local(2026, 3, 9, 9), 30}, {Local(2026, 3, 10, 8), 40},
            {Local(2026, 3, 10, 9, 15), 20}});
    Open();
    Select(QStringLiteral("Meter"));
    page->TabControl->SetActiveItem(page->MeasureTabItem);
    page->MeasureTabControl->SetActiveItem(page->MeasureEnergyTabItem);
    page->EnergyUpdateTimerTimer();

    const auto& day = page->Consumption->Charts()[0];
    EXPECT_EQ(day.yLabel->text(), views::AmountText(app->Settings, 200, 0, true));
    // In the day chart, bar 2h is today's hour h and bar 2h + 1 is yesterday's.
    EXPECT_EQ(day.bars[2 * 8 + 1]->Value(), 150.0); // yesterday 08:00
    EXPECT_EQ(day.bars[2 * 8]->Value(), 40.0);      // today 08:00
    const auto& month = page->Consumption->Charts()[1];
    // Last month, before the first record: empty bars without hints.
    EXPECT_EQ(month.bars[2 * 19 + 1]->Value(), 0.0);
    EXPECT_TRUE(month.bars[2 * 19 + 1]->Hint().isEmpty());
    EXPECT_FALSE(month.bars[2 * 9]->Hint().isEmpty());
    EXPECT_EQ(Total(0, 1), views::AmountText(app->Settings, 60, 0, false));
    EXPECT_EQ(Total(0, 3), views::AmountText(app->Settings, 180, 0, false));
    EXPECT_EQ(Total(0, 2), views::CostText(app->Settings, 60, 0));
    // Last month: nothing recorded.
    EXPECT_EQ(Total(1, 3), views::AmountText(app->Settings, 0, 0, false));
    EXPECT_EQ(Total(1, 4), views::CostText(app->Settings, 0, 0));
    for (size_t b = 1; b < page->Consumption->Charts()[1].bars.size(); b += 2)
        EXPECT_EQ(page->Consumption->Charts()[1].bars[b]->Value(), 0.0);
    EXPECT_FALSE(day.naLabel->isVisibleTo(day.panel));
}

TEST_F(ConsumptionChart, TotalsAgreeWithTheSumsOfTheSqlite3Program)
{
    app->Settings.kWhCost = 0.2;
    At(QDate(2026, 3, 10), QTime(12, 30, 0));
    device = Plant().Device(main, QStringLiteral("Meter"), kKelm40, 1);
    TSensor* other = Plant().Device(main, QStringLiteral("Other"), kKelm40, 2);
    // Two years of recording, up to the last quarter hour; the other meter's records must not count.
    std::vector<std::pair<QDateTime, double>> amounts;
    std::vector<TRecordedQuarter> others;
    for (QDate day(2025, 1, 1); day <= QDate(2026, 3, 10); day = day.addDays(1))
        for (const QTime time : {QTime(0, 15), QTime(8, 45), QTime(12, 15)}) {
            // Amounts run from 1 to 40. For example, 2025-01-01 at 08:45 gives 1 + (7 + 8) % 40 =
            // 16.
            amounts.push_back({QDateTime(day, time, Qt::LocalTime), 1 + (day.dayOfYear() * 7 + time.hour()) % 40});
            others.push_back({QDateTime(day, time, Qt::LocalTime), cfSensors, other->id, 0, 500});
        }
    Record(amounts);
    RecordConsumption(app->Config.workDir, others);
    Open();
    Select(QStringLiteral("Meter"));
    page->TabControl->SetActiveItem(page->MeasureTabItem);
    page->MeasureTabControl->SetActiveItem(page->MeasureEnergyTabItem);
    page->EnergyUpdateTimerTimer();

    const struct {
        int chart;
        TConsumptionAggregation aggregation;
        QDate period, previous;
    } cases[] = {
        {0, caDaily, QDate(2026, 3, 10), QDate(2026, 3, 9)},
        {1, caMonthly, QDate(2026, 3, 1), QDate(2026, 2, 1)},
        {2, caYearly, QDate(2026, 1, 1), QDate(2025, 1, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chart);
        // The sqlite3 program's sum for the period; at() requires the meter to have a sum.
        const double sum = SqliteSums(app->Config.workDir, QStringLiteral("sensors"), c.aggregation, c.period)
                               .at(device->id);
        const double previous =
            SqliteSums(app->Config.workDir, QStringLiteral("sensors"), c.aggregation, c.previous).at(device->id);
        ASSERT_GT(sum, 0.0);
        ASSERT_GT(previous, 0.0);
        EXPECT_EQ(Total(c.chart, 1), views::AmountText(app->Settings, sum, 0, false));
        EXPECT_EQ(Total(c.chart, 2), views::CostText(app->Settings, sum, 0));
        EXPECT_EQ(Total(c.chart, 3), views::AmountText(app->Settings, previous, 0, false));
        EXPECT_EQ(Total(c.chart, 4), views::CostText(app->Settings, previous, 0));
    }
}

TEST_F(ConsumptionChart, UnreadableDatabaseShowsNotAvailable)
{
    At(QDate(2026, 3, 10), QTime(12, 30, 0));
    QFile garbage(WorkFilePath(app->Config.workDir, ConsumptionDbFileName(2026)));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' stand where the 2026 consumption database should be.
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    ShowEnergy();
    for (int c = 0; c < 3; ++c) {
        const auto& chart = page->Consumption->Charts()[size_t(c)];
        EXPECT_TRUE(chart.naLabel->isVisibleTo(chart.panel));
        // With nothing readable, the axis falls back to 1, the totals stay empty and every bar
        // stays at zero.
        EXPECT_EQ(chart.yLabel->text(), views::AmountText(app->Settings, 1, 0, true));
        for (int n = 1; n <= 4; ++n)
            EXPECT_TRUE(Total(c, n).isEmpty());
        for (const ui::ProgressBar* bar : chart.bars)
            EXPECT_EQ(bar->Value(), 0.0);
    }
}

} // namespace

namespace {

TEST_F(ConsumptionChart, GasTotalsCarryTheEnergyEquivalentAndTheGasCost)
{
    app->Settings.kWhCost = 0.25;
    app->Settings.gasCost = 0.8;
    app->Settings.gasKWhPerM3 = 10.5;
    At(QDate(2026, 3, 10), QTime(12, 30, 0));
    device = Plant().Device(main, QStringLiteral("Meter"), kGasMeter, 1);
    Record({{Local(2026, 3, 10, 8), 12}, {Local(2026, 3, 9, 8), 7}});
    Open();
    Select(QStringLiteral("Meter"));
    page->TabControl->SetActiveItem(page->MeasureTabItem);
    page->MeasureTabControl->SetActiveItem(page->MeasureEnergyTabItem);
    page->EnergyUpdateTimerTimer();

    const auto& day = page->Consumption->Charts()[0];
    const QString withEquivalent = views::AmountText(app->Settings, 12, 1, false);
    // The two forms must differ: the totals use the form that carries the energy equivalent, the
    // hints and axis the other.
    ASSERT_NE(withEquivalent, views::AmountText(app->Settings, 12, 1, true));
    EXPECT_EQ(Total(0, 1), withEquivalent);
    // Gas cost is priced per unit at gasCost: 12 × 0.8 = 9.6.
    EXPECT_EQ(Total(0, 2), views::MoneyText(app->Settings, 12 * 0.8));
    EXPECT_EQ(day.bars[2 * 8]->Hint(), views::AmountText(app->Settings, 12, 1, true));
    EXPECT_EQ(day.yLabel->text(), views::AmountText(app->Settings, AxisMaximum(12), 1, true));
}

} // namespace
