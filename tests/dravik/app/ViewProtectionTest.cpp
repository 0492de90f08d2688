// The live view's Protection tab on the simulated module bus: the settings the page derives from the breaker's raw
// ones, the last trip, the alarms with their LEDs, the state and the currents gauge.
#include "tests/dravik/app/LiveViewFixture.h"

#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"

#include <QLabel>

#include <algorithm>
#include <cstring>
#include <initializer_list>

using namespace dravik;

namespace {

// A breaker with currents, earth-leakage current, protection and earth-leakage protection.
constexpr int32_t tBreaker = 1002;

class ViewProtectionTest : public LiveViewFixture {
protected:
    // A missing label gives the text "(no name)" rather than a null dereference, so the comparison
    // fails with a readable value.
    QString Text(const char* name) const
    {
        const auto* label = view->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("(no %1)").arg(QString::fromLatin1(name));
    }

    // Writes raw register words for a breaker variable. 32-bit variables take two words, high word
    // first, as in {0, 500} for the value 500.
    void SetWords(uint64_t id, const char* name, std::initializer_list<uint16_t> words)
    {
        const TVariableSpec& spec = Spec(tBreaker, name);
        Bus().setValues(id, AreaOf(spec.Register), RegisterAddressOf(spec.Register), QList<uint16_t>(words));
    }

    // One breaker per set at addresses 1, 2, ...; each set's values by fill(id, index).
    QList<TModule*> Breakers(int count, const std::function<void(uint64_t, int)>& fill)
    {
        // Set n gets bus address n + 1 and module id 0x100 + n, e.g. n = 2 gives address 3 and id
        // 0x102. The list index passed to Show is n.
        QList<TModule*> modules;
        for (int n = 0; n < count; ++n) {
            const uint64_t id = 0x100 + uint64_t(n);
            modules << Unit(uint8_t(n + 1), tBreaker, id);
            // fill runs after Unit, so the module exists when its registers are written.
            fill(id, n);
        }
        return modules;
    }

    // Selects the set and the Protection leaf; refreshed until the variables are read.
    void Show(ui::TabItem* leaf, int set, TModule* module, std::initializer_list<const char*> variables)
    {
        // The list index selects the set, and the leaf tab picks the page. TabControlsChange
        // applies the selection before the view is refreshed.
        view->ListBox->SetItemIndex(set);
        view->SelectLeafTab(leaf);
        view->TabControlsChange(nullptr);
        // Refreshes until each named variable is valid. An empty list succeeds at once.
        ASSERT_TRUE(ViewUntil([&] {
            return std::all_of(variables.begin(), variables.end(), [&](const char* v) { return Valid(module, v); });
        })) << set;
    }
};

// Inom 400 with overload at 80 % gives 320 A. The short circuit at 500 % of that gives 1600 A, or
// 500 A when its option makes it absolute. The neutral at 50 % gives 160 A and 800 A (or 250 A).
// Earth fault at 20 % of Inom gives 80 A.
TEST_F(ViewProtectionTest, SettingsFromPercentagesAbsoluteValuesAndOptionBits)
{
    struct Case {
        const char* what;
        uint16_t overloadOption, shortCircuitOption, earthFaultOption;
        const char *overload, *shortCircuit, *neutralOverload, *neutralShortCircuit, *earthFault, *earthFaultTime;
    };
    // Inom 400 A; raw: overload 80 %, delayable short circuit 500 (%), neutral 50 %, earth fault 20 %.
    const Case cases[] = {
        {"percentages", 0, 0, 0, "320.00 A", "1600.00 A", "160.00 A", "800.00 A", "80.00 A", "300 ms"},
        {"absolute short circuit", 0, 2, 0, "320.00 A", "500.00 A", "160.00 A", "250.00 A", "80.00 A", "300 ms"},
        {"earth fault off", 0, 0, 1, "320.00 A", "1600.00 A", "160.00 A", "800.00 A", "-", "-"},
        {"overload off: from Inom", 1, 0, 0, "-", "2000.00 A", "200.00 A", "1000.00 A", "80.00 A", "300 ms"},
    };
    const QList<TModule*> breakers = Breakers(int(std::size(cases)), [&](uint64_t id, int n) {
        SetWords(id, "Inom", {400});
        SetWords(id, "*OvLoad Th", {80});
        SetWords(id, "*OvLoad T", {2000});
        // With option 1 the overload shows "-", and the short circuit is taken from Inom: 500 % ×
        // 400 = 2000 A, with the neutral at 200 A and 1000 A.
        SetWords(id, "OvLoad Opt", {cases[n].overloadOption});
        SetWords(id, "*DShCi Th", {0, 500});
        SetWords(id, "*DShCi T", {100});
        SetWords(id, "DShCi Opt", {cases[n].shortCircuitOption});
        SetWords(id, "*NePr Th", {50});
        SetWords(id, "NePr Opt", {0});
        SetWords(id, "*EaFlt Th", {20});
        SetWords(id, "*EaFlt T", {300});
        SetWords(id, "EaFlt Opt", {cases[n].earthFaultOption});
        SetWords(id, "EaLk Th", {30});
        SetWords(id, "EaLk T", {60});
    });
    OpenView();
    for (int n = 0; n < int(std::size(cases)); ++n) {
        const Case& c = cases[n];
        Show(view->ProtectionRegulationTabItem, n, breakers[n], {"Inom", "OvLoad Opt", "EaFlt Opt", "NePr Opt", "EaLk T"});
        EXPECT_EQ(Text("OverloadThresholdLabel"), QString::fromLatin1(c.overload)) << c.what;
        // The overload time follows its threshold: shown as 2000 ms, or "-" when the overload is
        // off.
        EXPECT_EQ(Text("OverloadTimeLabel"), QString::fromLatin1(*c.overload == '-' ? "-" : "2000 ms")) << c.what;
        EXPECT_EQ(Text("DShortCircuitThresholdLabel"), QString::fromLatin1(c.shortCircuit)) << c.what;
        EXPECT_EQ(Text("DShortCircuitTimeLabel"), QStringLiteral("100 ms")) << c.what;
        EXPECT_EQ(Text("NeutralProtectionOLThresholdLabel"), QString::fromLatin1(c.neutralOverload)) << c.what;
        EXPECT_EQ(Text("NeutralProtectionSCThresholdLabel"), QString::fromLatin1(c.neutralShortCircuit)) << c.what;
        EXPECT_EQ(Text("EarthFaultThresholdLabel"), QString::fromLatin1(c.earthFault)) << c.what;
        EXPECT_EQ(Text("EarthFaultTimeLabel"), QString::fromLatin1(c.earthFaultTime)) << c.what;
        EXPECT_EQ(Text("EarthLeakageThresholdLabel"), QStringLiteral("30 mA")) << c.what;
        EXPECT_EQ(Text("EarthLeakageTimeLabel"), QStringLiteral("60 ms")) << c.what;
        // Its raw threshold is never written, so it reads 0 and gives 0.00 A.
        EXPECT_EQ(Text("IShortCircuitThresholdLabel"), QStringLiteral("0.00 A")) << c.what << ": 0 % of Inom";
    }
}

// The type comes from the bits of the first trip word, the value from the second word (42).
// Overtemperature takes °C, each other type mA. Zero bits show "-" for both.
TEST_F(ViewProtectionTest, TheLastTripTypeFromItsBitsAndItsValueInItsUnit)
{
    struct Case {
        uint32_t bits;
        const char* type;
        const char* value;
    };
    const Case cases[] = {
        {0x0200, "Short circuit", "42 mA"},      {0x0001, "Overload", "42 mA"},
        {0x10000000, "Earth leakage", "42 mA"},  {0x0010, "Overtemperature", "42 °C"},
        {0x0008, "Earth fault", "42 mA"},        {0, "-", "-"},
    };
    const QList<TModule*> breakers = Breakers(int(std::size(cases)), [&](uint64_t id, int n) {
        // The 32-bit trip word is split high word first, so 0x10000000 lands in the first
        // register.
        SetWords(id, "*Trip D1", {uint16_t(cases[n].bits >> 16), uint16_t(cases[n].bits)});
        SetWords(id, "*Trip D2", {0, 42});
        SetWords(id, "Trips OvLoad", {3});
    });
    OpenView();
    for (int n = 0; n < int(std::size(cases)); ++n) {
        Show(view->ProtectionTripsTabItem, n, breakers[n], {"*Trip D1", "*Trip D2", "Trips OvLoad"});
        EXPECT_EQ(Text("LastTripTypeLabel"), QString::fromUtf8(cases[n].type)) << std::hex << cases[n].bits;
        EXPECT_EQ(Text("LastTripInfoLabel"), QString::fromUtf8(cases[n].value)) << std::hex << cases[n].bits;
        EXPECT_EQ(Text("OverloadTripsLabel"), QStringLiteral("3"));
    }
}

TEST_F(ViewProtectionTest, AlarmLevelsAndTheirLeds)
{
    struct Case {
        uint16_t alarm, prealarm;
        const char* text;
        bool on, off;
    };
    // The alarm wins over the prealarm when both are set. Either level lights the LED, and only no
    // level shows the off LED.
    const Case cases[] = {
        {1, 0, "Overload alarm", true, false},
        {1, 1, "Overload alarm", true, false},
        {0, 1, "Overload prealarm", true, false},
        {0, 0, "-", false, true},
    };
    const QList<TModule*> breakers = Breakers(int(std::size(cases)), [&](uint64_t id, int n) {
        SetValue(id, tBreaker, "Alarm OvLoad", cases[n].alarm);
        SetValue(id, tBreaker, "pAlarm OvLoad", cases[n].prealarm);
        SetValue(id, tBreaker, "Alarm EaLk", 0);
        // The earth-leakage prealarm is set on every breaker, so its line must be the same for
        // each set.
        SetValue(id, tBreaker, "pAlarm EaLk", 1);
    });
    OpenView();
    for (int n = 0; n < int(std::size(cases)); ++n) {
        const Case& c = cases[n];
        Show(view->ProtectionAlarmTabItem, n, breakers[n], {"Alarm OvLoad", "pAlarm EaLk", "Alarm OvTemp"});
        auto* overload = view->findChild<QLabel*>(QStringLiteral("OverloadAlarmLabel"));
        EXPECT_EQ(overload->text(), QString::fromLatin1(c.text)) << n;
        EXPECT_EQ(ui::PartVisible(overload, QStringLiteral("ledon")), c.on) << n;
        EXPECT_EQ(ui::PartVisible(overload, QStringLiteral("ledoff")), c.off) << n;
        EXPECT_EQ(Text("EarthLeakageAlarmLabel"), QStringLiteral("Earth leakage prealarm")) << n;
        // The breaker has no overtemperature prealarm: its alarm alone gives the level.
        EXPECT_EQ(Text("OvertemperatureAlarmLabel"), QStringLiteral("-")) << n;
    }
}

TEST_F(ViewProtectionTest, StateTemperatureAndTheCurrentsGauge)
{
    struct Gauge {
        const char* part; // null: no bar
        int width;
        const char* text; // null: hidden
    };
    struct Case {
        const char* what;
        uint16_t inom, overloadPercent;
        uint16_t currents[4]; // I1, I2, I3, IN; 0x8000: not available
        Gauge gauges[4];
        bool mark;
    };
    // The gauges are 320 wide, their bars 316 inside; the mark of Ir at 28 + 320 Ir / In.
    const Case cases[] = {
        {"Ir 80 % of 400 A", 400, 80, {304, 500, 100, 0x8000},
         {{"prealarmbar", 316 * 304 / 400, "304 A"}, {"alarmbar", 316, "500 A"}, {"okbar", 79, "100 A"},
          {nullptr, 0, nullptr}},
         true},
        {"Ir = In", 400, 100, {400, 0, 360, 361},
         {{"alarmbar", 316, "400 A"}, {"okbar", 0, "0 A"}, {"okbar", 284, "360 A"}, {"prealarmbar", 285, "361 A"}},
         false},
        {"In 0", 0, 80, {10, 0, 0, 0},
         {{nullptr, 0, "10 A"}, {nullptr, 0, "0 A"}, {nullptr, 0, "0 A"}, {nullptr, 0, "0 A"}},
         false},
    };
    const QList<TModule*> breakers = Breakers(int(std::size(cases)), [&](uint64_t id, int n) {
        const Case& c = cases[n];
        SetWords(id, "Inom", {c.inom});
        SetWords(id, "*OvLoad Th", {c.overloadPercent});
        SetWords(id, "*OvLoad T", {1000});
        SetWords(id, "OvLoad Opt", {0});
        const char* const names[] = {"I1", "I2", "I3", "IN"};
        for (int k = 0; k < 4; ++k)
            SetWords(id, names[k], {c.currents[k]});
        SetValue(id, tBreaker, "Closed", 1);
        SetWords(id, "Temp", {45});
    });
    OpenView();
    for (int n = 0; n < int(std::size(cases)); ++n) {
        const Case& c = cases[n];
        Show(view->ProtectionStateTabItem, n, breakers[n], {"I3", "Inom", "OvLoad Opt", "Temp", "Closed"});
        EXPECT_EQ(Text("StateLabel"), QStringLiteral("Closed")) << c.what;
        EXPECT_EQ(Text("TemperatureLabel"), QStringLiteral("45 °C")) << c.what;
        EXPECT_EQ(ui::PartText(view->CurrentsGaugePanel, QStringLiteral("inomtext")),
                  QStringLiteral("In\n%1 A").arg(c.inom))
            << c.what;
        EXPECT_EQ(ui::PartVisible(view->CurrentsGaugePanel, QStringLiteral("irline")), c.mark) << c.what;
        EXPECT_EQ(ui::PartVisible(view->CurrentsGaugePanel, QStringLiteral("irtext")), c.mark) << c.what;
        if (c.mark) {
            // Ir is 320 A, so the mark stands at 28 + 320 × 320 / 400 = 284.
            EXPECT_EQ(view->CurrentsGaugePanel->FindStylePart(QStringLiteral("irline"))->x(), 28 + 320 * 320 / 400);
            EXPECT_EQ(ui::PartText(view->CurrentsGaugePanel, QStringLiteral("irtext")), QStringLiteral("Ir\n320.00 A"));
        }
        ui::StyledPanel* const gauges[] = {view->I1GaugePanel, view->I2GaugePanel, view->I3GaugePanel,
                                           view->INGaugePanel};
        for (int k = 0; k < 4; ++k) {
            const Gauge& g = c.gauges[k];
            for (const char* part : {"okbar", "prealarmbar", "alarmbar"}) {
                // At most one of the three bars is shown, the one named by the case; a null part
                // hides all three.
                const bool shown = g.part && std::strcmp(part, g.part) == 0;
                EXPECT_EQ(ui::PartVisible(gauges[k], QString::fromLatin1(part)), shown) << c.what << ' ' << k << part;
                if (shown) {
                    EXPECT_EQ(gauges[k]->FindStylePart(QString::fromLatin1(part))->width(), g.width)
                        << c.what << ' ' << k;
                }
            }
            EXPECT_EQ(ui::PartVisible(gauges[k], QStringLiteral("text")), g.text != nullptr) << c.what << ' ' << k;
            if (g.text) {
                EXPECT_EQ(ui::PartText(gauges[k], QStringLiteral("text")), QString::fromLatin1(g.text))
                    << c.what << ' ' << k;
            }
        }
    }
}

// The text of Ir stays whole inside the gauge and clear of the text of In wherever Ir stands below In; the mark
// itself stays at Ir.
TEST_F(ViewProtectionTest, TheIrTextKeepsClearOfTheInText)
{
    // From 1 % to 99 % the Ir text must be placed clear of the In text. At 100 %, Ir equals In and
    // its text is hidden.
    const uint16_t percents[] = {1, 50, 80, 90, 99, 100};
    const QList<TModule*> breakers = Breakers(int(std::size(percents)), [&](uint64_t id, int n) {
        SetWords(id, "Inom", {400});
        SetWords(id, "*OvLoad Th", {percents[n]});
        SetWords(id, "*OvLoad T", {1000});
        SetWords(id, "OvLoad Opt", {0});
    });
    OpenView();
    const ui::StyledPanel* panel = view->CurrentsGaugePanel;
    for (int n = 0; n < int(std::size(percents)); ++n) {
        Show(view->ProtectionStateTabItem, n, breakers[n], {"Inom", "*OvLoad Th", "*OvLoad T", "OvLoad Opt"});
        const QWidget* in = panel->FindStylePart(QStringLiteral("inomtext"));
        const QWidget* ir = panel->FindStylePart(QStringLiteral("irtext"));
        ASSERT_TRUE(in->isVisibleTo(panel)) << percents[n];
        EXPECT_TRUE(panel->rect().contains(in->geometry())) << percents[n];
        EXPECT_EQ(ir->isVisibleTo(panel), percents[n] < 100) << percents[n];
        if (!ir->isVisibleTo(panel))
            continue;
        // Integer arithmetic, e.g. 1 % gives 28 + 3 = 31 and 50 % gives 188.
        EXPECT_EQ(panel->FindStylePart(QStringLiteral("irline"))->x(), 28 + 320 * percents[n] / 100) << percents[n];
        EXPECT_TRUE(panel->rect().contains(ir->geometry())) << percents[n];
        // Both texts are checked inside the panel and apart from each other, which matters most
        // near 99 % where the mark nearly meets In.
        EXPECT_FALSE(ir->geometry().intersects(in->geometry())) << percents[n];
    }
}

} // namespace
