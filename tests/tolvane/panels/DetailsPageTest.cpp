/*
 * Tests of the details page over a small plant: which devices each filter lists and how entries
 * are labelled, which tabs each device family shows, how the chosen sub-tab carries over between
 * devices, how the General tab's arrangements move panels and set poll focus masks, which
 * registers are read under that focus against a simulated gateway, where captions come from in a
 * language file, and a breaker served over TCP by an external server. Each test builds its devices
 * first, then calls Open() to show the page and fill the list. Close() empties the list and clears
 * the masks. Tests that start communication stop every gateway before they end.
 */
#include "tests/tolvane/panels/DetailsFixture.h"

#include "tests/tolvane/field/PymodbusBreaker.h"
#include "tests/tolvane/shell/NameChecks.h"
#include "tolvane/field/Gateways.h"

#include <QFile>
#include <QScopeGuard>

using namespace tolvane;

namespace {

// QString::fromUtf16 with no size reads up to the terminating zero, so table names must end with
// one.
QString S(const char16_t* text) { return QString::fromUtf16(text); }

// BuildPlant fills the device fields. Tests that build their own plant leave them null, except
// main when the test sets it.
class DetailsPage : public DetailsFixture {
protected:
    // A gateway of a meter, two breakers, a module set with a breaker state module and a protection module; a
    // second gateway that is not sampled.
    void BuildPlant()
    {
        // Unit ids 1 to 5 are all on Main. The plant tests depend on this: each device here has a
        // sampled gateway, so it can appear in "(all devices)" if it has a measure type.
        main = Plant().Gateway(QStringLiteral("Main"));
        meter = Plant().Device(main, QStringLiteral("Meter"), kKelm40, 1);
        tovik = Plant().Device(main, QStringLiteral("Incomer"), kTovik, 2);
        harvu = Plant().Device(main, QStringLiteral("Feeder"), kHarvu3, 3);
        // Tevra() also checks that the module configuration is accepted, so a set with no known
        // module fails here and not later in a tab check.
        tevra = Tevra(main, QStringLiteral("Modules"), 4, {0x4202});
        protection = Plant().Device(main, QStringLiteral("Protection"), kProtection, 5);
        // Main and Off are two gateways, and unit ids may repeat across them. Off's meter has a
        // measure type but its gateway is not sampled. That is why it never appears among the four
        // devices listed from this plant.
        TGateway* off = Plant().Gateway(QStringLiteral("Off"));
        off->sampled = false;
        Plant().Device(off, QStringLiteral("Unsampled gateway's meter"), kKelm40, 1);
    }

    // Five group slots. Zero leaves a slot empty, and a group placed in any slot counts, as the
    // later test with a group in the third slot shows.
    void SetGroups(TSensor* device, std::array<int32_t, 5> ids) { device->SetGroups(ids); }

    // Every device's poll focus mask, by name.
    std::map<QString, uint32_t> Masks() const
    {
        // Keyed by name, so two devices with the same name share one entry and the later one in
        // the walk wins. Tests that read one name's mask avoid duplicate names.
        std::map<QString, uint32_t> masks;
        // Walks every gateway in the application, sampled or not, so a mask left on an unlisted
        // device still shows up.
        for (int g = 0; g < app->Gateways.Count(); ++g)
            for (int d = 0; d < app->Gateways.Get(g)->SensorCount(); ++d) {
                const TSensor* device = app->Gateways.Get(g)->GetSensor(d);
                masks[device->name] = device->pollFocusMask;
            }
        return masks;
    }

    // The page's empty state: nothing listed, tabs hidden, timers off, no focus.
    void ExpectEmptyState()
    {
        // ItemIndex -1 means no entry is selected, not merely the first one.
        EXPECT_EQ(page->ListBox->Count(), 0);
        EXPECT_EQ(page->ListBox->ItemIndex(), -1);
        EXPECT_FALSE(page->TabControl->isVisible());
        EXPECT_FALSE(page->MeasuresUpdateTimer->isActive());
        EXPECT_FALSE(page->EnergyUpdateTimer->isActive());
        // Masks of all devices are checked, not only listed ones, so focus left on a device from
        // before the page was hidden would also fail here.
        for (const auto& [name, mask] : Masks())
            EXPECT_EQ(mask, 0u) << name.toStdString();
    }

    // Filled by BuildPlant. Main is also set directly by tests that build their own plant.
    TGateway* main = nullptr;
    TSensor* meter = nullptr;
    TSensor* tovik = nullptr;
    TSensor* harvu = nullptr;
    TSensorTevra* tevra = nullptr;
    TSensor* protection = nullptr;
};

// The arrangement and visibility tables name controls by text. A renamed or missing widget makes
// findChild return null and fails the test for that name.
TEST_F(DetailsPage, EveryNameOfTheArrangementAndVisibilityTablesIsAControl)
{
    for (const auto& arrangement : GeneralTabLayouts) {
        for (const TGeneralEntry& entry : arrangement) {
            // A panel name whose first character is zero marks an unused slot and is skipped.
            if (*entry.panel) {
                EXPECT_NE(page->findChild<QWidget*>(S(entry.panel)), nullptr) << S(entry.panel).toStdString();
            }
        }
    }
    for (const TTabVisibility& row : TabVisibility) {
        EXPECT_NE(page->findChild<ui::TabItem*>(S(row.item)), nullptr) << S(row.item).toStdString();
        // The extra names of a row are checked only for rows tested by AnyItem. Null entries in
        // that list are skipped.
        if (row.test != TTabTest::AnyItem)
            continue;
        for (const char16_t* name : row.names) {
            if (name) {
                EXPECT_NE(page->findChild<ui::TabItem*>(S(name)), nullptr) << S(name).toStdString();
            }
        }
    }
}

// The test adds Spare, a sampled Kelm 40 on a sampled gateway that is itself not sampled, on top
// of BuildPlant.
TEST_F(DetailsPage, AllDevicesListsSampledDevicesWithAMeasureType)
{
    BuildPlant();
    TSensor* spare = Plant().Device(main, QStringLiteral("Spare"), kKelm40, 9);
    // Spare has a measure type, so only the cleared sampled flag keeps it out of the list.
    spare->sampled = false;
    Open();
    // No visible group: no groups heading; the loads follow "(all devices)" at once.
    ASSERT_GE(Filters().size(), 2);
    EXPECT_EQ(Filters()[0], QStringLiteral("(all devices)"));
    EXPECT_EQ(Filters()[1], QStringLiteral("▼ Loads"));
    // Protection (model 102, no measure type) and Spare are missing. The rest come in name order.
    EXPECT_EQ(Listed(), (L({"Feeder", "Incomer", "Meter", "Modules"})));
    // Opening selects the first entry and starts both refresh timers.
    EXPECT_EQ(page->ListBox->ItemIndex(), 0);
    EXPECT_TRUE(page->MeasuresUpdateTimer->isActive());
    EXPECT_TRUE(page->EnergyUpdateTimer->isActive());
}

// Protection has no measure type, yet a group filter lists it. Hidden is not visible, so it is not
// offered.
TEST_F(DetailsPage, GroupAndLoadFiltersListAnyMeasureTypeAndSurviveHiding)
{
    BuildPlant();
    TMeasureGroup* group = Plant().Group(QStringLiteral("Protections"));
    Plant().Group(QStringLiteral("Hidden"))->visible = false;
    SetGroups(protection, {group->id, 0, 0, 0, 0});
    SetGroups(tovik, {group->id, 0, 0, 0, 0});
    // A load is a filter only when a device names it, here through the meter's load id.
    meter->loadId = app->Loads.Get(0)->id;
    Open();
    // A visible group exists, so the groups heading now sits between "(all devices)" and the
    // groups.
    EXPECT_EQ(Filters().mid(0, 3), (L({"(all devices)", "▼ Groups", "Protections"})));

    ChooseFilter(QStringLiteral("Protections"));
    EXPECT_EQ(Listed(), (L({"Incomer", "Protection"})));
    // A heading puts the previous choice back and leaves the list alone.
    Choose(page->FilterComboBox, 1);
    // Index 1 is the "▼ Groups" heading. Choosing it must not change the filter, otherwise the
    // list would be rebuilt for a heading.
    EXPECT_EQ(page->FilterComboBox->currentText(), QStringLiteral("Protections"));
    EXPECT_EQ(Listed(), (L({"Incomer", "Protection"})));

    Select(QStringLiteral("Protection"));
    Close();
    // Hiding the page empties the list, so the next Open rebuilds it from the remembered filter.
    EXPECT_EQ(page->ListBox->Count(), 0);
    Open();
    EXPECT_EQ(page->FilterComboBox->currentText(), QStringLiteral("Protections"));
    // The selection is not remembered. Protection was selected, but after reopening Incomer, the
    // first entry in name order, is selected.
    EXPECT_EQ(page->ListBox->ItemIndex(), 0) << "the first device is selected again";

    // The combo shows the load's display name, so the test chooses it by that text and not by id.
    const QString loadName = app->Loads.Get(0)->DisplayName();
    ChooseFilter(loadName);
    EXPECT_EQ(Listed(), L({"Meter"}));
    Close();
    Open();
    EXPECT_EQ(page->FilterComboBox->currentText(), loadName);
    EXPECT_EQ(Listed(), L({"Meter"}));
}

TEST_F(DetailsPage, ARememberedGroupThatIsGoneLeavesThePageEmptyUntilAFilterIsPicked)
{
    BuildPlant();
    TMeasureGroup* group = Plant().Group(QStringLiteral("Protections"));
    SetGroups(tovik, {group->id, 0, 0, 0, 0});
    Open();
    ChooseFilter(QStringLiteral("Protections"));
    ASSERT_EQ(Listed(), L({"Incomer"}));
    Close();
    // Delete returns an empty string on success.
    ASSERT_EQ(app->MeasureGroups.Delete(group, app->SystemDb), QString());
    Open();
    // The remembered filter no longer exists, so no entry is chosen and the page stays in its
    // empty state instead of falling back to "(all devices)".
    EXPECT_EQ(page->FilterComboBox->ItemIndex(), -1);
    ExpectEmptyState();
    // Index 0 is "(all devices)": the four sampled devices of BuildPlant with a measure type, and
    // the page comes back to life.
    Choose(page->FilterComboBox, 0);
    EXPECT_EQ(Listed().size(), 4);
    EXPECT_TRUE(page->TabControl->isVisible());
    EXPECT_TRUE(page->MeasuresUpdateTimer->isActive());
}

// Twin first is created before Twin second. Entries with equal names list the later device first,
// so item 1 is second and item 2 is first.
TEST_F(DetailsPage, EntriesShowTheGroupAndPlaceEqualNamesLaterFirst)
{
    main = Plant().Gateway(QStringLiteral("Main"));
    TMeasureGroup* offices = Plant().Group(QStringLiteral("Offices"));
    TMeasureGroup* hall = Plant().Group(QStringLiteral("Hall"));
    TSensor* first = Plant().Device(main, QStringLiteral("Twin"), kKelm40, 1);
    TSensor* second = Plant().Device(main, QStringLiteral("Twin"), kKelm40, 2);
    TSensor* several = Plant().Device(main, QStringLiteral("Several"), kKelm40, 3);
    TSensor* vanished = Plant().Device(main, QStringLiteral("Vanished"), kKelm40, 4);
    // The group sits in the third slot. The entry still shows it, since any slot counts.
    SetGroups(first, {0, 0, offices->id, 0, 0});
    SetGroups(several, {offices->id, 0, 0, hall->id, 0});
    // Group id 9999 matches no group, so Vanished shows no group text, just like a device with
    // none.
    SetGroups(vanished, {9999, 0, 0, 0, 0});
    Open();
    ASSERT_EQ(Listed(), (L({"Several", "Twin", "Twin", "Vanished"})));
    EXPECT_EQ(ui::TagObject<TSensor>(page->ListBox->ItemAt(1)), second);
    EXPECT_EQ(ui::TagObject<TSensor>(page->ListBox->ItemAt(2)), first);
    const auto aux = [this](int i) { return page->ListBox->ItemAt(i)->Binding(QStringLiteral("auxtext")); };
    // Several has two groups, so its entry shows "(more groups)" instead of a name.
    EXPECT_EQ(aux(0), QStringLiteral("(more groups)"));
    EXPECT_EQ(aux(1), QString());
    EXPECT_EQ(aux(2), QStringLiteral("Offices"));
    EXPECT_EQ(aux(3), QString());
    // Several has no load, so its load binding is hidden. As a Kelm 40 it shows the measure
    // function and not the state function.
    EXPECT_FALSE(page->ListBox->ItemAt(0)->BindingVisible(QStringLiteral("load")));
    EXPECT_TRUE(page->ListBox->ItemAt(0)->BindingVisible(QStringLiteral("functionmeasure")));
    EXPECT_FALSE(page->ListBox->ItemAt(0)->BindingVisible(QStringLiteral("functionstate")));
}

// The tester's names on the details page: a device's name and group in the list, the group in the closed filter
// and its open list, cut at their end with "…" and whole in their hints; short names drawn as they are.
TEST_F(DetailsPage, NamesTooWideAreCutAtTheirEndAndWholeInTheirHints)
{
    const ScopedPageStyle style;
    struct Case {
        QString device;
        QString group;
        bool cut;
        bool listCut;  // in the filter's open list, which grows up to its screen's width
    };
    // Each row gets its own device and group with those names. Unit numbers count up from 1, so
    // choosing a row's group lists exactly that one device. The listCut column is asserted
    // separately from cut.
    const Case cases[] = {
        {QStringLiteral("Meter"), QStringLiteral("Offices"), false, false},
        {TesterName(true), TesterName(true), true, false},
        {TesterName(false), TesterName(false), true, true},
    };
    main = Plant().Gateway(QStringLiteral("Main"));
    uint8_t unit = 1;
    for (const Case& c : cases)
        SetGroups(Plant().Device(main, c.device, kKelm40, unit++), {Plant().Group(c.group)->id, 0, 0, 0, 0});
    Open();
    for (const Case& c : cases) {
        // Only the first 20 characters go in the trace, to keep long names readable in failure
        // output.
        SCOPED_TRACE(c.device.left(20).toStdString());
        ChooseFilter(c.group);
        ExpectFittedCombo(*page->FilterComboBox, c.group, c.cut);
        // The open list is checked at the chosen entry's own index.
        EXPECT_EQ(ExpectFittedListEntry(*page->FilterComboBox, page->FilterComboBox->currentIndex()), c.listCut);
        ASSERT_EQ(page->ListBox->Count(), 1);
        ExpectFittedBinding(*page->ListBox->ItemAt(0), "name", c.device, c.cut);
        ExpectFittedBinding(*page->ListBox->ItemAt(0), "auxtext", c.group, c.cut);
    }
}

// Full set is a second module set at unit 6 with five module codes. The group holds every device
// of the plant, so each can be selected by name.
TEST_F(DetailsPage, EachDeviceShowsTheTabsItOffers)
{
    BuildPlant();
    TSensorTevra* full = Tevra(main, QStringLiteral("Full set"), 6, {0x4202, 0x4203, 0x420C, 0x4208, 0x4201});
    TMeasureGroup* group = Plant().Group(QStringLiteral("All"));
    // The casts give the initializer list a single element type, TSensor*.
    for (TSensor* device : {meter, tovik, harvu, static_cast<TSensor*>(tevra), protection,
                            static_cast<TSensor*>(full)})
        SetGroups(device, {group->id, 0, 0, 0, 0});
    Open();
    ChooseFilter(QStringLiteral("All"));
    // Every device has the General tab. The protection tabs appear only for the breaker and the
    // protection module.
    const QStringList general = L({"GeneralTabItem"});
    const QStringList protectionTabs = L({"ProtectionAlarmTabItem", "ProtectionRegulationTabItem", "ProtectionStateTabItem",
                                     "ProtectionTabItem", "ProtectionTripsTabItem"});
    const struct {
        const char* device;
        QStringList tabs;
    } cases[] = {
        {"Meter", general + L({"MeasureEnergyTabItem", "MeasureHarmonicsTabItem", "MeasurePowerTabItem",
                                        "MeasureTabItem", "MeasureThdTabItem", "MeasureVifTabItem"})},
        {"Incomer", general + protectionTabs + L({"MeasureTabItem", "MeasureEnergyTabItem", "MeasurePowerTabItem",
                                                  "MeasureVifTabItem", "MeasureThdTabItem"})},
        {"Modules", general + L({"StateBreakerTabItem", "StateTabItem"})},
        {"Full set", general + L({"StateBreakerTabItem", "StateContactorTabItem", "StateGenericTabItem",
                                           "StatePositionTabItem", "StateTabItem"})},
        {"Protection", general + protectionTabs + L({"MeasureTabItem", "MeasureVifTabItem"})},
    };
    // Feeder is in the group but not checked here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        Select(QString::fromLatin1(c.device));
        QStringList expected = c.tabs;
        // Both sides are sorted (VisibleTabs sorts as well), so the order in which each case lists
        // its tabs does not matter.
        expected.sort();
        EXPECT_EQ(VisibleTabs(), expected);
    }
}

// Devices are named so that name order, A to F, is the order in which the test selects them.
TEST_F(DetailsPage, TheSubTabIsKeptAcrossDevicesAndFallsBackWhenMissing)
{
    main = Plant().Gateway(QStringLiteral("Main"));
    Plant().Device(main, QStringLiteral("A meter"), kKelm40, 1);
    Plant().Device(main, QStringLiteral("B meter"), kKelm40, 2);
    Plant().Device(main, QStringLiteral("C breaker"), kTovik, 3);
    Plant().Device(main, QStringLiteral("C module"), kProtection, 7);
    Plant().Device(main, QStringLiteral("D gas"), kGasMeter, 4);
    Plant().Device(main, QStringLiteral("E water"), kWaterMeter, 5);
    Tevra(main, QStringLiteral("F modules"), 6, {0x4202});
    TMeasureGroup* group = Plant().Group(QStringLiteral("All"));
    for (int i = 0; i < main->SensorCount(); ++i)
        SetGroups(main->GetSensor(i), {group->id, 0, 0, 0, 0});
    Open();
    ChooseFilter(QStringLiteral("All"));
    Select(QStringLiteral("A meter"));
    // Sets both levels: the top tab first, then the measure sub-tab inside it.
    page->TabControl->SetActiveItem(page->MeasureTabItem);
    page->MeasureTabControl->SetActiveItem(page->MeasureHarmonicsTabItem);
    Select(QStringLiteral("B meter"));
    // Another Kelm 40 offers harmonics, so the chosen sub-tab carries over.
    EXPECT_EQ(LeafName(), QStringLiteral("MeasureHarmonicsTabItem"));
    // No harmonics: the first measure sub-tab the device offers.
    Select(QStringLiteral("C breaker"));
    EXPECT_EQ(LeafName(), QStringLiteral("MeasureEnergyTabItem"));
    // Harmonics is chosen again before C module, so that module's fallback starts from the same
    // sub-tab.
    Select(QStringLiteral("A meter"));
    page->MeasureTabControl->SetActiveItem(page->MeasureHarmonicsTabItem);
    Select(QStringLiteral("C module"));
    // The protection module offers only the Vif measure sub-tab, so the fallback lands there.
    EXPECT_EQ(LeafName(), QStringLiteral("MeasureVifTabItem"));
    Select(QStringLiteral("D gas"));
    // The energy tab's caption follows the meter's counted medium and goes back to "Energy" for an
    // electricity meter.
    EXPECT_EQ(page->MeasureEnergyTabItem->text(), QStringLiteral("Gas"));
    Select(QStringLiteral("E water"));
    EXPECT_EQ(page->MeasureEnergyTabItem->text(), QStringLiteral("Water"));
    // No measure tab at all: the General tab.
    Select(QStringLiteral("F modules"));
    EXPECT_EQ(LeafName(), QStringLiteral("GeneralTabItem"));
    Select(QStringLiteral("A meter"));
    EXPECT_EQ(page->MeasureEnergyTabItem->text(), QStringLiteral("Energy"));
}

TEST_F(DetailsPage, GeneralArrangementsMovePanelsAndPutThemBack)
{
    main = Plant().Gateway(QStringLiteral("Main"));
    TSensor* breaker1 = Plant().Device(main, QStringLiteral("Breaker 1"), kTovik, 1);
    Plant().Device(main, QStringLiteral("Breaker 2"), kTovik, 2);
    TSensor* feeder = Plant().Device(main, QStringLiteral("Feeder"), kHarvu3, 3);
    Tevra(main, QStringLiteral("Modules"), 4, {0x4202});
    TMeasureGroup* group = Plant().Group(QStringLiteral("All"));
    TSensor* module = Plant().Device(main, QStringLiteral("Protection"), kProtection, 5);
    for (int i = 0; i < main->SensorCount(); ++i)
        SetGroups(main->GetSensor(i), {group->id, 0, 0, 0, 0});
    // These preconditions tie the test to the families loaded by the fixture: the protection
    // module has no arrangement and Harvu 3 has arrangement 6.
    ASSERT_EQ(module->GeneralLayout(), -1);
    ASSERT_EQ(feeder->GeneralLayout(), 6);
    Open();
    ChooseFilter(QStringLiteral("All"));
    Select(QStringLiteral("Breaker 1"));
    // The General tab is the one open at first, so selecting Breaker 1 applies its arrangement at
    // once.
    ASSERT_EQ(LeafName(), QStringLiteral("GeneralTabItem"));

    // Gives the name of a panel's current parent and its position inside that parent.
    const auto placeOf = [this](const char* name) {
        const QWidget* panel = page->findChild<QWidget*>(QString::fromLatin1(name));
        return std::pair(panel->parentWidget()->objectName().toStdString(), panel->pos());
    };
    using Place = std::pair<std::string, QPoint>;
    // Arrangement 4 of a Tovik breaker.
    EXPECT_EQ(placeOf("MonthlyConsumptionPanel"), Place("GeneralLayout", QPoint(0, 374)));
    EXPECT_EQ(placeOf("CurrentsGaugePanel"), Place("GeneralLayout", QPoint(0, 182)));
    EXPECT_EQ(placeOf("LastTripPanel"), Place("GeneralLayout", QPoint(238, 182)));
    EXPECT_EQ(placeOf("StatePanel"), Place("GeneralLayout", QPoint(0, 17)));
    EXPECT_EQ(placeOf("AlarmPanel"), Place("GeneralLayout", QPoint(238, 17)));
    // A panel moved onto the General tab reports both where it is now and that its own layout was
    // emptied.
    EXPECT_TRUE(page->IsOnGeneralTab(QStringLiteral("StatePanel")));
    EXPECT_TRUE(page->IsMovedFromLayout(page->ProtectionTabItem->ItemLayout()->findChild<QWidget*>(
        QStringLiteral("ProtectionStateLayout"))));
    // The focus mask for the General tab with this arrangement. It is compared with the protection
    // sub-tabs below.
    EXPECT_EQ(breaker1->pollFocusMask, 129u);

    // The same arrangement moves nothing: a panel the page did not move stays where it was put.
    page->findChild<QWidget*>(QStringLiteral("StatePanel"))->move(1, 1);
    Select(QStringLiteral("Breaker 2"));
    EXPECT_EQ(placeOf("StatePanel"), Place("GeneralLayout", QPoint(1, 1)));

    // Arrangement 6 puts the monthly chart back on its tab.
    Select(QStringLiteral("Feeder"));
    // Arrangement 6 differs, so panels are placed again: StatePanel returns to its arranged spot
    // and the chart to the energy tab.
    EXPECT_EQ(placeOf("MonthlyConsumptionPanel"), Place("MeasureEnergyLayout", QPoint(0, 168)));
    EXPECT_EQ(placeOf("StatePanel"), Place("GeneralLayout", QPoint(0, 17)));
    EXPECT_EQ(feeder->pollFocusMask, 129u);

    // No arrangement: an empty General tab with no focus.
    Select(QStringLiteral("Protection"));
    // Only direct children are counted, so an empty tab means no panel was moved onto it.
    EXPECT_EQ(page->GeneralLayout->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 0);
    EXPECT_EQ(module->pollFocusMask, 0u);
    // Focus belongs only to the selected device, so selecting the module also clears the feeder's
    // mask.
    EXPECT_EQ(feeder->pollFocusMask, 0u);

    // Leaving the General tab puts the panels back on their own tabs.
    Select(QStringLiteral("Breaker 1"));
    page->TabControl->SetActiveItem(page->ProtectionTabItem);
    // The panels return to their protection sub-tab layout at fixed positions, not where they sat
    // on the General tab.
    EXPECT_EQ(placeOf("StatePanel"), Place("ProtectionStateLayout", QPoint(119, 45)));
    EXPECT_EQ(placeOf("CurrentsGaugePanel"), Place("ProtectionStateLayout", QPoint(119, 145)));
    EXPECT_FALSE(page->IsOnGeneralTab(QStringLiteral("StatePanel")));
    const struct {
        ui::TabItem* leaf;
        uint32_t mask;
    } masks[] = {
        {page->ProtectionStateTabItem, 129}, {page->ProtectionRegulationTabItem, 128},
        {page->ProtectionAlarmTabItem, 128}, {page->ProtectionTripsTabItem, 128},
    };
    // The state sub-tab needs the same mask as the General tab. The other protection sub-tabs need
    // a smaller one.
    for (const auto& m : masks) {
        page->ProtectionTabControl->SetActiveItem(m.leaf);
        EXPECT_EQ(breaker1->pollFocusMask, m.mask) << m.leaf->objectName().toStdString();
    }
    Select(QStringLiteral("Modules"));
    page->TabControl->SetActiveItem(page->StateTabItem);
    // The module set's mask is read through Masks() because the test holds no pointer to it.
    EXPECT_EQ(Masks()[QStringLiteral("Modules")], 256u);
    // Focus on another device clears the breaker's mask.
    EXPECT_EQ(breaker1->pollFocusMask, 0u);

    // Hiding clears every mask; the moved panels of the last arrangement stay.
    page->TabControl->SetActiveItem(page->GeneralTabItem);
    Select(QStringLiteral("Breaker 1"));
    Close();
    for (const auto& [name, mask] : Masks())
        EXPECT_EQ(mask, 0u) << name.toStdString();
    EXPECT_FALSE(page->MeasuresUpdateTimer->isActive());
    // Close clears masks and stops the refresh but does not move panels back to their own tabs.
    EXPECT_EQ(placeOf("StatePanel").first, "GeneralLayout");
}

TEST_F(DetailsPage, ProtectionRegistersAreReadOnlyUnderTheFocus)
{
    main = Plant().Gateway(QStringLiteral("Main"));
    // A Harvu 3 at unit 2, on a gateway whose registers the simulator serves.
    TSensor* breaker = Plant().Device(main, QStringLiteral("Incomer"), kHarvu3, 2);
    Plant().SetValue(breaker, QStringLiteral("I1"), 85);
    Plant().SetValue(breaker, QStringLiteral("Inom"), 100);
    peers::ModbusGatewaySim& sim = Plant().Modbus(main);
    const TVariable* alarm = breaker->GetVariable(QStringLiteral("Alarm O"));
    ASSERT_NE(alarm, nullptr);
    // Requests that read a variable's register, as part of a block or alone.
    const auto readsOf = [&sim](const TVariable* v) {
        int count = 0;
        for (const auto& r : sim.requests())
            if (r.function == (v->ReadFunction() & 0x7F) && r.address <= v->RegisterAddress()
                && v->RegisterAddress() < r.address + r.count)
                ++count;
        return count;
    };
    const auto alarmReads = [&] { return readsOf(alarm); };
    Open();
    page->TabControl->SetActiveItem(page->ProtectionTabItem);
    // Communication starts only after the protection tab holds the focus, so the first turns
    // already poll the protection group.
    main->StartCommunication(false);
    auto* bar = page->findChild<QWidget*>(QStringLiteral("I1GaugePanel"));
    // The gauge showing the set current proves that turns run and values reach the page before
    // requests are counted.
    ASSERT_TRUE(RefreshUntil([bar] { return ui::PartText(bar, QStringLiteral("text")) == QStringLiteral("85 A"); }));
    // Under the focus the protection group is read again at every one-second turn.
    sim.clearRequests();
    ASSERT_TRUE(RefreshUntil([&] { return alarmReads() >= 2; }));

    // The focus moves to the measures: live values go on being read, protection values no longer.
    page->TabControl->SetActiveItem(page->MeasureTabItem);
    page->MeasureTabControl->SetActiveItem(page->MeasureVifTabItem);
    // The mask for the Vif measure sub-tab is fixed before any request is counted against it.
    ASSERT_EQ(breaker->pollFocusMask, 5u);
    const TVariable* current = breaker->GetVariable(QStringLiteral("I1"));
    const auto currentReads = [&] { return readsOf(current); };
    // A turn already under way may still read the protection group once.
    ASSERT_TRUE(RefreshUntil([&] { return currentReads() >= 1; }));
    sim.clearRequests();
    ASSERT_TRUE(RefreshUntil([&] { return currentReads() >= 2; }));
    // After two full turns under the measure focus, the alarm register was not requested once.
    EXPECT_EQ(alarmReads(), 0);

    // A failed read keeps the last values on the panel.
    page->TabControl->SetActiveItem(page->ProtectionTabItem);
    // Every read from now on gets an exception reply, so no new value can arrive.
    sim.addFault(peers::ModbusGatewaySim::Fault(peers::ModbusGatewaySim::FaultKind::Exception).code(4).repeat(-1));
    sim.clearRequests();
    // Waiting counts requests, not replies, so it proves turns kept running while the gauge kept
    // its old text.
    ASSERT_TRUE(RefreshUntil([&] { return currentReads() >= 2; }));
    EXPECT_EQ(ui::PartText(bar, QStringLiteral("text")), QStringLiteral("85 A"));
    Close();
    // Close clears focus, but the communication thread runs until the gateways are stopped.
    app->Gateways.StopAll();
}

// Key and control of every caption the page's text loading sets from section "Details".
const std::vector<std::pair<const char*, const char*>> kCaptions = {
        {"HeaderTitle", "HeaderTitleLabel"},
        {"LeftTitle", "LeftTitleLabel"},
        {"GeneralTab", "GeneralTabItem"},
        {"StateTab", "StateTabItem"},
        {"MeasureTab", "MeasureTabItem"},
        {"ProtectionTab", "ProtectionTabItem"},
        {"StateBreakerTab", "StateBreakerTabItem"},
        {"StateContactorTab", "StateContactorTabItem"},
        {"StateGenericTab", "StateGenericTabItem"},
        {"MeasureEnergyTab", "MeasureEnergyTabItem"},
        {"MeasurePowerTab", "MeasurePowerTabItem"},
        {"MeasureVIFTab", "MeasureVifTabItem"},
        {"MeasureThdTab", "MeasureThdTabItem"},
        {"MeasureHarmonicsTab", "MeasureHarmonicsTabItem"},
        {"ProtectionStateTab", "ProtectionStateTabItem"},
        {"ProtectionRegulationTab", "ProtectionRegulationTabItem"},
        {"ProtectionAlarmTab", "ProtectionAlarmTabItem"},
        {"ProtectionTripsTab", "ProtectionTripsTabItem"},
        {"PositionBreaker", "PositionBreakerTableTitleLabel"},
        {"PositionSpringState", "PositionSpringStateTableTitleLabel"},
        {"ContactorState", "ContactorStateTableTitleLabel"},
        {"GenericState", "GenericStateTableTitleLabel"},
        {"StateTable", "StateTitleLabel"},
        {"TemperatureTable", "TemperatureTitleLabel"},
        {"OverloadTable", "OverloadTitleLabel"},
        {"ShortCircuitTable", "ShortCircuitTitleLabel"},
        {"NeutralTable", "NeutralTitleLabel"},
        {"GroundFaultTable", "GroundFaultTitleLabel"},
        {"ResidualTable", "ResidualTitleLabel"},
        {"AlarmTable", "AlarmTitleLabel"},
        {"LastTripTable", "LastTripTitleLabel"},
        {"TripCountersTable", "TripCountersTitleLabel"},
        {"TripCounterOverload", "OverloadTripsTagLabel"},
        {"TripCounterShortCircuit", "ShortCircuitTripsTagLabel"},
        {"TripCounterGroundFault", "GroundFaultTripsTagLabel"},
        {"TripCounterResidual", "ResidualTripsTagLabel"},
        {"TripCounterOvertemp", "OvertemperatureTripsTagLabel"},
};

// The language file must exist before the text handler reads the folder.
class DetailsTexts : public DetailsFixture {
protected:
    // Each caption's value is its key in angle brackets, for example HeaderTitle=<HeaderTitle>, so
    // a wrong key shows up as a mismatched text. Unlike the plain setup, this one does not show
    // the main window.
    void SetUp() override
    {
        QByteArray file = "[Common]\nBackButton=<back>\n[Details]\n";
        for (const auto& [key, control] : kCaptions)
            file += QByteArray(key) + "=<" + key + ">\n";
        SetUpWithLanguage(file);
    }
};

TEST_F(DetailsTexts, EveryCaptionComesFromTheLanguageFile)
{
    // 1033 is the LanguageId written in the file, so this selects the Marked language.
    uiTexts->SelectLanguage(1033, true);
    EXPECT_EQ(page->BackButton->text(), QStringLiteral("<back>"));
    for (const auto& [key, control] : kCaptions) {
        auto* widget = page->findChild<QWidget*>(QString::fromLatin1(control));
        ASSERT_NE(widget, nullptr) << control;
        // Controls that are not labels are read as buttons, and the tab items in the table are
        // read that way.
        const QString text = qobject_cast<QLabel*>(widget) ? qobject_cast<QLabel*>(widget)->text()
                                                           : qobject_cast<QAbstractButton*>(widget)->text();
        EXPECT_EQ(text, QStringLiteral("<%1>").arg(QLatin1String(key))) << control;
    }
    // StatePositionTabItem has no key in section Details, so it keeps its built-in caption.
    EXPECT_EQ(page->StatePositionTabItem->text(), QStringLiteral("Position"));
}

// The protection panel over a breaker served by an independent Modbus server (pymodbus_breaker.py).
TEST_F(DetailsPage, ProtectionPanelShowsABreakerOfAnIndependentServer)
{
    const PymodbusBreaker server;
    const int port = server.Port();
    // The guard is declared after the server, so it runs first on every exit, including a failed
    // ASSERT, and stops the gateway before the server shuts down.
    const auto stop = qScopeGuard([this] { app->Gateways.StopAll(); });
    ASSERT_GT(port, 0) << "pymodbus server did not start";
    auto gateway = std::make_unique<TGateway>(QStringLiteral("Independent"), QString(),
                                              QStringLiteral("127.0.0.1:%1").arg(port), -1);
    // The raw pointer is taken before Insert, which is handed the owning pointer. Insert returns
    // an empty string on success.
    TGateway* kept = gateway.get();
    ASSERT_EQ(app->Gateways.Insert(gateway, app->SystemDb), QString());
    // Unit 3 on the independent gateway. This test has no simulator, so all values come from the
    // external server.
    Plant().Device(kept, QStringLiteral("Q1"), kHarvu3, 3);
    Open();
    page->TabControl->SetActiveItem(page->ProtectionTabItem);
    kept->StartCommunication(false);
    auto* gauge = page->findChild<QWidget*>(QStringLiteral("CurrentsGaugePanel"));
    // Refreshing until the temperature shows means the server's values have been read and drawn.
    ASSERT_TRUE(RefreshUntil([&] { return Text("TemperatureLabel") == QStringLiteral("25 °C"); }));
    EXPECT_EQ(Text("StateLabel"), QStringLiteral("Closed"));
    EXPECT_EQ(ui::PartText(gauge, QStringLiteral("inomtext")), QStringLiteral("In\n250 A"));
    EXPECT_EQ(ui::PartText(gauge, QStringLiteral("irtext")), QStringLiteral("Ir\n80 A"));
    EXPECT_EQ(ui::PartText(page->findChild<QWidget*>(QStringLiteral("I1GaugePanel")), QStringLiteral("text")),
              QStringLiteral("10 A"));
    // These checks run right after the sub-tab switch with no further refresh, so the trip and
    // regulation values must already be on their panels.
    page->ProtectionTabControl->SetActiveItem(page->ProtectionTripsTabItem);
    EXPECT_EQ(Text("LastTripTypeLabel"), QStringLiteral("Residual"));
    EXPECT_EQ(Text("LastTripInfoLabel"), QStringLiteral("85 mA"));
    EXPECT_EQ(Text("OverloadTripsLabel"), QStringLiteral("7"));
    page->ProtectionTabControl->SetActiveItem(page->ProtectionRegulationTabItem);
    EXPECT_EQ(Text("OverloadThresholdLabel"), QStringLiteral("80 A"));
}

} // namespace
