// The live view on the simulated module bus: the set list by filter and address, the tabs a set's functions show,
// the poll focus of the shown leaf on the modules and on the wire, the State tab, the commands, and leaving.
#include "tests/dravik/app/LiveViewFixture.h"

#include "platform/Clock.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tests/support/HintChecks.h"
#include "tests/support/PageChecks.h"

#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

using namespace dravik;

namespace {

// Model types of the test catalogue by capability.
enum : int32_t {
    tInputs = 22,      // state 16: "Input 1" .. "Input 3"
    tBreaker = 23,     // state 1: "Opened", "Closed", "Tripped"
    tPosition = 24,    // state 2
    tSpring = 25,      // state 4
    tOutputs = 30,     // command 4: "Output 1", "Output 2"
    tCommands = 31,    // command 1: "Open", "Close"
    tEnergize = 32,    // command 2: "Energize"
    tContactor = 33,   // state 8 and command 2: "Contacts", "Contact 1" .. "Contact 4", "Energize"
    tPulses = 34,      // counter 1
    tMeter = 35,       // measures 1f
    tContacts = 37,    // state 8
    tProtection = 1000 // state 1, measure 4, protection
};

class ViewTest : public LiveViewFixture {
protected:
    QString Shown(QLabel* label) const { return label->isVisibleTo(view) ? label->text() : QString(); }
};

TEST_F(ViewTest, FiltersListSetsByFunctionInAddressOrder)
{
    Unit(9, tBreaker, 0x90);
    Unit(3, tCommands, 0x30);
    Unit(7, tPulses, 0x70);
    Unit(5, tMeter, 0x50);
    Unit(2, 26, 0x20);  // a unit without any function the page shows
    OpenView();

    const struct {
        int filter;
        QStringList names;
    } cases[] = {
        {0, Strings({"Set 3", "Set 5", "Set 7", "Set 9"})},
        {1, Strings({"Set 9"})},
        {2, Strings({"Set 3"})},
        {3, Strings({"Set 5", "Set 7"})},  // a pulse counter counts as a measure
    };
    ASSERT_EQ(view->FilterComboBox->count(), 4);
    for (const auto& c : cases) {
        Choose(view->FilterComboBox, c.filter);
        EXPECT_EQ(ListedNames(), c.names) << "filter " << c.filter;
        EXPECT_EQ(view->ListBox->ItemIndex(), 0);
    }
    EXPECT_EQ(view->FilterComboBox->itemText(0), QStringLiteral("(all functions)"));
    EXPECT_EQ(view->FilterComboBox->itemText(3), QStringLiteral("Measure"));
}

TEST_F(ViewTest, AFilterMatchingNothingEmptiesThePageAndStopsTheFocus)
{
    Unit(4, tBreaker, 0x40);
    OpenView();
    ASSERT_TRUE(view->TabControl->isVisibleTo(view));
    EXPECT_TRUE(view->UpdateTimer->isActive());
    EXPECT_EQ(Masks(), (QList<QList<uint32_t>>{{1}}));

    Choose(view->FilterComboBox, 3);
    EXPECT_EQ(view->ListBox->Count(), 0);
    EXPECT_FALSE(view->TabControl->isVisibleTo(view));
    EXPECT_FALSE(view->UpdateTimer->isActive());
    EXPECT_EQ(Masks(), (QList<QList<uint32_t>>{{0}}));

    Choose(view->FilterComboBox, 1);
    EXPECT_TRUE(view->TabControl->isVisibleTo(view));
    EXPECT_TRUE(view->UpdateTimer->isActive());
    EXPECT_FALSE(view->MeasureTabItem->IsItemVisible());
    EXPECT_EQ(view->GetActiveLeafTab(), view->StateBreakerTabItem);
    EXPECT_EQ(Masks(), (QList<QList<uint32_t>>{{1}}));
}

TEST_F(ViewTest, TheSetsFunctionsChooseTheTabs)
{
    struct Case {
        const char* what;
        std::initializer_list<int32_t> types;
        std::initializer_list<ui::TabItem* TViewForm::*> shown;
    };
    using V = TViewForm;
    const Case cases[] = {
        {"breaker state", {tBreaker}, {&V::StateTabItem, &V::StateBreakerTabItem}},
        {"breaker commands", {tCommands}, {&V::StateTabItem, &V::StateBreakerTabItem}},
        {"position", {tPosition}, {&V::StateTabItem, &V::StatePositionTabItem}},
        {"spring", {tSpring}, {&V::StateTabItem, &V::StatePositionTabItem}},
        {"contacts", {tContacts}, {&V::StateTabItem, &V::StateContactorTabItem}},
        {"contactor command", {tEnergize}, {&V::StateTabItem, &V::StateContactorTabItem}},
        {"inputs", {tInputs}, {&V::StateTabItem, &V::StateGenericTabItem}},
        {"outputs", {tOutputs}, {&V::StateTabItem, &V::StateGenericTabItem}},
        {"meter",
         {tMeter},
         {&V::MeasureTabItem, &V::MeasureEnergyTabItem, &V::MeasurePowerTabItem, &V::MeasureVifTabItem,
          &V::MeasureThdTabItem, &V::MeasureHarmonicsTabItem}},
        {"pulse counter", {tPulses}, {&V::MeasureTabItem, &V::MeasurePulseEnergyTabItem}},
        {"protection unit",
         {tProtection},
         {&V::StateTabItem, &V::StateBreakerTabItem, &V::MeasureTabItem, &V::MeasureVifTabItem,
          &V::ProtectionTabItem}},
    };
    ui::TabItem* TViewForm::* const all[] = {
        &V::StateTabItem,         &V::StateBreakerTabItem,     &V::StatePositionTabItem,
        &V::StateContactorTabItem, &V::StateGenericTabItem,     &V::MeasureTabItem,
        &V::MeasureEnergyTabItem, &V::MeasurePowerTabItem,     &V::MeasureVifTabItem,
        &V::MeasureThdTabItem,    &V::MeasureHarmonicsTabItem, &V::MeasurePulseEnergyTabItem,
        &V::ProtectionTabItem,
    };
    uint8_t address = 1;
    for (const Case& c : cases) {
        for (int32_t type : c.types)
            Unit(address, type, 0x100 + address);
        ++address;
    }
    OpenView();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        view->ListBox->SetItemIndex(i);
        for (ui::TabItem* TViewForm::*item : all) {
            const bool expected = std::find(cases[i].shown.begin(), cases[i].shown.end(), item) != cases[i].shown.end();
            EXPECT_EQ((view->*item)->IsItemVisible(), expected)
                << cases[i].what << ": " << (view->*item)->objectName().toStdString();
        }
        ui::TabItem* leaf = view->GetActiveLeafTab();
        ASSERT_NE(leaf, nullptr) << cases[i].what;
        EXPECT_TRUE(leaf->IsItemVisible() && view->GetTopTabOf(leaf)->IsItemVisible()) << cases[i].what;
    }
}

// The Measure tab's headers of a meter, of a meter with a pulse counter in its set, and of a meter in a language
// of longer words each lie inside the page, beside each other, with their whole text.
TEST_F(ViewTest, EveryMeasureHeaderLiesWholeInsideThePage)
{
    const auto headersShownWhole = [this](const char* what) {
        QStringList faults = TextsThatDoNotFit(view->MeasureTabControl);
        int right = 0;
        for (int i = 0; i < view->MeasureTabControl->Count(); ++i) {
            const ui::TabItem* header = view->MeasureTabControl->Item(i);
            if (!header->isVisibleTo(view))
                continue;
            if (!view->MeasureTabControl->rect().contains(header->geometry()) || header->x() < right)
                faults << header->objectName();
            right = header->geometry().right() + 1;
        }
        EXPECT_EQ(faults, QStringList()) << what;
    };
    const auto showMeasure = [this](int set) {
        view->ListBox->SetItemIndex(set);
        view->SelectLeafTab(view->MeasurePowerTabItem);
    };

    // The page made again with a language file beside it, chosen once the English headers are checked.
    AddLanguage("FRA", 0x040C,
                "[View]\nMeasureEnergyTab=Energie\nMeasurePowerTab=Puissance\nMeasureVIFTab=V / A / Hz\n"
                "MeasureThdTab=THD\nMeasureHarmonicsTab=Harmoniques\n");
    CreateForms();
    ShowMainWindow();
    ModuleModels.Clear();
    LoadCatalogue();
    view = qobject_cast<TViewForm*>(ui::FindForm(kViewFormName));

    Unit(1, tMeter, 0x11);
    Unit(2, tMeter, 0x21);
    Unit(2, tPulses, 0x22);
    OpenView();
    showMeasure(0);
    headersShownWhole("meter");
    showMeasure(1);
    ASSERT_TRUE(view->MeasurePulseEnergyTabItem->isVisibleTo(view));
    headersShownWhole("meter and pulse counter");

    // Chosen on the menu, as the settings page does, and the view opened again.
    Click(view->HomeButton);
    uiTexts->SelectLanguage(0x040C, true);
    OpenView();
    showMeasure(0);
    ASSERT_EQ(view->MeasureHarmonicsTabItem->text(), QStringLiteral("Harmoniques"));
    headersShownWhole("a language of longer words");
}

// A hidden leaf falls back within its top tab, or to the first shown top tab; the other top tabs return to their
// first shown leaf; the selected set's modules carry the leaf's mask, the others 0, and the loop reads what it shows.
TEST_F(ViewTest, TheActiveLeafFallsBackAndThePollFocusFollowsIt)
{
    Unit(1, tBreaker, 0x11);
    Unit(1, tInputs, 0x12);
    Unit(2, tInputs, 0x21);
    Unit(2, tMeter, 0x22);
    // A table of the Power leaf, as the Measure tab has them; what lies inside it does not count.
    auto* table = MakeControl<ui::Panel>(view->MeasurePowerTabItem->ItemLayout(), QStringLiteral("PowerTable"),
                                         QString(), {});
    ui::SetTag(table, 2);
    ui::SetTag(MakeControl<ui::Layout>(table, QStringLiteral("PowerRow"), QString(), {}), 8);
    OpenView();
    EXPECT_EQ(view->GetActiveLeafTab(), view->StateBreakerTabItem);
    EXPECT_EQ(Masks(), (QList<QList<uint32_t>>{{1, 1}, {0, 0}}));

    view->StateTabControl->SetActiveItem(view->StateGenericTabItem);
    view->ListBox->SetItemIndex(1);
    EXPECT_EQ(view->GetActiveLeafTab(), view->StateGenericTabItem) << "still shown: kept";
    EXPECT_EQ(Masks(), (QList<QList<uint32_t>>{{0, 0}, {1, 1}}));
    // Inputs are read only under the focus: set 2's are now on the wire, set 1's no more once the loop has gone
    // round past it.
    ASSERT_TRUE(RefreshUntil([] {}, [&] { return Requests(2, tInputs, "Input 1", 2) > 0; }));
    const int firstSetReads = Requests(1, tInputs, "Input 1", 2);
    ASSERT_TRUE(RefreshUntil([] {}, [&] { return Requests(2, tInputs, "Input 1", 2) > 1; }));
    EXPECT_EQ(Requests(1, tInputs, "Input 1", 2), firstSetReads);

    view->TabControl->SetActiveItem(view->MeasureTabItem);
    view->MeasureTabControl->SetActiveItem(view->MeasurePowerTabItem);
    EXPECT_EQ(Masks(), (QList<QList<uint32_t>>{{0, 0}, {2, 2}}));

    view->ListBox->SetItemIndex(0);
    EXPECT_EQ(view->GetActiveLeafTab(), view->StateBreakerTabItem) << "no Measure tab: the first shown top tab";
    EXPECT_EQ(Masks(), (QList<QList<uint32_t>>{{1, 1}, {0, 0}}));

    view->ListBox->SetItemIndex(1);
    EXPECT_EQ(view->GetActiveLeafTab(), view->StateGenericTabItem) << "no breaker: the State tab's first shown leaf";
    EXPECT_EQ(view->MeasureTabControl->ActiveItem(), view->MeasureEnergyTabItem) << "other top tabs: first leaf";

    view->FormHide();
    EXPECT_EQ(Masks(), (QList<QList<uint32_t>>{{0, 0}, {0, 0}}));
    EXPECT_FALSE(view->UpdateTimer->isActive());
}

// The Protection tab left for a set without protection, and the breaker chosen again, as the user goes by the list
// and the headers: the page shows a shown top tab and leaf, their headers highlighted, the leaf's page under them;
// the modules carry that leaf's mask and the new set's values are read and shown.
TEST_F(ViewTest, TheProtectionTabLeftForASetWithoutItGivesWayToAShownTab)
{
    Unit(1, tProtection, 0x11);
    Unit(2, tInputs, 0x21);
    Unit(3, tMeter, 0x31);
    SetValue(0x11, tProtection, "Closed", 1);
    SetValue(0x11, tProtection, "I1", 16);
    SetValue(0x21, tInputs, "Input 2", 1);
    const TVariableSpec& energy = Spec(tMeter, "Ea+");
    Bus().setValues(0x31, AreaOf(energy.Register), RegisterAddressOf(energy.Register), {0, 42});
    OpenView();

    using V = TViewForm;
    struct Step {
        const char* what;
        int set;                      // the set chosen in the list; -1: the Protection header clicked
        ui::TabItem* V::*top;
        ui::TabItem* V::*leaf;
        QList<QList<uint32_t>> masks;
        const char* label;            // a label of the leaf and what it shows once read
        const char* text;
    };
    const Step steps[] = {
        {"the breaker's Protection tab", -1, &V::ProtectionTabItem, &V::ProtectionStateTabItem, {{34}, {0}, {0}},
         "StateLabel", "Closed"},
        {"the inputs", 1, &V::StateTabItem, &V::StateGenericTabItem, {{0}, {1}, {0}}, "GenericState2ValueLabel",
         "ON"},
        {"the breaker again", 0, &V::StateTabItem, &V::StateBreakerTabItem, {{1}, {0}, {0}},
         "BreakerStateValueLabel", "Circuit state: CLOSED (I - ON)"},
        {"its Protection tab again", -1, &V::ProtectionTabItem, &V::ProtectionStateTabItem, {{34}, {0}, {0}},
         "StateLabel", "Closed"},
        {"the meter", 2, &V::MeasureTabItem, &V::MeasureEnergyTabItem, {{0}, {0}, {4}}, "EapLabel", "42"},
        {"the breaker from the meter", 0, &V::MeasureTabItem, &V::MeasureVifTabItem, {{2}, {0}, {0}},
         "I1InstLabel", "16.000"},
    };
    for (const Step& step : steps) {
        if (step.set < 0)
            Click(view->ProtectionTabItem);
        else
            view->ListBox->SetItemIndex(step.set);
        ui::TabItem* top = view->*step.top;
        ui::TabItem* leaf = view->*step.leaf;
        const ui::TabItem* active = view->GetActiveLeafTab();
        EXPECT_EQ(active ? active->objectName() : QString(), leaf->objectName()) << step.what;
        // The headers the user sees highlighted, and the page under them.
        QStringList highlighted;
        for (const ui::TabItem* header : view->findChildren<ui::TabItem*>())
            if (header->isVisibleTo(view) && header->property("active").toBool())
                highlighted << header->objectName();
        highlighted.sort();
        QStringList expected{top->objectName(), leaf->objectName()};
        expected.sort();
        EXPECT_EQ(highlighted, expected) << step.what;
        EXPECT_TRUE(leaf->ItemLayout()->isVisibleTo(view)) << step.what;
        EXPECT_EQ(Masks(), step.masks) << step.what;
        const auto* label = view->findChild<QLabel*>(QString::fromLatin1(step.label));
        ASSERT_NE(label, nullptr) << step.label;
        EXPECT_TRUE(ViewUntil([&] { return label->text() == QString::fromUtf8(step.text); }))
            << step.what << ": " << step.label << " shows " << label->text().toStdString();
    }
}

TEST_F(ViewTest, BreakerStateLabelIconAndCommands)
{
    struct Case {
        const char* what;
        int opened, closed, tripped;  // -1: the unit does not answer, nothing is available
        const char* text;
        const char* icon;             // empty: hidden
        bool open, close;
    };
    const Case cases[] = {
        {"open", 1, 0, 0, "Circuit state: OPEN (O - OFF)", "IconBreakerOpened", false, true},
        {"closed", 0, 1, 0, "Circuit state: CLOSED (I - ON)", "IconBreakerClosed", true, false},
        {"opened and tripped", 1, 0, 1, "Circuit state: TRIPPED", "IconBreakerTripped", false, true},
        {"none true", 0, 0, 0, "Circuit state: -", "", true, true},
        {"none available", -1, -1, -1, "Circuit state: -", "", true, true},
    };
    uint8_t address = 1;
    for (const Case& c : cases) {
        const uint64_t id = 0x100 + address;
        Unit(address, tBreaker, id);
        Unit(address, tCommands, 0x200 + address);
        if (c.opened < 0)
            Bus().addFault(peers::BusFault(peers::BusFaultKind::Silent).unit(id).repeat(-1));
        else {
            SetValue(id, tBreaker, "Opened", uint16_t(c.opened));
            SetValue(id, tBreaker, "Closed", uint16_t(c.closed));
            SetValue(id, tBreaker, "Tripped", uint16_t(c.tripped));
        }
        ++address;
    }
    OpenView();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        view->ListBox->SetItemIndex(i);
        TModule* breaker = ModuleSets.Sets[i]->Modules[0];
        ASSERT_TRUE(ViewUntil([&] {
            const int state = breaker->Variables[0]->ReadState.load();
            return c.opened < 0 ? state == 2 : Valid(breaker, "Tripped");
        })) << c.what;
        EXPECT_EQ(view->BreakerStateValueLabel->text(), QString::fromLatin1(c.text)) << c.what;
        EXPECT_EQ(view->BreakerStateValuePanel->isVisibleTo(view), *c.icon != 0) << c.what;
        if (*c.icon) {
            EXPECT_EQ(ui::StyleLookup(view->BreakerStateValuePanel), QString::fromLatin1(c.icon)) << c.what;
        }
        EXPECT_EQ(view->BreakerCommandOpenLayout->isVisibleTo(view), c.open) << c.what;
        EXPECT_EQ(view->BreakerCommandCloseLayout->isVisibleTo(view), c.close) << c.what;
        const ui::ListBoxItem* item = view->ListBox->ItemAt(i);
        EXPECT_EQ(item->BindingVisible(QStringLiteral("breakerstate")), *c.icon != 0) << c.what;
    }
}

TEST_F(ViewTest, ContactRowsAndTheirTags)
{
    struct Case {
        const char* what;
        int contacts;  // -2: not available (the field's marker)
        int rows;
    };
    // The modules count their contacts unsigned: the field's marker is the only value below 1 besides 0.
    const Case cases[] = {{"not available", -2, 1}, {"zero", 0, 1}, {"three", 3, 3}, {"above four", 9, 4}};
    uint8_t address = 1;
    for (const Case& c : cases) {
        const uint64_t id = 0x100 + address;
        TModule* contactor = Unit(address, tContactor, id);
        contactor->Settings[QStringLiteral("Contact 1 Tag")] = QString();
        contactor->Settings[QStringLiteral("Contact 2 Tag")] = QStringLiteral("Pump");
        SetValue(id, tContactor, "Contacts", c.contacts < 0 ? 0x8000 : uint16_t(c.contacts));
        SetValue(id, tContactor, "Contact 1", 1);
        SetValue(id, tContactor, "Contact 2", 0);
        ++address;
    }
    OpenView();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        view->ListBox->SetItemIndex(i);
        ASSERT_EQ(view->GetActiveLeafTab(), view->StateContactorTabItem);
        TModule* contactor = ModuleSets.Sets[i]->Modules[0];
        ASSERT_TRUE(ViewUntil([&] {
            return Variable(contactor, "Contacts")->ReadState.load() == 1 && Valid(contactor, "Contact 2");
        })) << c.what;
        for (int n = 1; n <= 4; ++n) {
            EXPECT_EQ(view->ContactorStateTagLabels[n - 1]->isVisibleTo(view), n <= c.rows) << c.what << " row " << n;
            EXPECT_EQ(view->ContactorStateValueLabels[n - 1]->isVisibleTo(view), n <= c.rows) << c.what << " row " << n;
        }
        EXPECT_EQ(view->ContactorStateTagLabels[0]->text(), QStringLiteral("1")) << "empty tag setting: the number";
        EXPECT_EQ(view->ContactorStateValueLabels[0]->text(), QStringLiteral("ON"));
        EXPECT_EQ(view->ContactorStateTagLabels[1]->text(), QStringLiteral("Pump"));
        EXPECT_EQ(view->ContactorStateValueLabels[1]->text(), QStringLiteral("OFF"));
        const QLabel* last = view->ContactorStateTagLabels[c.rows - 1];
        EXPECT_EQ(view->ContactorStateTablePanel->height(), last->y() + last->height() + 2) << c.what;
        EXPECT_GT(view->ContactorCommandLayout->y(), view->ContactorStateLayout->geometry().bottom()) << c.what;
    }
}

TEST_F(ViewTest, StateTextsOfPositionSpringInputsAndOutputs)
{
    const uint64_t position = 0x11, spring = 0x12, inputs = 0x13, outputs = 0x14;
    Unit(1, tPosition, position);
    Unit(1, tSpring, spring);
    TModule* in = Unit(1, tInputs, inputs);
    TModule* out = Unit(1, tOutputs, outputs);
    in->Settings[QStringLiteral("Input 3 Tag")] = QStringLiteral("Door");
    out->Settings[QStringLiteral("Output 1 Tag")] = QString();
    out->Settings[QStringLiteral("Output 2 Tag")] = QStringLiteral("Lamp");
    SetValue(position, tPosition, "Draw-out", 1);
    SetValue(position, tPosition, "Test", 1);
    SetValue(inputs, tInputs, "Input 2", 1);
    SetValue(outputs, tOutputs, "Output 1", 1);
    // The spring unit and, for a while, the outputs refuse every read: nothing of them is available.
    for (uint64_t refusing : {spring, outputs})
        Bus().addFault(peers::BusFault(peers::BusFaultKind::InnerException).unit(refusing).repeat(-1).with(4));
    OpenView();

    EXPECT_TRUE(ViewUntil([&] {
        return Valid(ModuleSets.Sets[0]->Modules[0], "Test") && Variable(out, "Output 1")->ReadState.load() == 2;
    }));
    EXPECT_EQ(view->PositionBreakerValueLabel->text(), QStringLiteral("TEST"));
    EXPECT_EQ(view->PositionSpringStateValueLabel->text(), QStringLiteral("-"));
    EXPECT_FALSE(view->GenericCommandCheckBoxes[0]->isEnabled()) << "an output not available";

    Bus().clearFaults();
    view->StateTabControl->SetActiveItem(view->StateGenericTabItem);
    ASSERT_TRUE(ViewUntil([&] { return Valid(in, "Input 3") && Valid(out, "Output 2"); }));
    EXPECT_EQ(view->GenericStateValueLabels[0]->text(), QStringLiteral("OFF"));
    EXPECT_EQ(view->GenericStateValueLabels[1]->text(), QStringLiteral("ON"));
    EXPECT_EQ(view->GenericStateTagLabels[2]->text(), QStringLiteral("Door"));
    EXPECT_TRUE(view->GenericCommandCheckBoxes[0]->isEnabled());
    EXPECT_TRUE(view->GenericCommandCheckBoxes[0]->isChecked());
    EXPECT_FALSE(view->GenericCommandCheckBoxes[1]->isChecked());
    EXPECT_EQ(view->GenericCommandTagLabels[0]->text(), QStringLiteral("1"));
    EXPECT_EQ(view->GenericCommandTagLabels[1]->text(), QStringLiteral("Lamp"));
}

// A command writes through the running loop: a breaker with state feedback always gets true, one without and the
// other outputs the inverse of the value read.
TEST_F(ViewTest, CommandsReachTheFieldThroughTheLoop)
{
    const uint64_t withState = 0x12, withoutState = 0x21, contactor = 0x31;
    Unit(1, tBreaker, 0x11);
    TModule* feedback = Unit(1, tCommands, withState);
    TModule* plain = Unit(2, tCommands, withoutState);
    TModule* energize = Unit(3, tContactor, contactor);
    SetValue(withState, tCommands, "Open", 1);
    SetValue(withoutState, tCommands, "Open", 1);
    OpenView();

    ASSERT_TRUE(ViewUntil([&] { return Valid(feedback, "Open"); }));
    Click(view->BreakerCommandOpenButton);
    EXPECT_EQ(Requests(1, tCommands, "Open", 5), 1);
    EXPECT_EQ(Value(withState, tCommands, "Open"), 1);

    view->ListBox->SetItemIndex(1);
    ASSERT_TRUE(ViewUntil([&] { return Valid(plain, "Open"); }));
    Click(view->BreakerCommandOpenButton);
    EXPECT_EQ(Value(withoutState, tCommands, "Open"), 0) << "without feedback: the inverse of what was read";

    view->ListBox->SetItemIndex(2);
    ASSERT_TRUE(ViewUntil([&] { return Valid(energize, "Energize"); }));
    EXPECT_FALSE(view->ContactorCommandCheckBox->isChecked());
    Click(view->ContactorCommandCheckBox);
    EXPECT_EQ(Value(contactor, tContactor, "Energize"), 1);
    EXPECT_FALSE(view->ContactorCommandCheckBox->isChecked()) << "the mark waits for the value read back";
    EXPECT_TRUE(ViewUntil([&] { return view->ContactorCommandCheckBox->isChecked(); }));
}

TEST_F(ViewTest, CommandsThatCannotBeSent)
{
    const uint64_t silent = 0x21, outputs = 0x31;
    Unit(1, tBreaker, 0x11);  // no command variables
    TModule* commands = Unit(2, tCommands, silent);
    Unit(3, tOutputs, outputs);
    OpenView();

    EXPECT_FALSE(SendSetCommand(ModuleSets.Sets[0], QStringLiteral("Open"), true)) << "no such variable";
    EXPECT_FALSE(SendSetCommand(nullptr, QStringLiteral("Open"), true)) << "no set";
    Click(view->BreakerCommandOpenButton);  // hidden for this set, and it has nothing to write
    EXPECT_EQ(Requests(1, tCommands, "Open", 5), 0);

    // A module that does not answer: the write is tried, fails after its tries, and nothing changed in the field.
    Bus().addFault(peers::BusFault(peers::BusFaultKind::Silent).unit(silent).repeat(-1));
    EXPECT_FALSE(SendSetCommand(ModuleSets.Sets[1], QStringLiteral("Close"), true));
    EXPECT_GE(Requests(2, tCommands, "Close", 5), 1);
    EXPECT_EQ(Value(silent, tCommands, "Close"), 0);
    Bus().clearFaults();

    // A short bound while the loop waits for a reply: the write is withdrawn and never sent afterwards.
    view->ListBox->SetItemIndex(1);
    Bus().line().addFault(peers::ModbusRtuLine::Fault(peers::ModbusRtuLine::FaultKind::Late).unit(2).repeat(1));
    ASSERT_TRUE(RefreshUntil([] {}, [&] { return Bus().line().pendingReplies() > 0; }));
    ModuleSets.WriteTakeBound = std::chrono::milliseconds(20);
    EXPECT_FALSE(SendSetCommand(ModuleSets.Sets[2], QStringLiteral("Output 1"), false));
    EXPECT_EQ(ModuleSets.PendingWrite.load(), nullptr);
    Bus().line().releaseHeld();
    const int reads = Requests(2, tCommands, "Open", 1);
    ASSERT_TRUE(RefreshUntil([] {}, [&] { return Requests(2, tCommands, "Open", 1) >= reads + 2; }))
        << "the loop went round again";
    EXPECT_EQ(Requests(3, tOutputs, "Output 1", 5), 0);
    EXPECT_EQ(Value(outputs, tOutputs, "Output 1"), 0);
    EXPECT_TRUE(Valid(commands, "Open"));

    // No loop: fails at once.
    ModuleSets.WriteTakeBound = TModuleSets::kWriteTakeBound;
    Click(view->BackButton);
    EXPECT_EQ(ModuleSets.CommThread.load(), nullptr);
    EXPECT_FALSE(SendSetCommand(ModuleSets.Sets[2], QStringLiteral("Output 1"), false));
    EXPECT_EQ(Requests(3, tOutputs, "Output 1", 5), 0);
}

TEST_F(ViewTest, BackAndHomeStopTheLoop)
{
    Unit(1, tBreaker, 0x11);
    for (QPushButton* TViewForm::*button : {&TViewForm::BackButton, &TViewForm::HomeButton}) {
        menu->TabControl->SetTabIndex(0);
        OpenView();
        EXPECT_NE(ModuleSets.CommThread.load(), nullptr);
        Click(view->*button);
        EXPECT_EQ(ModuleSets.CommThread.load(), nullptr);
        EXPECT_EQ(mainForm->currentPage, menu);
        EXPECT_FALSE(view->UpdateTimer->isActive());
    }
    EXPECT_EQ(logLines().filter(QStringLiteral("END VARIABLES LOOP")).size(), 2);
}

// A group name and a tag the user gave, as long as the tester's, are cut at their end with "\u2026" in the set list
// and the State tab's cells and show whole in the hint; a short one shows whole, with no hint.
TEST_F(ViewTest, ANameTooWideForItsPlaceIsCutAtTheEndAndWholeInTheHint)
{
    const struct {
        QString name;
        bool cut;
    } names[] = {{QStringLiteral("Pump"), false}, {LongName(true).left(60), true}, {LongName(false).left(300), true}};
    uint8_t address = 1;
    for (const auto& n : names) {
        TModuleSet* set = AddSet(n.name, address++, {tContactor, tInputs, tOutputs});
        for (const char* tag : {"Contact 1 Tag", "Input 1 Tag", "Output 1 Tag"})
            for (TModule* module : set->Modules)
                module->Settings[QString::fromLatin1(tag)] = n.name;
    }
    OpenView();
    ASSERT_EQ(view->ListBox->Count(), 3);

    for (int i = 0; i < 3; ++i) {
        view->ListBox->SetItemIndex(i);
        view->UpdateTimerTimer();
        const ui::ListBoxItem* item = view->ListBox->ItemAt(i);
        const struct {
            const char* place;
            const QLabel* label;
            QString hint;
        } places[] = {
            {"list entry", qobject_cast<const QLabel*>(item->FindBinding(QStringLiteral("name"))), item->toolTip()},
            {"contact tag", view->ContactorStateTagLabels[0], view->ContactorStateTagLabels[0]->toolTip()},
            {"input tag", view->GenericStateTagLabels[0], view->GenericStateTagLabels[0]->toolTip()},
            {"output tag", view->GenericCommandTagLabels[0], view->GenericCommandTagLabels[0]->toolTip()},
        };
        for (const auto& p : places) {
            SCOPED_TRACE(testing::Message() << p.place << ", " << names[i].name.size() << " characters");
            ASSERT_NE(p.label, nullptr);
            ExpectFittedLabel(p.label, p.hint, names[i].name, names[i].cut);
        }
    }
}

// Both live pages: the list and the grid.
TEST_F(ViewTest, ALanguageFileReachesEveryCaption)
{
    QByteArray body = "[Common]\nBackButton=X\nHomeButton=X\nGridViewButton=X\nListViewButton=X\n"
                      "[Commmon]\nMeasureNotAvailable=X\n[View]\n";
    for (const char* key :
         {"HeaderTitle", "LeftTitle", "StateTab", "MeasureTab", "ProtectionTab", "StateBreakerTab", "StateContactorTab",
          "StateGenericTab", "MeasureEnergyTab", "MeasurePowerTab", "MeasureVIFTab", "MeasureThdTab",
          "MeasureHarmonicsTab", "ProtectionStateTab", "ProtectionRegulationTab", "ProtectionAlarmTab",
          "ProtectionTrips", "BreakerCommandOpenTag", "BreakerCommandOpen", "BreakerCommandCloseTag",
          "BreakerCommandClose", "PositionBreaker", "PositionSpringState", "ContactorState", "ContactorCommand",
          "GenericState", "GenericCommand", "GridCommandBreaker", "GridCommandContactor", "GridCommandGeneric1",
          "GridCommandGeneric2", "GridCommandBreakerOpen",
          // Measure and Protection titles, captions and trip counters.
          "ActiveEnergy", "PositiveEnergy", "NegativeEnergy", "ReactiveEnergy", "ApparentEnergy", "ActivePower",
          "ReactivePower", "ApparentPower", "PowerFactor", "P2PVoltage", "Voltage", "Current", "Frequency",
          "ResidualCurrent", "ThdP2PVoltage", "ThdVoltage", "ThdCurrent", "PulseEnergy", "StateTable",
          "TemperatureTable", "OverloadTable", "DShortCircuitTable", "NeutralProtectionTable", "EarthFaultTable",
          "EarthLeakageTable", "IShortCircuitTable", "AlarmTable", "LastTripTable", "TripCountersTable",
          "TripCounterOverload", "TripCounterDShortCircuit", "TripCounterIShortCircuit", "TripCounterDeviceProt",
          "TripCounterEarthFault", "TripCounterEarthLeakage", "TripCounterOvertemp"})
        body += QByteArray(key) + "=X\n";
    body += "BreakerState=X: %s\n[Common]\nDataNotAvailable=X\n";
    AddLanguage("XXX", 0x0407, body);
    CreateForms();
    view = qobject_cast<TViewForm*>(ui::FindForm(kViewFormName));
    QWidget* grid = ui::FindForm(kViewGridFormName);
    uiTexts->SelectLanguage(0x0407, true);

    QList<QWidget*> controls = view->findChildren<QWidget*>();
    controls += grid->findChildren<QWidget*>();
    for (QWidget* w : controls) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        // Row numbers are no captions; the design text "Position" has no key, nor have the tables' unnamed row and
        // column captions, the charts' legends and axis, the gauges' phases and the settings' symbols.
        static const QRegularExpression designTexts(
            QStringLiteral("^$|ChartLegend\\dLabel$|ChartYLabel$|GaugeTagLabel$|(Threshold|Time)TagLabel$"));
        if (w->isHidden() || text.isEmpty() || text.toInt() > 0 || w == view->StatePositionTabItem ||
            designTexts.match(w->objectName()).hasMatch())
            continue;
        EXPECT_TRUE(text.startsWith(u'X')) << w->objectName().toStdString() << ": " << text.toStdString();
    }
}

// The interface lost and back while the live view shows it: the port is a link in the test's folder that goes with
// the first interface and comes back to a second one; the loop's intervals and reopen attempts run on this clock.
class ViewPortLossTest : public LiveViewFixture {
protected:
    void SetUp() override
    {
        LiveViewFixture::SetUp();
        ASSERT_TRUE(QFile::link(Bus().devicePath(), m_port));
        global::Preferences.comPort = m_port;
    }

    // The sets' communication icons in list order, "" for a hidden one.
    QStringList CommIcons() const
    {
        QStringList icons;
        for (int i = 0; i < view->ListBox->Count(); ++i) {
            const ui::ListBoxItem* item = view->ListBox->ItemAt(i);
            const QString binding = QStringLiteral("commstatus");
            icons << (item->BindingVisible(binding) ? item->BindingStyle(binding) : QString());
        }
        return icons;
    }

    // Refreshes the page, the clock moving on meanwhile, until done holds.
    bool Drive(const std::function<bool()>& done)
    {
        return RefreshUntil([this] { view->UpdateTimerTimer(); }, done, [this] { clock.advance(200); });
    }

    platform::ManualClock clock;
    platform::ScopedClock scopedClock{clock};
    QTemporaryDir m_dir;
    const QString m_port = m_dir.filePath(QStringLiteral("interface"));
    peers::ModuleBusSim returned;  // the interface plugged in again
};

// Every set shows the loss; once the interface is back each shows its own state again, the sets not selected too,
// and a unit that did not come back stays red.
TEST_F(ViewPortLossTest, AfterTheInterfaceIsBackEverySetShowsItsOwnState)
{
    Unit(3, tInputs, 0x30);
    Unit(5, tMeter, 0x50);
    Unit(7, tOutputs, 0x70);
    OpenView();
    ASSERT_EQ(ListedNames(), Strings({"Set 3", "Set 5", "Set 7"}));
    const QString ok = QStringLiteral("IconCommunicationOk"), ko = QStringLiteral("IconCommunicationKo");
    // Each set selected once, as a user looks at them; only the selected one is read after.
    for (int i : {1, 2, 0}) {
        view->ListBox->SetItemIndex(i);
        ASSERT_TRUE(ViewUntil([&] { return CommIcons().value(i) == ok; })) << i;
    }
    ASSERT_EQ(CommIcons(), (QStringList{ok, ok, ok}));

    Bus().line().hangUp();
    ASSERT_TRUE(QFile::remove(m_port));
    ASSERT_TRUE(Drive([&] { return CommIcons() == QStringList{ko, ko, ko}; }));

    returned.addUnit(TableUnit(tInputs, 3, 0x30));
    returned.addUnit(TableUnit(tMeter, 5, 0x50));
    ASSERT_TRUE(QFile::link(returned.devicePath(), m_port));
    const auto outputsTried = [&] {
        const QList<peers::BusRequest> requests = returned.requests();
        return std::any_of(requests.begin(), requests.end(), [](const peers::BusRequest& r) { return r.slave == 7; });
    };
    EXPECT_TRUE(Drive([&] { return outputsTried() && CommIcons() == QStringList{ok, ok, ko}; }));
    EXPECT_EQ(CommIcons(), (QStringList{ok, ok, ko}));
    EXPECT_EQ(view->ListBox->ItemIndex(), 0);
}

} // namespace
