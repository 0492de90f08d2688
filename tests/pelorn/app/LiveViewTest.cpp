// The Parvik and Lumaro live views in the project view, on the simulated RTU meter line: values set in the
// meters' registers, read by the real variables loop under the project view's poll flags, on a manual clock.
#include "tests/pelorn/app/PelornFixture.h"

#include "pelorn/field/Device.h"
#include "pelorn/field/Variable.h"
#include "platform/Clock.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tests/support/RefreshUntil.h"

#include <QLabel>
#include <QTimer>

#include <cmath>
#include <optional>

using namespace pelorn;

namespace {

constexpr int kParvikRatios = 8;     // 0x7006
constexpr int kParvikSecondary = 6;  // 0x7007
constexpr int kParvikSingle = 2;     // 0x700D
constexpr int kLumaroBasic = 9;      // 0x7102
constexpr int kLumaroStandard = 10;  // 0x7112

class LiveViewTest : public PelornFixture {
protected:
    void SetUp() override
    {
        clock.advance(100000);
        scoped.emplace(clock);
        ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
        Meters().AddConfigurationMeters();
        ImportProject(WriteProject("live.xml", SimMeters::Channel::Rtu,
                                   {{SimMeters::kParvikRatios, kParvikRatios, "Ratios"},
                                    {SimMeters::kNoUpgrade, kParvikSecondary, "Secondary"},
                                    {SimMeters::kParvik1ph, kParvikSingle, "Single"},
                                    {SimMeters::kLumaroMaxCurrent, kLumaroBasic, "Basic"},
                                    {SimMeters::kLumaroStandard, kLumaroStandard, "Standard"}}));
        ASSERT_EQ(DeviceCount(), 5);
        view = Forms().view;
        parvik = Forms().viewParvik;
        lumaro = Forms().viewLumaro;
        menu->ViewButton->click();
        ASSERT_EQ(mainForm->currentPage, view);
    }
    void TearDown() override
    {
        mainForm->ShowMainMenu(); // stops the loop before the clock goes
        PelornFixture::TearDown();
    }

    // Selects the meter of that unit id in the project view.
    TDevice* Select(int unit)
    {
        for (int i = 0; i < view->ListBox->Count(); ++i) {
            TDevice* device = DeviceOfItem(view->ListBox->ItemAt(i));
            if (device->ModbusAddress == unit) {
                view->ListBox->SetItemIndex(i);
                return device;
            }
        }
        ADD_FAILURE() << "no meter at " << unit;
        return nullptr;
    }
    static TDevice* DeviceAt(int unit)
    {
        for (const auto& d : Devices.List())
            if (d->ModbusAddress == unit)
                return d.get();
        return nullptr;
    }
    void Set(int unit, const char* name, double value)
    {
        ASSERT_TRUE(Meters().SetValue(unit, QString::fromUtf8(name), value)) << name;
    }
    // Refreshes the form as its timer does until done holds, a second later each time: the loop reads the selected
    // meter again meanwhile.
    bool ShowsAfterRead(TFamilyViewForm* form, const std::function<bool()>& done)
    {
        return RefreshUntil([&] { form->UpdateTimerTimer(); }, done, [&] { clock.advance(1000); });
    }
    // Sets the meter's values, lets the loop read them all (bounded), then refreshes form as its timer does.
    bool SetAndShow(TFamilyViewForm* form, int unit, std::initializer_list<std::pair<const char*, double>> values)
    {
        for (const auto& [name, value] : values)
            if (!Meters().SetValue(unit, QString::fromUtf8(name), value)) {
                ADD_FAILURE() << "the meter has no " << name;
                return false;
            }
        const TDevice* device = DeviceAt(unit);
        return ShowsAfterRead(form, [&] {
            for (const auto& [name, value] : values) {
                const TVariable* v = device->GetVariable(QString::fromUtf8(name));
                const TVariableState state = v->GetState();
                if (!state.Valid || std::abs(v->FloatOf(state.Value) - value) > 1e-9)
                    return false;
            }
            return true;
        });
    }
    // One read of the variable after a second, without refreshing any form: the clock moves exactly 1 s.
    bool ReadOnce(int unit, const char* name)
    {
        const TVariable* variable = DeviceAt(unit)->GetVariable(QString::fromUtf8(name));
        const uint32_t before = variable->GetState().LastReadTime;
        clock.advance(1000);
        return testsupport::waitFor([&] { return variable->GetState().LastReadTime != before; });
    }
    // A label of a family view, which lives in the view's MainLayout wherever that is embedded.
    QString Text(const TFamilyViewForm* form, const char* label) const
    {
        const auto* found = form->MainLayout->findChild<QLabel*>(QString::fromUtf8(label));
        return found ? found->text() : QStringLiteral("<no %1>").arg(QString::fromUtf8(label));
    }
    bool On(const TFamilyViewForm* form, const char* caption) const
    {
        const auto* found = form->MainLayout->findChild<QLabel*>(QString::fromUtf8(caption));
        EXPECT_NE(found, nullptr) << caption;
        return found && ui::PartVisible(found, QStringLiteral("on"));
    }
    static bool Shown(const QWidget* w) { return w->isVisibleTo(w->parentWidget()); }

    platform::ManualClock clock;
    std::optional<platform::ScopedClock> scoped;
    TViewForm* view = nullptr;
    TViewParvikForm* parvik = nullptr;
    TViewLumaroForm* lumaro = nullptr;
};

TEST_F(LiveViewTest, ParvikEnergiesOfTheMeterInTheScaleOfItsRatio)
{
    Select(kParvikRatios);
    ASSERT_EQ(view->EmbeddedForm(), parvik);
    ASSERT_EQ(parvik->TabControl->ActiveItem(), parvik->EnergyTabItem);
    ASSERT_TRUE(SetAndShow(parvik, kParvikRatios,
                           {{"Ea+", 123456},
                            {"*KTA", 2000},
                            {"*KTV", 1},
                            {"Active tariff 1/2", 1},
                            {"Pulse unit", 23},
                            {"Pulse counter", 5}}));
    EXPECT_EQ(Text(parvik, "EapLabel"), QStringLiteral("1234.56"));
    EXPECT_EQ(Text(parvik, "ActiveEnergyTableTitleLabel"), QStringLiteral("Active energy [MWh]"));
    EXPECT_EQ(Text(parvik, "ReactiveEnergyTableTitleLabel"), QStringLiteral("Reactive energy [Mvarh]"));
    EXPECT_EQ(Text(parvik, "ErpLabel"), QStringLiteral("0.00"));
    // The external input selects the tariffs ("Ext input Cfg" 0): T2 runs.
    EXPECT_TRUE(On(parvik, "EaT2TagLabel"));
    EXPECT_FALSE(On(parvik, "EaT1TagLabel"));
    EXPECT_TRUE(On(parvik, "ErT2TagLabel"));
    EXPECT_TRUE(Shown(parvik->EnergyImportedLayout));
    EXPECT_EQ(parvik->PulseLabel->text(), QStringLiteral("5.00 T"));
    // No secondary energies on this model.
    EXPECT_FALSE(Shown(parvik->EnergyDirectLayout));

    // The input counts pulses now: no tariff runs.
    ASSERT_TRUE(SetAndShow(parvik, kParvikRatios, {{"Ext input Cfg", 0x40}}));
    EXPECT_FALSE(On(parvik, "EaT2TagLabel"));
    EXPECT_FALSE(On(parvik, "EaT1TagLabel"));

    Select(kParvikSecondary);
    EXPECT_TRUE(Shown(parvik->EnergyDirectLayout));
    ASSERT_TRUE(SetAndShow(parvik, kParvikSecondary, {{"Ea+ (sec)", 12.34}}));
    EXPECT_EQ(Text(parvik, "EapSecLabel"), QStringLiteral("12.34"));
}

TEST_F(LiveViewTest, ParvikCellsOfAMeterNotYetReadAndOfAnOptionalBlockItLacks)
{
    // The pulse block answers exception 2: the meter has none.
    Meters().rtu.updateMeter(kParvikRatios, [](peers::Meter& m) { m.exceptionRanges.append({3, 0x7400, 0x7405}); });
    TDevice* device = Select(kParvikRatios);
    // Shown at once, before any read: energies not available, plain cells empty.
    EXPECT_EQ(Text(parvik, "EapLabel"), QStringLiteral("-"));
    EXPECT_EQ(Text(parvik, "EapSecLabel"), QString());
    EXPECT_EQ(Text(parvik, "ActiveEnergyTableTitleLabel"), QStringLiteral("Active energy [Wh]"));
    ASSERT_TRUE(SetAndShow(parvik, kParvikRatios, {{"*KTA", 1}, {"*KTV", 1}, {"Ea+", 5}}));
    EXPECT_TRUE(ShowsAfterRead(parvik, [&] {
        return device->GetVariable(QStringLiteral("Pulse counter"))->GetState().ReadStatus == 1;
    }));
    EXPECT_EQ(Text(parvik, "EapLabel"), QStringLiteral("0.05"));
    EXPECT_FALSE(Shown(parvik->EnergyImportedLayout));
}

TEST_F(LiveViewTest, ParvikRefreshesOnlyTheSelectedTabAndAtOnceOnATabChange)
{
    Select(kParvikRatios);
    ASSERT_TRUE(SetAndShow(parvik, kParvikRatios,
                           {{"*KTA", 5000}, {"*KTV", 1}, {"P", 1.5}, {"PF±", 2}, {"Run hours", 125}, {"Ea+", 100}}));
    EXPECT_EQ(Text(parvik, "EapLabel"), QStringLiteral("1.00"));
    // The Power and V / A / Hz cells kept their texts meanwhile.
    EXPECT_EQ(Text(parvik, "PLabel"), QString());
    EXPECT_EQ(Text(parvik, "RhLabel"), QString());

    parvik->TabControl->SetActiveItem(parvik->PowerTabItem);
    EXPECT_EQ(Text(parvik, "PLabel"), QStringLiteral("1.50"));
    EXPECT_EQ(Text(parvik, "ActivePowerTableTitleLabel"), QStringLiteral("Active power [kW]"));
    EXPECT_EQ(Text(parvik, "MaxActivePowerReqTableTitleLabel"), QStringLiteral("Max active power requirement [kW]"));
    EXPECT_TRUE(Shown(parvik->PfSignPanel));
    EXPECT_EQ(ui::StyleLookup(parvik->PfSignPanel), QStringLiteral("PanelCapacitivePfStyle"));

    parvik->TabControl->SetActiveItem(parvik->VifTabItem);
    EXPECT_EQ(Text(parvik, "RhLabel"), QStringLiteral("2.05"));
    EXPECT_TRUE(Shown(parvik->PhaseShiftTablePanel));
    // A single-phase meter has no phase shifts.
    Select(kParvikSingle);
    EXPECT_FALSE(Shown(parvik->PhaseShiftTablePanel));
    EXPECT_EQ(Text(parvik, "RhLabel"), QStringLiteral("-"));  // not read yet from this meter
}

TEST_F(LiveViewTest, LumaroShowsTheTabsOfItsDeviceAndFallsBackToTheFirst)
{
    Select(kLumaroStandard);
    ASSERT_EQ(view->EmbeddedForm(), lumaro);
    EXPECT_TRUE(lumaro->ThdTabItem->IsItemVisible());
    EXPECT_TRUE(lumaro->HarmonicsTabItem->IsItemVisible());
    lumaro->TabControl->SetActiveItem(lumaro->HarmonicsTabItem);

    // The basic model has THD but no harmonics: its Harmonics tab goes and the first tab comes.
    Select(kLumaroBasic);
    EXPECT_TRUE(lumaro->ThdTabItem->IsItemVisible());
    EXPECT_FALSE(lumaro->HarmonicsTabItem->IsItemVisible());
    EXPECT_EQ(lumaro->TabControl->ActiveItem(), lumaro->EnergyTabItem);

    // A Parvik sent straight to the view (no "THD I1") while THD is selected.
    lumaro->TabControl->SetActiveItem(lumaro->ThdTabItem);
    EXPECT_EQ(ui::SendToForm(lumaro, kShowDeviceMessage, reinterpret_cast<intptr_t>(DeviceAt(kParvikRatios))), 1);
    EXPECT_FALSE(lumaro->ThdTabItem->IsItemVisible());
    EXPECT_EQ(lumaro->TabControl->ActiveItem(), lumaro->EnergyTabItem);
    EXPECT_EQ(ui::SendToForm(lumaro, kShowDeviceMessage, 0), 0);
    EXPECT_FALSE(lumaro->UpdateTimer->isActive());
}

TEST_F(LiveViewTest, LumaroEnergiesPowersAndTariffs)
{
    Select(kLumaroStandard);
    EXPECT_TRUE(Shown(lumaro->ApparentEnergyTablePanel));
    EXPECT_EQ(Text(lumaro, "Ea1mLabel"), QStringLiteral("-"));
    ASSERT_TRUE(SetAndShow(lumaro, kLumaroStandard,
                           {{"*KTA", 8000},
                            {"*KTV", 1},
                            {"Ea1+", 5000},
                            {"Es", 7},
                            {"Active tariff 1/2", 0},
                            {"Active tariff 3/4", 1},
                            {"PMD P T1", 12.5},
                            {"PF1±", 1}}));
    // Ratio 8000: MWh with two decimals.
    EXPECT_EQ(Text(lumaro, "Ea1pLabel"), QStringLiteral("50.00"));
    EXPECT_EQ(Text(lumaro, "EsLabel"), QStringLiteral("0.07"));
    EXPECT_EQ(Text(lumaro, "Ea1mLabel"), QStringLiteral("-"));
    EXPECT_EQ(Text(lumaro, "ApparentEnergyTableTitleLabel"), QStringLiteral("Apparent energy [MVAh]"));
    EXPECT_TRUE(On(lumaro, "EaT3TagLabel"));
    EXPECT_FALSE(On(lumaro, "EaT1TagLabel"));

    lumaro->TabControl->SetActiveItem(lumaro->PowerTabItem);
    EXPECT_EQ(Text(lumaro, "PmdPT1Label"), QStringLiteral("12.50 kW"));
    EXPECT_EQ(Text(lumaro, "PmdQLabel"), QStringLiteral("0.00 kvar"));
    EXPECT_EQ(Text(lumaro, "PmdQT1Label"), QStringLiteral("-"));  // this model has none
    EXPECT_EQ(Text(lumaro, "ActivePowerTableTitleLabel"), QStringLiteral("Active power [kW]"));
    EXPECT_TRUE(On(lumaro, "PmdPT3TagLabel"));
    EXPECT_TRUE(Shown(lumaro->PfSignPanels[1]));
    EXPECT_EQ(ui::StyleLookup(lumaro->PfSignPanels[1]), QStringLiteral("PanelInductivePfStyle"));
    EXPECT_FALSE(Shown(lumaro->PfSignPanels[0]));

    // Ratio 1: no prefix.
    ASSERT_TRUE(SetAndShow(lumaro, kLumaroStandard, {{"*KTA", 1}}));
    EXPECT_EQ(Text(lumaro, "PmdPT1Label"), QStringLiteral("12.50 W"));
}

TEST_F(LiveViewTest, LumaroHarmonicsScaleNotAvailableAndCallout)
{
    Select(kLumaroStandard);
    lumaro->TabControl->SetActiveItem(lumaro->HarmonicsTabItem);
    const ui::THarmonicsChart& v = lumaro->Charts()[0];
    const ui::THarmonicsChart& i = lumaro->Charts()[1];
    const auto axis = [&](const ui::THarmonicsChart& c) { return c.Frame().axisLabel->text(); };
    const auto notAvailable = [](const ui::THarmonicsChart& c) { return Shown(c.Frame().naLabel); };
    // 21 bars a chart, 12 wide and as high as the 429 x 170 chart panel, 63 apart by order and 15 by phase.
    for (const ui::THarmonicsChart* c : {&v, &i}) {
        ASSERT_EQ(c->Bars().size(), 21u);
        EXPECT_EQ(c->Frame().chart->size(), QSize(429, 170));
        EXPECT_EQ(c->Bars()[4]->geometry(), QRect(4 + 63 + 15, 0, 12, 170));
        EXPECT_EQ(c->Frame().orderLabels->findChildren<QLabel*>().size(), 7);
    }
    EXPECT_EQ(i.Bars()[2]->property("tagString").toString(), QStringLiteral("I3"));
    // Every variable of both charts read once.
    Set(kLumaroStandard, "H V1 r3", 3.4);
    ASSERT_TRUE(ShowsAfterRead(lumaro, [&] { return axis(v) == u"5 %" && !notAvailable(i); }));
    EXPECT_EQ(axis(i), QStringLiteral("1 %"));
    EXPECT_EQ(v.Bars()[0]->Hint(), QStringLiteral("H3/V1: 3.4 %"));
    EXPECT_DOUBLE_EQ(v.Bars()[0]->Value(), 3.4);

    // 2.0 within 5 s keeps 5 %, after 5 s 2 %, 7 raises to 10 % at once.
    Set(kLumaroStandard, "H V1 r3", 2.0);
    ASSERT_TRUE(ReadOnce(kLumaroStandard, "H V1 r3"));
    lumaro->UpdateTimerTimer();
    EXPECT_EQ(axis(v), QStringLiteral("5 %"));
    clock.advance(4001);
    lumaro->UpdateTimerTimer();
    EXPECT_EQ(axis(v), QStringLiteral("2 %"));
    Set(kLumaroStandard, "H V1 r3", 7);
    ASSERT_TRUE(ReadOnce(kLumaroStandard, "H V1 r3"));
    lumaro->UpdateTimerTimer();
    EXPECT_EQ(axis(v), QStringLiteral("10 %"));

    // The callout of the last bar opens to the left of its anchor half a second after the mouse came.
    ui::ProgressBar* last = v.Bars().back();
    lumaro->ChartBarsMouseEnter(last);
    EXPECT_TRUE(lumaro->ChartCalloutTimer->isActive());
    EXPECT_EQ(lumaro->ChartCalloutTimer->interval(), 500);
    lumaro->ChartCalloutTimerTimer();
    EXPECT_TRUE(Shown(lumaro->ChartCalloutPanel));
    EXPECT_EQ(lumaro->ChartCalloutPanel->parentWidget(), lumaro->MainLayout);
    EXPECT_EQ(lumaro->ChartCalloutPanel->CalloutOffset(), -10);
    EXPECT_EQ(lumaro->ChartCalloutLabel->text(), QStringLiteral("H15/V3: 0.0 %"));
    // It follows the bar's new value at the next refresh.
    Set(kLumaroStandard, "H V3 r15", 1.5);
    ASSERT_TRUE(ShowsAfterRead(lumaro, [&] { return lumaro->ChartCalloutLabel->text() == u"H15/V3: 1.5 %"; }));

    // The voltage harmonics go silent: "Data not available", empty bars and hints, the callout hidden.
    Meters().rtu.line().addFault(peers::ModbusRtuLine::Fault(peers::ModbusRtuLine::FaultKind::Silence)
                                     .unit(kLumaroStandard)
                                     .prefix(QByteArray::fromHex("04516a"))
                                     .repeat(-1));
    ASSERT_TRUE(ShowsAfterRead(lumaro, [&] { return notAvailable(v); }));
    for (const ui::ProgressBar* bar : v.Bars()) {
        EXPECT_EQ(bar->Value(), 0.0);
        EXPECT_EQ(bar->Hint(), QString());
    }
    EXPECT_FALSE(Shown(lumaro->ChartCalloutPanel));
    EXPECT_FALSE(notAvailable(i));
    // The failing variable's earlier value still counts, unrounded.
    EXPECT_EQ(axis(v), QStringLiteral("7 %"));
    // Back with an equal maximum: rescaled at once.
    Meters().rtu.line().clearFaults();
    ASSERT_TRUE(ShowsAfterRead(lumaro, [&] { return !notAvailable(v); }));
    EXPECT_EQ(axis(v), QStringLiteral("10 %"));
    lumaro->ChartBarsMouseLeave(last);
    EXPECT_FALSE(lumaro->ChartCalloutTimer->isActive());
}

} // namespace

// Texts of the language chosen at start-up, sent with WM_APP + 1.
class LiveViewTextsTest : public PelornFixture {};

TEST_F(LiveViewTextsTest, TextsAndTitleFormatsComeFromTheLanguageFile)
{
    AddLanguage("ITA", 1040, "Italiano",
                "[View]\nEnergyTab=Energia\nPowerTab=Potenza\nActiveEnergy=Energia attiva [%sWh]\n"
                "HarmonicsTab=Armoniche\nPositiveEnergy=Positiva\n[Commmon]\nMeasureNotAvailable=n.d.\n");
    SetUserValue(QStringLiteral("LanguageId"), 1040);
    ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
    TViewParvikForm* parvik = Forms().viewParvik;
    TViewLumaroForm* lumaro = Forms().viewLumaro;
    EXPECT_EQ(parvik->EnergyTabItem->text(), QStringLiteral("Energia"));
    EXPECT_EQ(lumaro->PowerTabItem->text(), QStringLiteral("Potenza"));
    EXPECT_EQ(lumaro->HarmonicsTabItem->text(), QStringLiteral("Armoniche"));
    EXPECT_EQ(parvik->findChild<QLabel*>(QStringLiteral("EaSecPositiveLabel"))->text(), QStringLiteral("Positiva"));
    EXPECT_EQ(parvik->VifTabItem->text(), QStringLiteral("V / A / Hz"));

    ImportProject(WriteProject("one.xml", SimMeters::Channel::Rtu, {{SimMeters::kParvik3ph, 1, "P"}}));
    ASSERT_EQ(ui::SendToForm(parvik, kShowDeviceMessage, reinterpret_cast<intptr_t>(Devices.List()[0].get())), 1);
    EXPECT_EQ(parvik->findChild<QLabel*>(QStringLiteral("ActiveEnergyTableTitleLabel"))->text(),
              QStringLiteral("Energia attiva [Wh]"));
    EXPECT_EQ(parvik->findChild<QLabel*>(QStringLiteral("EapLabel"))->text(), QStringLiteral("n.d."));
    ui::SendToForm(parvik, kShowDeviceMessage, 0);
}
