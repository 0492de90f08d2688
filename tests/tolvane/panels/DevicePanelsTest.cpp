/*
 * Tests the state and protection panels of a device's details page against variable values written
 * straight into the device. Each fixture builds one device, opens the page and activates a tab.
 * Each case writes its inputs with Set, refreshes the page by calling MeasuresUpdateTimerTimer
 * directly, and reads back labels, style parts and sizes. Variables keep their values between
 * cases, so each case rewrites every input it depends on.
 */
#include "tests/tolvane/panels/DetailsFixture.h"

#include <optional>

using namespace tolvane;

namespace {

using Value = std::optional<double>;

// Sets a variable as the communication thread would leave it: a value, or none (never read or absent).
void Set(TSensor* device, const char* name, Value value)
{
    TVariable* v = device->GetVariable(QString::fromLatin1(name), true);
    // A fatal assertion here returns only from Set, not from the calling test, which goes on with
    // the variable unchanged.
    ASSERT_NE(v, nullptr) << name;
    // An empty optional always marks the variable invalid, whatever its type. Otherwise the value
    // is converted to the variable's own type: for a bool any non-zero value, such as 0.5, is
    // true, and for an int the fraction is dropped.
    if (!value)
        v->SetInvalid();
    else if (v->def->valueType == vtDouble)
        v->SetFloat(*value);
    else if (v->def->valueType == vtBool)
        v->SetBool(*value != 0);
    else if (v->def->valueType == vtInt)
        v->SetInt(int32_t(*value));
    else
        v->SetUInt(uint32_t(*value));
}

class StatePanel : public DetailsFixture {
protected:
    // The leaf argument is read from page before Open runs, so the fixture must already have built
    // the page. The leaf must belong to StateTabControl.
    void Show(std::initializer_list<uint16_t> codes, ui::TabItem* leaf)
    {
        TGateway* gateway = Plant().Gateway(QStringLiteral("Main"));
        device = Tevra(gateway, QStringLiteral("Modules"), 4, codes);
        Open();
        page->TabControl->SetActiveItem(page->StateTabItem);
        page->StateTabControl->SetActiveItem(leaf);
    }

    // Visibility is judged relative to StateTabControl, so only hiding from the widget up to that
    // control counts. A widget that is not found counts as hidden.
    bool Shown(const char* name) const
    {
        auto* widget = page->findChild<QWidget*>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(page->StateTabControl);
    }

    TSensorTevra* device = nullptr;
};

// With several inputs set, the table expects the later one to win: opened and tripped together
// read TRIPPED. All zero and all unread both read "-" and hide the icon.
TEST_F(StatePanel, BreakerStateLaterInputWins)
{
    Show({0x4202}, page->StateBreakerTabItem);
    const struct {
        Value opened, closed, tripped;
        const char* text;
        const char* icon;
    } cases[] = {
        {1, 0, 1, "Circuit state: TRIPPED", "IconBreakerTripped"},
        {1, 0, 0, "Circuit state: OPEN (O - OFF)", "IconBreakerOpened"},
        {0, 1, 0, "Circuit state: CLOSED (I - ON)", "IconBreakerClosed"},
        {0, 0, 0, "Circuit state: -", nullptr},
        {{}, {}, {}, "Circuit state: -", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // All three inputs are rewritten in every case, because values left from the previous case
        // would change the result.
        Set(device, "Opened", c.opened);
        Set(device, "Closed", c.closed);
        Set(device, "Tripped", c.tripped);
        // Calling the timer slot refreshes the page at once, without waiting for the timer.
        page->MeasuresUpdateTimerTimer();
        EXPECT_EQ(Text("BreakerStateValueLabel"), QString::fromUtf8(c.text));
        auto* icon = page->findChild<QWidget*>(QStringLiteral("BreakerStateValuePanel"));
        EXPECT_EQ(icon->isVisibleTo(page), c.icon != nullptr);
        if (c.icon) {
            EXPECT_EQ(ui::StyleLookup(icon), QString::fromLatin1(c.icon));
        }
    }
}

// Rows follow the count, at least 1 and at most 4. An unread count, 0 and -2 all give 1 row, and 6
// gives 4. The height is 57 for one row plus 27 for each further row: 3 rows give 57 + 54 = 111.
// The last case, 2, checks that the table shrinks again after growing.
TEST_F(StatePanel, ContactRowsFollowTheCount)
{
    Show({0x4208}, page->StateContactorTabItem);
    // These contact values are set once and stay for every case below.
    Set(device, "Contact 1", 1);
    Set(device, "Contact 2", 0);
    Set(device, "Contact 3", {});
    Set(device, "Contact 4", 1);
    const struct {
        Value contacts;
        int rows;
        int height;
    } cases[] = {{{}, 1, 57}, {0, 1, 57}, {-2, 1, 57}, {3, 3, 111}, {6, 4, 138}, {2, 2, 84}};
    for (const auto& c : cases) {
        // -99 stands in the trace for an unread count.
        SCOPED_TRACE(c.contacts ? int(*c.contacts) : -99);
        Set(device, "Contacts", c.contacts);
        page->MeasuresUpdateTimerTimer();
        for (int n = 1; n <= 4; ++n) {
            EXPECT_EQ(Shown(qPrintable(QStringLiteral("ContactorState%1ValueLabel").arg(n))), n <= c.rows) << n;
            EXPECT_EQ(Shown(qPrintable(QStringLiteral("ContactorState%1TagLabel").arg(n))), n <= c.rows) << n;
        }
        auto* table = page->findChild<QWidget*>(QStringLiteral("ContactorStateTablePanel"));
        EXPECT_EQ(table->height(), c.height);
        EXPECT_EQ(table->parentWidget()->height(), c.height) << "the layout must not cut the table off";
    }
    // These values were written before the loop and survive all refreshes. The unread contact 3
    // reads "-".
    EXPECT_EQ(Text("ContactorState1ValueLabel"), QStringLiteral("ON"));
    EXPECT_EQ(Text("ContactorState2ValueLabel"), QStringLiteral("OFF"));
    EXPECT_EQ(Text("ContactorState3ValueLabel"), QStringLiteral("-"));
}

TEST_F(StatePanel, PositionShowsOnlyTheReportedTablesAndGenericRowsTheirInputs)
{
    Show({0x420C, 0x4201}, page->StatePositionTabItem);
    Set(device, "Charged", 1);
    Set(device, "Ready to close", 1);
    page->MeasuresUpdateTimerTimer();
    // With these two codes, the table expects the breaker layout hidden and the spring layout
    // shown.
    EXPECT_FALSE(Shown("PositionBreakerLayout"));
    EXPECT_TRUE(Shown("PositionSpringStateLayout"));
    EXPECT_EQ(Text("PositionSpringStateValueLabel"), QStringLiteral("READY TO CLOSE"));

    // Switching to the generic tab keeps the same device and page; only new inputs are written
    // before the refresh.
    page->StateTabControl->SetActiveItem(page->StateGenericTabItem);
    Set(device, "Input 1", 1);
    Set(device, "Input 2", {});
    Set(device, "Input 3", 0);
    page->MeasuresUpdateTimerTimer();
    EXPECT_EQ(Text("GenericState1ValueLabel"), QStringLiteral("ON"));
    EXPECT_EQ(Text("GenericState2ValueLabel"), QStringLiteral("-"));
    EXPECT_EQ(Text("GenericState3ValueLabel"), QStringLiteral("OFF"));
}

class ProtectionPanel : public DetailsFixture {
protected:
    void SetUp() override
    {
        DetailsFixture::SetUp();
        TGateway* gateway = Plant().Gateway(QStringLiteral("Main"));
        // The device is built and the page opened before any test body runs, so each test starts
        // on the protection tab.
        device = Plant().Device(gateway, QStringLiteral("Incomer"), kHarvu3, 2);
        Open();
        page->TabControl->SetActiveItem(page->ProtectionTabItem);
    }

    QWidget* Part(const char* control, const char* part) const
    {
        auto* host = page->findChild<QWidget*>(QString::fromLatin1(control));
        // A missing host control gives null, which PartShown reports as hidden.
        return host ? ui::FindStylePart(host, QString::fromLatin1(part)) : nullptr;
    }
    bool PartShown(const char* control, const char* part) const
    {
        QWidget* p = Part(control, part);
        // Visibility is judged against the part's own parent only.
        return p && p->isVisibleTo(p->parentWidget());
    }

    TSensor* device = nullptr;
};

// An alarm outranks a prealarm, and an unread alarm gives "-" with the LED off even when the
// prealarm is set. Exactly one of ledOn and ledOff is shown.
TEST_F(ProtectionPanel, AlarmsStateAndLastTrip)
{
    const struct {
        const char* what;
        Value pre, alarm;
        const char* text;
        bool led;
    } alarms[] = {
        {"prealarm", 1, 0, "Overload prealarm", true},
        {"alarm", 1, 1, "Overload alarm", true},
        {"alarm alone", 0, 1, "Overload alarm", true},
        {"none", 0, 0, "-", false},
        {"alarm not read", 1, {}, "-", false},
    };
    for (const auto& c : alarms) {
        SCOPED_TRACE(c.what);
        Set(device, "pAlarm O", c.pre);
        Set(device, "Alarm O", c.alarm);
        page->MeasuresUpdateTimerTimer();
        EXPECT_EQ(Text("OverloadAlarmLabel"), QString::fromLatin1(c.text));
        EXPECT_EQ(PartShown("OverloadAlarmLabel", "ledOn"), c.led);
        EXPECT_EQ(PartShown("OverloadAlarmLabel", "ledOff"), !c.led);
    }
    Set(device, "Alarm T", {});
    page->MeasuresUpdateTimerTimer();
    EXPECT_EQ(Text("TemperatureAlarmLabel"), QStringLiteral("-"));
    EXPECT_FALSE(PartShown("TemperatureAlarmLabel", "ledOn"));
    Set(device, "Alarm T", 1);
    page->MeasuresUpdateTimerTimer();
    EXPECT_EQ(Text("TemperatureAlarmLabel"), QStringLiteral("Temperature alarm"));
    EXPECT_TRUE(PartShown("TemperatureAlarmLabel", "ledOn"));

    const struct {
        Value type, value;
        const char* typeText;
        const char* info;
    } trips[] = {
        {5, 85, "Overtemperature", "85 °C"},
        {1, 1200, "Overload", "1200 mA"},
        {0, 1200, "-", "-"},
        {9, 1200, "-", "-"},
        {1, {}, "Overload", "-"},
    };
    for (const auto& c : trips) {
        SCOPED_TRACE(c.typeText);
        Set(device, "Trip Type", c.type);
        Set(device, "Trip D2", c.value);
        page->MeasuresUpdateTimerTimer();
        EXPECT_EQ(Text("LastTripTypeLabel"), QString::fromLatin1(c.typeText));
        EXPECT_EQ(Text("LastTripInfoLabel"), QString::fromUtf8(c.info));
    }

    Set(device, "State", 2);
    Set(device, "Temp", 41);
    Set(device, "Overl T", {});
    page->MeasuresUpdateTimerTimer();
    EXPECT_EQ(Text("StateLabel"), QStringLiteral("Tripped"));
    EXPECT_EQ(Text("TemperatureLabel"), QStringLiteral("41 °C"));
    // No refresh follows this write: activating the regulation tab must itself bring the label up
    // to date, and the still unread "Overl T" reads "-".
    Set(device, "Overl Th", 630);
    page->ProtectionTabControl->SetActiveItem(page->ProtectionRegulationTabItem);
    EXPECT_EQ(Text("OverloadThresholdLabel"), QStringLiteral("630 A"));
    EXPECT_EQ(Text("OverloadTimeLabel"), QStringLiteral("-"));
}

// The bar length is current / In × 160, clamped to 0..160: 85 / 100 × 160 = 136 and 130 A clamps
// to 160. In this table the colour is alarm above Ir, prealarm at 75 against an Ir of 80, and ok
// below that. The Ir mark appears only when In is above 0 and Ir is read and below In.
TEST_F(ProtectionPanel, GaugeBarsAgainstNominalCurrentAndThreshold)
{
    const struct {
        const char* what;
        Value in, ir, current;
        const char* bar; // the bar part shown, null for none
        int length;      // of 160, the bar's inner width
        bool mark;
    } cases[] = {
        {"85 A over Ir 80 A", 100, 80, 85, "alarmbar", 136, true},
        {"70 A under Ir", 100, 80, 70, "okbar", 112, true},
        {"75 A near Ir", 100, 80, 75, "prealarmbar", 120, true},
        {"130 A clamped to In", 100, {}, 130, "alarmbar", 160, false},
        {"Ir equal to In", 100, 100, 50, "okbar", 80, false},
        {"In missing", {}, 80, 85, "alarmbar", 0, false},
        {"In 0 clamps the current to 0", 0, 80, 85, "okbar", 0, false},
        {"current not read", 100, 80, {}, nullptr, 0, true},
        {"negative current", 100, 80, -5, "okbar", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Set(device, "Inom", c.in);
        Set(device, "Overl Th", c.ir);
        Set(device, "I1", c.current);
        page->MeasuresUpdateTimerTimer();
        for (const char* part : {"okbar", "prealarmbar", "alarmbar"}) {
            // Exactly the named part must be shown, and the other two hidden. A null bar means
            // that all three are hidden.
            const bool shown = c.bar && QLatin1String(part) == QLatin1String(c.bar);
            EXPECT_EQ(PartShown("I1GaugePanel", part), shown) << part;
            if (shown) {
                EXPECT_EQ(Part("I1GaugePanel", part)->width(), c.length);
            }
        }
        EXPECT_EQ(PartShown("I1GaugePanel", "text"), c.current.has_value());
        EXPECT_EQ(PartShown("CurrentsGaugePanel", "inomtext"), c.in.has_value());
        EXPECT_EQ(PartShown("CurrentsGaugePanel", "irline"), c.mark);
        EXPECT_EQ(PartShown("CurrentsGaugePanel", "irtext"), c.mark);
    }
    Set(device, "Inom", 100);
    Set(device, "Overl Th", 80);
    Set(device, "I1", 130);
    page->MeasuresUpdateTimerTimer();
    EXPECT_EQ(ui::PartText(page->findChild<QWidget*>(QStringLiteral("I1GaugePanel")), QStringLiteral("text")),
              QStringLiteral("130 A"));
    QWidget* gauge = page->findChild<QWidget*>(QStringLiteral("CurrentsGaugePanel"));
    EXPECT_EQ(ui::PartText(gauge, QStringLiteral("inomtext")), QStringLiteral("In\n100 A"));
    EXPECT_EQ(ui::PartText(gauge, QStringLiteral("irtext")), QStringLiteral("Ir\n80 A"));
    // The mark at 80 % of the bar, which starts 20 units into the gauge; the text centred on it.
    QWidget* line = Part("CurrentsGaugePanel", "irline");
    QWidget* text = Part("CurrentsGaugePanel", "irtext");
    // With integer division, 164 × 80 / 100 = 131, so the line is at x = 151.
    EXPECT_EQ(line->x(), 20 + 164 * 80 / 100);
    // The text's centre uses integer halving of its width and must fall exactly on the line.
    EXPECT_EQ(text->x() + text->width() / 2, line->x());
}

} // namespace
