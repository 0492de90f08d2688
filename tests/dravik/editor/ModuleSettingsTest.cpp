// The modules page's settings tabs and its Save and Delete: what each family shows of a module, the rules while
// editing, the values a save stores offline or writes to the simulated field, and deleting.
#include "tests/dravik/editor/ModulesFixture.h"

#include "dravik/field/Communic.h"
#include "dravik/field/Globals.h"
#include "dravik/field/Module.h"
#include "dravik/field/Variable.h"
#include "shared/ui/Controls.h"
#include "tests/peers/Pty.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QScopeGuard>

using namespace dravik;

namespace {

// Prefix of every save-failure popup; the tests append the specific reason and compare the whole
// text, so the trailing newline is part of what is expected.
const QString kErrorSaving = QStringLiteral("An error occurred saving device configuration.\n");

// Shorthand for a module's variable by its Latin-1 name; every caller dereferences the result at
// once.
TVariable* V(const TModule* module, const char* name) { return module->FindVariable(QString::fromLatin1(name)); }

// Sends one key press with no modifiers straight to the widget through sendEvent, so it is handled
// before this returns, without focus or an event-loop turn; no key release follows.
void Key(QWidget* box, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
}

// The user replaces a text box's text and commits it with Enter.
void Retype(ui::TextBox* box, const QString& text)
{
    // The focus-in comes first so the box acts as if the user entered it. Select-all plus
    // Backspace then empties it, so the typed text replaces the old value instead of appending to
    // it. Enter is the commit that the later checks rely on: the weight, threshold and CT ratio
    // cases all see the box rewritten (rounded or clamped) right after this call.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(box, &focusIn);
    box->selectAll();
    Key(box, Qt::Key_Backspace);
    Type(box, text);
    Key(box, Qt::Key_Return);
}

// The inner request that writes holding registers from address on.
QByteArray WriteOf(uint16_t address) { return QByteArray("\x10", 1) + char(address >> 8) + char(address & 0xFF); }

// Adds helpers to ModulesFixture: finding scene widgets by object name, selecting a module in the
// page's list, pressing Save, and reading the simulated bus log for writes sent to a module.
class ModuleSettingsTest : public ModulesFixture {
protected:
    template <typename T>
    T* Find(const char* name) const
    {
        // Recursive findChild on the page's scene. Qt returns nullptr when no child has the name.
        // It reaches widgets the tests only know by object name, such as the three network combos
        // and the per-family labels.
        return page->vgScene->findChild<T*>(QString::fromLatin1(name));
    }
    void Select(const TModule* module)
    {
        // Sets the index of the item tagged with the module. A module that is not listed leaves
        // the selection unchanged. Several tests select another module and then this one again,
        // which forces the page to show it afresh with the values read meanwhile.
        for (int i = 0; i < page->ListBox->Count(); ++i)
            if (ui::TagObject<TModule>(page->ListBox->ItemAt(i)) == module)
                page->ListBox->SetItemIndex(i);
    }
    // Save as the user presses it, the button enabled by an edit before.
    void Save()
    {
        // Makes sure an edit really enabled Save. As a gtest fatal assertion inside a void helper,
        // a failure returns only from Save, so the test continues but is marked failed.
        ASSERT_TRUE(page->SaveButton->isEnabled());
        Click(page->SaveButton);
    }
    static uint16_t RegisterOf(const TModule* module, const char* name)
    {
        // The spec's register reduced to its address and truncated to 16 bits, the form used by
        // the bus fake's setValues and by the start address inside write requests.
        return uint16_t(RegisterAddressOf(V(module, name)->Spec->Register));
    }
    // The first registers of the write requests sent to the module's group from index `from` of the bus log on.
    QList<uint16_t> WritesSince(qsizetype from, const TModule* module)
    {
        // Collects the start addresses of write-multiple-registers requests (function 0x10) sent
        // after the first `from` entries of the bus log, in log order, duplicates kept.
        QList<uint16_t> writes;
        for (const peers::BusRequest& r : Bus().requests().mid(from)) {
            // A tunnelled request carries the real Modbus PDU as `inner` and addresses the module
            // by group. A plain request uses its own PDU and slave number.
            const QByteArray& pdu = r.tunnel ? r.inner : r.pdu;
            const int group = r.tunnel ? r.group : r.slave;
            // At least three bytes are needed for the function code plus a big-endian start
            // address. For example, WriteOf(0x0102) builds 10 01 02, which this reads back as
            // 0x0102.
            if (group == module->GetGroupAddress() && pdu.size() >= 3 && pdu[0] == '\x10')
                writes << uint16_t((uint8_t(pdu[1]) << 8) | uint8_t(pdu[2]));
        }
        return writes;
    }
};

// Each row gives a model type, the single network combo that type should show and its items, the
// stored "Options", the network and supply indices expected on screen, and "Options" after
// flipping the supply and saving.
TEST_F(ModuleSettingsTest, TheMeasureTabOffersTheWiringsOfTheTypeAndSavingKeepsAnUnlistedOne)
{
    struct Case {
        int32_t type;
        const char* combo;
        std::vector<const char*> items;
        uint32_t options;
        int network, supply;
        // Each row's saved value differs from its stored value only in the low byte. For example,
        // 0x3302 becomes 0x3301 and 0x1101 becomes 0x1100, while the high byte, 0x33 or 0x34,
        // survives even when the network combo shows -1.
        uint32_t saved;  // "Options" after choosing the other supply side
    } const cases[] = {
        {35, "MsNetwork1PhComboBox", {"2P"}, 0x1101, 0, 1, 0x1100},
        {49, "MsNetwork1PhComboBox", {"2P"}, 0x3300, -1, 0, 0x3301},  // a code the combo lacks is kept
        {44, "MsNetwork1Ph3PhComboBox", {"2P", "3P", "3P + N"}, 0x3400, 2, 0, 0x3401},
        {36, "MsNetwork3PhComboBox", {"3P", "3P + N"}, 0x3302, 0, 0, 0x3301},  // supply byte 2 shows downstream
        {50, "MsNetwork3PhComboBox", {"3P", "3P + N"}, 0x1100, -1, 0, 0x1101},
    };
    // Each row gets its own set at the next address, starting from 11.
    uint8_t address = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TModuleSet* set = AddSet(QStringLiteral("Meter"), address++, {c.type});
        TModule* module = set->Modules[0];
        V(module, "Options")->Store(c.options);
        OpenPage(set);
        // For these types the advanced view opens on the measure tab. The assertion stops the row
        // if it does not, because every check below reads that tab.
        Click(page->AdvancedButton);
        ASSERT_EQ(page->TabControl->ItemIndex(), TModulesForm::MeasureTab);
        for (const char* name : {"MsNetwork1PhComboBox", "MsNetwork1Ph3PhComboBox", "MsNetwork3PhComboBox"})
            EXPECT_EQ(Find<QWidget>(name)->isVisibleTo(page->vgScene), qstrcmp(name, c.combo) == 0) << name;
        auto* network = Find<ui::StringComboBox>(c.combo);
        QStringList items, expected;
        for (int i = 0; i < network->count(); ++i)
            items << network->itemText(i);
        for (const char* item : c.items)
            expected << QString::fromLatin1(item);
        EXPECT_EQ(items, expected);
        EXPECT_EQ(network->ItemIndex(), c.network);
        EXPECT_EQ(page->MsSupplyComboBox->ItemIndex(), c.supply);
        // In these rows only type 44 shows the CT ratio box and its label.
        EXPECT_EQ(page->MsCtRatioTextBox->isVisibleTo(page->vgScene), c.type == 44);
        EXPECT_EQ(page->MsCtRatioLabel->isVisibleTo(page->vgScene), c.type == 44);
        // Opening the page edits nothing, so Save starts disabled. Save() below relies on the
        // supply change enabling it.
        EXPECT_FALSE(page->SaveButton->isEnabled());

        // 1 - supply swaps between the two supply items, 0 and 1. For type 36, supply index 0 (low
        // byte 2) turns into low byte 1 when saved.
        Choose(page->MsSupplyComboBox, 1 - c.supply);
        Save();
        EXPECT_EQ(V(module, "Options")->GetUInt(), c.saved);
    }
}

// A technician picks a meter by its name: the shipped name of every measuring model says the wirings its measure
// tab then offers (1-phase: only "2P"; 3-phase: only "3P" and "3P + N"; a model offering both says neither), and a
// model of three units says it has three circuits.
TEST_F(ModuleSettingsTest, EveryShippedMeterNameSaysTheWiringsItsMeasureTabOffers)
{
    // The model registry is emptied so that LoadResourceLibrary fills it from the shipped
    // resources alone. Language 0 is asserted because the name checks below look for English
    // words.
    ModuleModels.Clear();
    ASSERT_TRUE(mainForm->LoadResourceLibrary());
    ASSERT_EQ(uiTexts->LanguageId(), 0);
    uint8_t address = 11;
    int meters = 0;
    for (int32_t i = 0; i < ModuleModels.Count(); ++i) {
        const TModuleModel* model = ModuleModels.GetModel(i);
        // Only models whose advanced tab is the measure tab count as meters.
        if (TModulesForm::GetAdvancedTab(model) != TModulesForm::MeasureTab)
            continue;
        ++meters;
        const QString name = model->GetDisplayName();
        SCOPED_TRACE(name.toStdString());
        // Each meter gets its own set. The model combo must show the same display name that the
        // words are searched in.
        OpenPage(AddSet(name, address++, {model->ModelType}));
        ASSERT_EQ(page->ModelComboBox->currentText(), name);
        Click(page->AdvancedButton);
        QStringList offered;
        // Gathers the items of whichever network combos are visible; hidden combos add nothing.
        for (const char* combo : {"MsNetwork1PhComboBox", "MsNetwork1Ph3PhComboBox", "MsNetwork3PhComboBox"})
            if (auto* network = Find<ui::StringComboBox>(combo); network->isVisibleTo(page->vgScene))
                for (int item = 0; item < network->count(); ++item)
                    offered << network->itemText(item);
        // one means "2P" is offered; three means either 3-phase wiring is offered. A meter
        // offering neither fails the row outright.
        const bool one = offered.contains(QStringLiteral("2P"));
        const bool three = offered.contains(QStringLiteral("3P")) || offered.contains(QStringLiteral("3P + N"));
        ASSERT_TRUE(one || three) << offered.join(u',').toStdString();
        // "1-phase" must appear exactly when only 2P is offered, and "3-phase" exactly when only
        // 3-phase wirings are. A model offering both therefore carries neither word.
        EXPECT_EQ(name.contains(QStringLiteral("1-phase")), one && !three) << offered.join(u',').toStdString();
        EXPECT_EQ(name.contains(QStringLiteral("3-phase")), three && !one) << offered.join(u',').toStdString();
        // Offering a wiring with a neutral contradicts a name saying "no neutral".
        if (offered.contains(QStringLiteral("3P + N"))) {
            EXPECT_FALSE(name.contains(QStringLiteral("no neutral")));
        }
        // The "3 circuits" wording is tied to the model's unit count, independent of the wirings.
        EXPECT_EQ(name.contains(QStringLiteral("3 circuits")), model->GetUnitCount() == 3);
    }
    // Pins the number of measure-tab models in the library, so adding or dropping a meter model
    // changes this count and fails the test.
    EXPECT_EQ(meters, 9);
}

TEST_F(ModuleSettingsTest, PulseInputsShowTheirUnitsAndKeepWeightsInRange)
{
    // Type 34 has pulse inputs. The first one's unit is stored out of the combo's range to see
    // what the page shows for it.
    TModuleSet* set = AddSet(QStringLiteral("Counter"), 11, {34});
    TModule* module = set->Modules[0];
    V(module, "Unit 1")->Store(25);  // no such unit
    V(module, "Unit 2")->Store(9);
    V(module, "Weight 2")->Store(12.5);
    OpenPage(set);
    Click(page->AdvancedButton);
    // The unreadable unit of input 1 still shows a unit. Input 2 shows its stored unit 9, and its
    // weight with two decimals.
    EXPECT_EQ(page->Pc[0].UnitComboBox->currentText(), QStringLiteral("Wh"));
    EXPECT_EQ(page->Pc[1].UnitComboBox->currentText(), QString::fromUtf8("m³"));
    EXPECT_EQ(page->Pc[1].WeightTextBox->text(), QStringLiteral("12.50"));
    // The unit combo holds 25 entries, so the stored 25 of input 1 matches none of them.
    EXPECT_EQ(page->Pc[1].UnitComboBox->count(), 25);

    // typed is what the user enters into input 3's weight box, shown is the box text after Enter,
    // and saved is the stored "Weight 3". Empty gives 0, 123456789 is clamped to 10000000, and
    // 2.345 is shown rounded but stored as typed.
    struct Case {
        QString typed, shown;
        double saved;
    } const cases[] = {
        {QString(), QStringLiteral("0.00"), 0},
        {QStringLiteral("123456789"), QStringLiteral("10000000.00"), 10000000},
        {QStringLiteral("2.345"), QStringLiteral("2.35"), 2.345},  // the box rounds; the value goes as typed
        {QStringLiteral("7a"), QStringLiteral("7.00"), 7},          // letters never reach the box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Every row edits the same box, and each new text differs from the previous one, so Save
        // is enabled again for each row.
        Retype(page->Pc[2].WeightTextBox, c.typed);
        // A committed edit is rewritten at once; saving reads it again.
        EXPECT_EQ(page->Pc[2].WeightTextBox->text(), c.shown);
        Save();
        // Weights are stored as floats, so they are compared within a tolerance instead of
        // exactly.
        EXPECT_NEAR(V(module, "Weight 3")->GetFloat(), c.saved, 0.006);
        // Saving leaves the committed text unchanged.
        EXPECT_EQ(page->Pc[2].WeightTextBox->text(), c.shown);
    }
}

TEST_F(ModuleSettingsTest, InterlockedOutputsKeepTheSameActivationTimeAndDelay)
{
    // Type 30 has outputs. "Options 2" = 2 makes output 2 Maintained before the page reads it, and
    // "Delay 2" is given a non-zero delay.
    TModuleSet* set = AddSet(QStringLiteral("Outputs"), 11, {30});
    TModule* module = set->Modules[0];
    V(module, "Options 2")->Store(2);  // Maintained
    V(module, "Delay 2")->Store(4);
    OpenPage(set);
    Click(page->AdvancedButton);
    TModuleItemControls& out1 = page->Gc[0];
    TModuleItemControls& out2 = page->Gc[1];
    // Shown as held: each time box follows its own activation.
    EXPECT_TRUE(out1.ActivationTimeSpinBox->isEnabled());
    EXPECT_FALSE(out2.ActivationTimeSpinBox->isEnabled());
    EXPECT_DOUBLE_EQ(out2.DelaySpinBox->Value(), 4);

    // Checking the interlock on output 1 checks output 2 too and copies output 1's activation
    // (index 0) and delay onto it. That re-enables output 2's time box and replaces its 4 s delay.
    Click(out1.InterlockedCheckBox);
    EXPECT_TRUE(out2.InterlockedCheckBox->isChecked());
    EXPECT_EQ(out2.ActivationComboBox->ItemIndex(), 0);
    EXPECT_TRUE(out2.ActivationTimeSpinBox->isEnabled());
    EXPECT_DOUBLE_EQ(out2.DelaySpinBox->Value(), out1.DelaySpinBox->Value());

    // Both ways: a committed step on either output's delay moves the other's.
    out2.DelaySpinBox->stepBy(25);
    EXPECT_DOUBLE_EQ(out1.DelaySpinBox->Value(), out2.DelaySpinBox->Value());
    out1.DelaySpinBox->stepBy(-3);
    EXPECT_DOUBLE_EQ(out2.DelaySpinBox->Value(), out1.DelaySpinBox->Value());
    // Activation is mirrored as well. Maintained (index 1) chosen on output 2 sets output 1 and
    // disables both time boxes.
    Choose(out2.ActivationComboBox, 1);
    EXPECT_EQ(out1.ActivationComboBox->ItemIndex(), 1);
    EXPECT_FALSE(out1.ActivationTimeSpinBox->isEnabled());
    EXPECT_FALSE(out2.ActivationTimeSpinBox->isEnabled());

    // Unchecking either side frees both.
    Click(out2.InterlockedCheckBox);
    EXPECT_FALSE(out1.InterlockedCheckBox->isChecked());
    Choose(out1.ActivationComboBox, 0);
    EXPECT_EQ(out2.ActivationComboBox->ItemIndex(), 1);
    EXPECT_TRUE(out1.ActivationTimeSpinBox->isEnabled());
}

TEST_F(ModuleSettingsTest, ContactsAreAddedAndRemovedUpToFour)
{
    // Types 33, 37 and 32: a contactor with both command and contacts, a contacts-only type and a
    // command-only type. Only the first gets a stored count of 2.
    TModuleSet* set = AddSet(QStringLiteral("Contactor"), 11, {33, 37, 32});
    TModule* contactor = set->Modules[0];
    V(contactor, "Contacts")->Store(2);
    OpenPage(set);
    Select(contactor);
    Click(page->AdvancedButton);
    ui::TabControl* tabs = page->ContactorStateTabControl;
    // Counts the leading enabled contact tabs, stopping at the first disabled one or at 4. This
    // relies on enabled contacts always forming a prefix.
    const auto enabledTabs = [&] {
        int n = 0;
        while (n < 4 && page->CcsContact[size_t(n)].TabItem->isEnabled())
            ++n;
        return n;
    };
    EXPECT_TRUE(page->ContactorCommandLayout->isVisibleTo(page->vgScene));
    EXPECT_EQ(tabs->ItemIndex(), 0);
    // The stored count of 2 enables the first two tabs and selects the first.
    EXPECT_EQ(enabledTabs(), 2);

    // Add selects the new contact, index 2. A second Add reaches four, after which Add is
    // disabled.
    Click(page->CcsContactAddButton);
    EXPECT_EQ(tabs->ItemIndex(), 2) << "the new contact's tab";
    Click(page->CcsContactAddButton);
    EXPECT_EQ(enabledTabs(), 4);
    EXPECT_FALSE(page->CcsContactAddButton->isEnabled());

    // Removing the selected last contact selects the one before it; another selection stays.
    Click(page->CcsContactRemoveButton);
    EXPECT_EQ(tabs->ItemIndex(), 2);
    tabs->SetItemIndex(0);
    Click(page->CcsContactRemoveButton);
    EXPECT_EQ(tabs->ItemIndex(), 0);
    Click(page->CcsContactRemoveButton);
    Click(page->CcsContactRemoveButton);
    EXPECT_EQ(tabs->ItemIndex(), -1);
    EXPECT_EQ(enabledTabs(), 0);
    EXPECT_FALSE(page->CcsContactRemoveButton->isEnabled());
    EXPECT_TRUE(page->CcsContactAddButton->isEnabled());
    // Removing down to zero enabled Save, and the stored count becomes 0.
    Save();
    EXPECT_EQ(V(contactor, "Contacts")->GetUInt(), 0u);

    // The contacts-only type shows no command; the command-only type no contacts.
    Select(set->Modules[1]);
    EXPECT_FALSE(page->ContactorCommandLayout->isVisibleTo(page->vgScene));
    EXPECT_TRUE(tabs->isVisibleTo(page->vgScene));
    Select(set->Modules[2]);
    EXPECT_TRUE(page->ContactorCommandLayout->isVisibleTo(page->vgScene));
    EXPECT_FALSE(tabs->isVisibleTo(page->vgScene));
    EXPECT_FALSE(page->CcsContactAddButton->isVisibleTo(page->vgScene));
}

// A contact count above the four contacts a module has, from a project file or from the module's register, shows
// four contacts and a save stores four.
TEST_F(ModuleSettingsTest, AContactCountAboveFourIsTakenAsFour)
{
    // from names the source of the count for the trace, online says whether it comes from the
    // simulated module's register or from a saved project file, and count is the raw value over
    // four.
    struct Case {
        const char* from;
        bool online;
        uint16_t count;
    };
    const Case cases[] = {{"field", true, 5}, {"field", true, 0xFFFF}, {"file", false, 5}, {"file", false, 0xFFFF}};
    uint8_t address = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.count));
        // Every row starts without sets, so the file round trip below holds exactly the one set it
        // asserts.
        while (!ModuleSets.Sets.empty())
            ModuleSets.DeleteSet(ModuleSets.Sets.back());
        TModuleSet* set = nullptr;
        if (c.online) {
            set = AddFieldSet(QStringLiteral("Field"), address++, {37, 32});
            TModule* m = set->Modules[0];
            // The raw count is placed in the simulated module's "Contacts" register for the first
            // loop pass to read.
            Bus().setValues(m->IdCode, peers::BusArea::Holding, RegisterOf(m, "Contacts"), {c.count});
        } else {
            set = AddSet(QStringLiteral("Saved"), address++, {37, 32});
            V(set->Modules[0], "Contacts")->Store(c.count);
            const QString file = ProjectPath("contacts.xml");
            // Saving and reloading replaces the sets, so the pointer is taken again from the
            // reloaded list.
            ModuleSets.SaveToFile(file);
            ModuleSets.LoadFromFile(file);
            ASSERT_EQ(ModuleSets.Sets.size(), 1u);
            set = ModuleSets.Sets[0];
            // Loading keeps the raw count. The limit to four is applied by the page, checked
            // below.
            ASSERT_EQ(V(set->Modules[0], "Contacts")->GetUInt(), c.count);
        }
        TModule* contactor = set->Modules[0];
        OpenPage(set, c.online);
        if (c.online) {
            // The page is examined only after the loop has read the module's registers.
            ASSERT_TRUE(WaitForFirstPass());
        }
        // Shown again with what the loop read.
        Select(set->Modules[1]);
        Select(contactor);
        Click(page->AdvancedButton);
        // Any count above four shows all four contacts, leaving only Remove available.
        for (const TModuleItemControls& contact : page->CcsContact)
            EXPECT_TRUE(contact.TabItem->isEnabled());
        EXPECT_FALSE(page->CcsContactAddButton->isEnabled());
        EXPECT_TRUE(page->CcsContactRemoveButton->isEnabled());

        // Renaming contact 4 enables Save and also proves the fourth contact's tag is saved.
        Retype(page->CcsContact[3].NameTextBox, QStringLiteral("Pump"));
        Save();
        EXPECT_TRUE(popups.texts.isEmpty()) << popups.texts.join(u'|').toStdString();
        // Both sources end with 4 stored. Online, the register receives 4 as well.
        EXPECT_EQ(V(contactor, "Contacts")->GetUInt(), 4u);
        EXPECT_EQ(contactor->GetSetting(QStringLiteral("Contact 4 Tag")), QStringLiteral("Pump"));
        if (c.online) {
            EXPECT_EQ(FieldRegisters(contactor, QStringLiteral("Contacts")), QList<uint16_t>{4});
        }
        // Each row ends by calling the loop with false, as the other online tests do before the
        // next set. Popups are cleared because the next row expects none.
        ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
        popups.texts.clear();
    }
}

TEST_F(ModuleSettingsTest, TheLoadSheddingBlockShowsWhetherTheCommandModuleFollowsTheMeter)
{
    // Each row gives the set's types (30 is the command module when present), the command module's
    // "Map position 1", the meter's "Measure Ev1", whether the load-shedding block shows and shows
    // as active, and the threshold, hysteresis and delay expected on screen.
    struct Case {
        const char* what;
        std::initializer_list<int32_t> types;
        uint32_t mapPosition, measure;
        bool block, active;
        const char* threshold;
        double hysteresis, delay;
    } const cases[] = {
        {"no command module", {36}, 0, 0, false, false, "", 0, 0},
        {"on", {30, 36}, 0x5000, 0x502A, true, true, "15.00", 7.5, 12},
        {"another measure's position", {30, 36}, 0x5100, 0x502A, true, false, "25.00", 5, 1},
        {"switched off", {30, 36}, 0x8000, 0x8000, true, false, "25.00", 5, 1},
        {"never configured", {30, 36}, 0, 0, true, false, "25.00", 5, 1},
    };
    uint8_t address = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TModuleSet* set = AddSet(QString::fromLatin1(c.what), address++, c.types);
        // The meter is the last module in every row.
        TModule* meter = set->Modules.back();
        if (TModule* command = set->FindModuleByType(30))
            V(command, "Map position 1")->Store(c.mapPosition);
        V(meter, "Measure Ev1")->Store(c.measure);
        // With factor 2, the stored threshold 30 is shown as 15.00 (30 / 2) in the active row.
        V(meter, "3P factor")->Store(2);
        V(meter, "Threshold Ev1")->Store(30);
        V(meter, "Hysteresis Ev1")->Store(7.5);
        V(meter, "Delay Ev1")->Store(12);
        OpenPage(set);
        Select(meter);
        EXPECT_EQ(page->LoadSheddingLayout->isVisibleTo(page->vgScene), c.block);
        // Only the pair 0x5000 / 0x502A counts as active. Every other row with a command module
        // shows the block inactive, with 25.00, 5 and 1 instead of the stored values.
        EXPECT_EQ(page->LoadSheddingDataLayout->isVisibleTo(page->vgScene), c.block && c.active);
        EXPECT_EQ(page->LoadSheddingActive, int(c.block && c.active));
        // Without a command module there is no block, so its fields are not checked.
        if (!c.block)
            continue;
        EXPECT_EQ(page->LsMeasureComboBox->currentText(), QStringLiteral("Power"));
        EXPECT_EQ(page->LsThresholdTextBox->text(), QString::fromLatin1(c.threshold));
        EXPECT_DOUBLE_EQ(page->LsHysteresisSpinBox->Value(), c.hysteresis);
        EXPECT_DOUBLE_EQ(page->LsDelaySpinBox->Value(), c.delay);
    }
}

TEST_F(ModuleSettingsTest, SwitchingLoadSheddingOnAndOffWritesTheMeterAndTheCommandModule)
{
    // No load-shedding values are stored, so the block opens inactive.
    TModuleSet* set = AddSet(QStringLiteral("Shedding"), 11, {30, 36});
    TModule* command = set->Modules[0];
    TModule* meter = set->Modules[1];
    V(meter, "3P factor")->Store(3);
    OpenPage(set);
    Select(meter);
    ASSERT_FALSE(page->LoadSheddingDataLayout->isVisibleTo(page->vgScene));

    // Enabling shows the data fields at once, before any save.
    Click(page->LoadSheddingEnableButton);
    ASSERT_TRUE(page->LoadSheddingDataLayout->isVisibleTo(page->vgScene));
    // The threshold stays within the meter's power range (3 x 22 kW).
    Retype(page->LsThresholdTextBox, QStringLiteral("100"));
    EXPECT_EQ(page->LsThresholdTextBox->text(), QStringLiteral("66.00"));
    Retype(page->LsThresholdTextBox, QStringLiteral("-12.5"));
    EXPECT_EQ(page->LsThresholdTextBox->text(), QStringLiteral("-12.50"));
    // A hysteresis step, so Save is enabled by more than the threshold edit.
    page->LsHysteresisSpinBox->stepBy(10);
    Save();
    // Saving an enabled block writes the same pair the display test shows as active: 0x502A on the
    // meter and 0x5000 on the command module.
    EXPECT_EQ(V(meter, "Measure Ev1")->GetUInt(), 0x502Au);
    EXPECT_EQ(V(command, "Map position 1")->GetUInt(), 0x5000u);
    // The threshold is stored times the factor: -12.5 x 3 = -37.5. The delay, never edited, is
    // stored as 1.
    EXPECT_DOUBLE_EQ(V(meter, "Threshold Ev1")->GetFloat(), -37.5);
    EXPECT_DOUBLE_EQ(V(meter, "Hysteresis Ev1")->GetFloat(), 6);
    EXPECT_DOUBLE_EQ(V(meter, "Delay Ev1")->GetFloat(), 1);
    EXPECT_EQ(V(meter, "Options Ev1")->GetUInt(), 2u);
    EXPECT_EQ(page->LoadSheddingActive, 1);
    // Shown again, the meter shows what was saved.
    Select(command);
    Select(meter);
    EXPECT_TRUE(page->LoadSheddingDataLayout->isVisibleTo(page->vgScene));
    EXPECT_EQ(page->LsThresholdTextBox->text(), QStringLiteral("-12.50"));

    // Disabling and saving writes 0x8000 to both modules, the pair the display test shows as
    // switched off, and hides the fields.
    Click(page->LoadSheddingEnableButton);
    Save();
    EXPECT_EQ(V(meter, "Measure Ev1")->GetUInt(), 0x8000u);
    EXPECT_EQ(V(command, "Map position 1")->GetUInt(), 0x8000u);
    EXPECT_EQ(page->LoadSheddingActive, 0);
    EXPECT_FALSE(page->LoadSheddingDataLayout->isVisibleTo(page->vgScene));
}

TEST_F(ModuleSettingsTest, AnOfflineSaveStoresEachFamilysValuesAndNames)
{
    // Each row gives a model type, an optional setup run on the module before the page opens, the
    // edits made on the advanced tab, and the checks run on the module after Save.
    struct Case {
        const char* what;
        int32_t type;
        std::function<void(TModule*)> held;
        std::function<void(ModuleSettingsTest&)> edit;
        std::function<void(ModuleSettingsTest&, TModule*)> check;
    };
    const Case cases[] = {
        {"input 2 set to OFF keeps its other bits", 22,
         [](TModule* m) { V(m, "Options 2")->Store(0x26); },
         [](ModuleSettingsTest& t) {
             Click(t.page->Gi[1].ActiveStateOffRadioButton);
             Retype(t.page->Gi[1].NameTextBox, QStringLiteral("Door"));
         },
         [](ModuleSettingsTest&, TModule* m) {
             // Turning input 2 to OFF sets bits 0x11 and keeps the rest: 0x26 | 0x11 = 0x37. Input
             // 1 was not edited, yet a save stores 0x10 for it.
             EXPECT_EQ(V(m, "Options 2")->GetUInt(), 0x37u);
             EXPECT_EQ(V(m, "Options 1")->GetUInt(), 0x10u);
             EXPECT_EQ(m->GetSetting(QStringLiteral("Input 2 Tag")), QStringLiteral("Door"));
         }},
        {"output 1 N.C., interlocked and Maintained", 30, {},
         [](ModuleSettingsTest& t) {
             Click(t.page->Gc[0].NormalStateClosedRadioButton);
             Click(t.page->Gc[0].InterlockedCheckBox);
             Choose(t.page->Gc[0].ActivationComboBox, 1);
             t.page->Gc[0].DelaySpinBox->stepBy(15);
         },
         [](ModuleSettingsTest&, TModule* m) {
             // Only output 1 is N.C., so the two Options differ only by 1. The interlock copied
             // the Maintained activation and the delay onto output 2.
             EXPECT_EQ(V(m, "Options 1")->GetUInt(), 11u);
             EXPECT_EQ(V(m, "Options 2")->GetUInt(), 10u);  // the interlock took output 2 along
             // Fifteen delay steps from zero store 1.5 s; the breaker row likewise stores 0.3 s
             // for 3 steps and 4.2 s for 42.
             EXPECT_DOUBLE_EQ(V(m, "Delay 1")->GetFloat(), 1.5);
             EXPECT_DOUBLE_EQ(V(m, "Delay 2")->GetFloat(), 1.5);
         }},
        {"breaker times", 31, {},
         [](ModuleSettingsTest& t) {
             t.page->BcO.ActivationTimeSpinBox->stepBy(3);
             t.page->BcC.DelaySpinBox->stepBy(42);
         },
         [](ModuleSettingsTest&, TModule* m) {
             EXPECT_DOUBLE_EQ(V(m, "Time Open")->GetFloat(), 0.3);
             EXPECT_DOUBLE_EQ(V(m, "Delay Close")->GetFloat(), 4.2);
         }},
        {"a contactor with two contacts", 33,
         [](TModule* m) {
             V(m, "Contacts")->Store(3);
             V(m, "Options 3")->Store(1);
             m->Settings[QStringLiteral("Contact 3 Tag")] = QStringLiteral("Pump");
         },
         [](ModuleSettingsTest& t) {
             Click(t.page->CcsContactRemoveButton);
             Retype(t.page->CcsContact[0].NameTextBox, QStringLiteral("Fan"));
             Click(t.page->CcsContact[1].NormalStateClosedRadioButton);
             Click(t.page->CcsContact[2].NormalStateOpenRadioButton);  // beyond the count: not written
         },
         [](ModuleSettingsTest&, TModule* m) {
             // The remove drops the count from 3 to 2. Contact 3 is then beyond the count, so
             // neither its N.O. click nor the removal touches its stored Options or its tag.
             EXPECT_EQ(V(m, "Contacts")->GetUInt(), 2u);
             EXPECT_EQ(m->GetSetting(QStringLiteral("Contact 1 Tag")), QStringLiteral("Fan"));
             EXPECT_EQ(V(m, "Options 2")->GetUInt(), 1u);
             EXPECT_EQ(V(m, "Options 3")->GetUInt(), 1u);
             EXPECT_EQ(m->GetSetting(QStringLiteral("Contact 3 Tag")), QStringLiteral("Pump"));
         }},
        {"CT ratio 0", 44, {}, [](ModuleSettingsTest& t) { Retype(t.page->MsCtRatioTextBox, QStringLiteral("0")); },
         [](ModuleSettingsTest& t, TModule* m) {
             // A CT ratio of 0 is raised to 1, and the box is rewritten to match what was stored.
             EXPECT_EQ(V(m, "CT Ratio")->GetUInt(), 1u);
             EXPECT_EQ(t.page->MsCtRatioTextBox->text(), QStringLiteral("1"));
         }},
        {"CT ratio empty", 44, {},
         [](ModuleSettingsTest& t) { Retype(t.page->MsCtRatioTextBox, QString()); },
         [](ModuleSettingsTest& t, TModule* m) {
             // An empty CT ratio falls back to 50.
             EXPECT_EQ(V(m, "CT Ratio")->GetUInt(), 50u);
             EXPECT_EQ(t.page->MsCtRatioTextBox->text(), QStringLiteral("50"));
         }},
        {"CT ratio above 10000", 44, {},
         [](ModuleSettingsTest& t) { Retype(t.page->MsCtRatioTextBox, QStringLiteral("987654")); },  // 5 digits
         [](ModuleSettingsTest& t, TModule* m) {
             EXPECT_EQ(V(m, "CT Ratio")->GetUInt(), 10000u);
             EXPECT_EQ(t.page->MsCtRatioTextBox->text(), QStringLiteral("10000"));
         }},
    };
    uint8_t address = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TModuleSet* set = AddSet(QString::fromLatin1(c.what), address++, {c.type});
        TModule* module = set->Modules[0];
        if (c.held)
            c.held(module);
        OpenPage(set);
        Click(page->AdvancedButton);
        // Cleared after the page has opened, so the check after Save proves that this save set it.
        ModuleSets.Modified = false;
        c.edit(*this);
        Save();
        c.check(*this, module);
        EXPECT_TRUE(ModuleSets.Modified.load());
        EXPECT_FALSE(page->SaveButton->isEnabled());
        EXPECT_EQ(HintText(page), QStringLiteral("Module saved"));
        // The set holds one module, which stays selected after the save.
        EXPECT_EQ(page->ListBox->Selected(), page->ListBox->ItemAt(0));
    }
}

TEST_F(ModuleSettingsTest, AddingAModelTwiceFailsAndDeletingSelectsTheNeighbour)
{
    TModuleSet* set = AddSet(QStringLiteral("Set"), 11, {22});
    OpenPage(set);
    // Enters add mode and picks the model by display name. The ASSERT returns only from the lambda
    // when the name is missing.
    const auto chooseModel = [&](int32_t type) {
        ChooseAdd();
        const int index = page->ModelComboBox->findText(DisplayName(type));
        ASSERT_GE(index, 0);
        Choose(page->ModelComboBox, index);
    };

    // The set already holds a 22, so adding another fails. The answers are cleared so that none is
    // left over for the delete prompts later.
    chooseModel(22);
    Save();
    popups.answers.clear();
    EXPECT_EQ(popups.texts, QStringList{kErrorSaving + QStringLiteral("A module of the same model is already present.\n"
                                                                      "Please select a different model.")});
    // The failure adds nothing and stays in add mode, with no list item selected.
    EXPECT_EQ(set->Modules.size(), 1u);
    EXPECT_TRUE(page->ModelComboBox->isEnabled()) << "still adding";
    EXPECT_EQ(page->ListBox->ItemIndex(), -1);

    // Still adding: another model is chosen without leaving.
    Choose(page->ModelComboBox, page->ModelComboBox->findText(DisplayName(34)));
    Save();
    ASSERT_EQ(set->Modules.size(), 2u);
    // The list is ordered by type: 34 after 22, and 30 is inserted between them below.
    EXPECT_EQ(Shown(page->ListBox), (std::vector<int32_t>{22, 34}));
    EXPECT_EQ(page->ListBox->ItemIndex(), 1) << "the new module is selected";
    EXPECT_FALSE(page->ModelComboBox->isEnabled());
    EXPECT_TRUE(page->ModuleSetsButton->isEnabled());
    EXPECT_TRUE(page->DeleteButton->isEnabled());
    EXPECT_EQ(HintText(page), QStringLiteral("Module saved"));
    chooseModel(30);
    Save();
    EXPECT_EQ(Shown(page->ListBox), (std::vector<int32_t>{22, 30, 34}));

    // No keeps the module; Yes on the last one selects the new last one.
    popups.texts.clear();
    // The "No" answer leaves all three modules. "Yes" on the last one removes 34 and selects the
    // new last item, 30.
    popups.answers = {QStringLiteral("buttonNo")};
    page->ListBox->SetItemIndex(2);
    Click(page->DeleteButton);
    EXPECT_EQ(popups.texts, QStringList{QStringLiteral("Are you sure you want to delete this module?")});
    EXPECT_EQ(set->Modules.size(), 3u);
    popups.answers = {QStringLiteral("buttonYes")};
    Click(page->DeleteButton);
    EXPECT_EQ(Shown(page->ListBox), (std::vector<int32_t>{22, 30}));
    EXPECT_EQ(page->ListBox->ItemIndex(), 1);
    EXPECT_EQ(page->ModelComboBox->currentText(), DisplayName(30));
    EXPECT_EQ(HintText(page), QStringLiteral("Device deleted"));
    // After a delete the page returns to the settings view for the selected module.
    EXPECT_TRUE(page->SettingsButton->IsPressed());

    // Deleting the first keeps the place; deleting the only one leaves the page empty.
    page->ListBox->SetItemIndex(0);
    popups.answers = {QStringLiteral("buttonYes")};
    Click(page->DeleteButton);
    EXPECT_EQ(Shown(page->ListBox), (std::vector<int32_t>{30}));
    EXPECT_EQ(page->ListBox->ItemIndex(), 0);
    popups.answers = {QStringLiteral("buttonYes")};
    Click(page->DeleteButton);
    EXPECT_EQ(page->ListBox->Count(), 0);
    EXPECT_TRUE(set->Modules.empty());
    EXPECT_EQ(page->ModelComboBox->ItemIndex(), -1);
    EXPECT_FALSE(page->DeleteButton->isEnabled());
    EXPECT_FALSE(page->AdvancedButton->isVisibleTo(page->vgScene));
    EXPECT_TRUE(page->AddButton->isEnabled());
}

TEST_F(ModuleSettingsTest, OnlineASaveWritesTheFieldAndKeepsDisabledBoxesInTheProject)
{
    TModuleSet* set = AddFieldSet(QStringLiteral("Field"), 11, {30, 36});
    TModule* outputs = set->Modules[0];
    TModule* meter = set->Modules[1];
    // The meter's "Options" register starts at 0x3400, supply low byte 0, for the check at the
    // end.
    Bus().setValues(meter->IdCode, peers::BusArea::Holding, RegisterOf(meter, "Options"), {0x3400});
    OpenPage(set, true);
    ASSERT_TRUE(WaitForFirstPass());
    // Selecting the meter and back to the outputs re-shows them with the values read in the first
    // pass.
    Select(meter);
    Select(outputs);
    Click(page->AdvancedButton);
    TModuleItemControls& out1 = page->Gc[0];
    ASSERT_TRUE(out1.ActivationTimeSpinBox->isEnabled());

    // 20 steps set 2 s. Maintained then disables the time box, N.C. and five delay steps change
    // output 1, and the rename enables a stored tag.
    out1.ActivationTimeSpinBox->stepBy(20);
    Click(out1.NormalStateClosedRadioButton);
    Choose(out1.ActivationComboBox, 1);  // Maintained: the time box is disabled
    out1.DelaySpinBox->stepBy(5);
    Retype(out1.NameTextBox, QStringLiteral("Light"));
    Save();
    EXPECT_TRUE(popups.texts.isEmpty()) << popups.texts.join(u'|').toStdString();
    // The delay register receives the step count, 5. Time 1 goes into the project as 2 s, but its
    // register stays 0 because the box was disabled when saved.
    EXPECT_EQ(FieldRegisters(outputs, QStringLiteral("Options 1")), QList<uint16_t>{3});
    EXPECT_EQ(FieldRegisters(outputs, QStringLiteral("Delay 1")), QList<uint16_t>{5});
    EXPECT_EQ(FieldRegisters(outputs, QStringLiteral("Time 1")), QList<uint16_t>{0}) << "stored, not sent";
    EXPECT_DOUBLE_EQ(V(outputs, "Time 1")->GetFloat(), 2);
    EXPECT_EQ(outputs->GetSetting(QStringLiteral("Output 1 Tag")), QStringLiteral("Light"));
    EXPECT_EQ(HintText(page), QStringLiteral("Module saved"));
    // After an online save Delete is disabled.
    EXPECT_FALSE(page->DeleteButton->isEnabled());

    // The meter's "Options" goes out only when it changed.
    Select(meter);
    // Supply 0 equals what was read (0x3400), so that save sends no write to "Options". Supply 1
    // changes it, so the next save writes 0x3401.
    Choose(page->MsSupplyComboBox, 0);
    qsizetype before = Bus().requests().size();
    Save();
    EXPECT_FALSE(WritesSince(before, meter).contains(RegisterOf(meter, "Options")));
    Choose(page->MsSupplyComboBox, 1);
    before = Bus().requests().size();
    Save();
    EXPECT_TRUE(WritesSince(before, meter).contains(RegisterOf(meter, "Options")));
    EXPECT_EQ(FieldRegisters(meter, QStringLiteral("Options")), QList<uint16_t>{0x3401});
}

// pymodbus as the output module at its group address: every register and bit of the type's table, all zero.
TEST_F(ModuleSettingsTest, AnIndependentSlaveTakesAnOnlineSaveOfAnOutput)
{
    constexpr uint8_t kGroup = 12;
    // The server process talks on one end of the null modem, and the editor and client use the
    // other end, pathA.
    peers::NullModem cable;
    QStringList arguments{testsupport::sourcePath(QStringLiteral("tests/dravik/editor/pymodbus_module_server.py")),
                          cable.pathB(), QString::number(kGroup)};
    uint32_t count = 0;
    // Builds one argument per variable of type 30: area, address and width. Variables in other
    // areas are skipped.
    const TVariableSpec* table = GetVariableTable(30, count);
    for (uint32_t i = 0; i < count; ++i) {
        const char* area = nullptr;
        switch (RegisterAreaOf(table[i].Register)) {
        case raCoils: area = "co"; break;
        case raDiscreteInputs: area = "di"; break;
        case raHoldingRegisters: area = "hr"; break;
        case raInputRegisters: area = "ir"; break;
        default: continue;
        }
        // Coils and discrete inputs ("co", "di") are one bit wide. Registers are as many words as
        // the format's bytes / 2, with at least one word.
        const bool bit = area[1] == 'o' || area[1] == 'i';
        arguments << QStringLiteral("%1:%2:%3")
                         .arg(QString::fromLatin1(area))
                         .arg(RegisterAddressOf(table[i].Register))
                         .arg(bit ? 1 : std::max(1, int(FormatValueSize(table[i].Format) / 2)));
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(testsupport::systemPython(), arguments);
    ASSERT_TRUE(server.waitForStarted(10000));
    // Waits up to 30 s for the server's first line, or for it to exit. Anything but "ready" fails
    // the test before the editor opens the port.
    ASSERT_TRUE(testsupport::waitFor([&] { return server.canReadLine() || server.state() != QProcess::Running; },
                                     std::chrono::seconds(30)));
    ASSERT_EQ(server.readLine().trimmed(), QByteArray("ready"));
    // Runs on every exit from the test. Closing stdin asks the server to stop; if it has not
    // stopped after 10 s it is killed.
    const auto stopServer = qScopeGuard([&] {
        server.closeWriteChannel();
        if (!server.waitForFinished(10000)) {
            server.kill();
            server.waitForFinished();
        }
    });

    global::Preferences.comPort = cable.pathA();
    TModuleSet* set = AddSet(QStringLiteral("Independent"), kGroup, {30});
    TModule* module = set->Modules[0];
    OpenPage(set, true);
    ASSERT_TRUE(WaitForFirstPass());
    // CommState 1 is asserted as the state after a successful first exchange with the server.
    ASSERT_EQ(module->CommState.load(), 1);
    // Shown again once read: the page shows values and allows edits only after the first exchange.
    page->ListBox->SetItemIndex(-1);
    page->ListBox->SetItemIndex(0);
    Click(page->AdvancedButton);
    ASSERT_TRUE(page->Gc[0].DelaySpinBox->isEnabled());
    Click(page->Gc[0].NormalStateClosedRadioButton);
    page->Gc[0].ActivationTimeSpinBox->stepBy(25);
    page->Gc[0].DelaySpinBox->stepBy(15);
    Save();
    EXPECT_TRUE(popups.texts.isEmpty()) << popups.texts.join(u'|').toStdString();
    EXPECT_EQ(HintText(page), QStringLiteral("Module saved"));
    // Going home must stop the loop, which leaves the port free for the client below.
    Click(page->HomeButton);
    ASSERT_FALSE(LoopRunning());

    TModbusClient client;
    client.SetPort(cable.pathA());
    ASSERT_TRUE(client.Open());
    uint16_t words[3] = {};
    // Reads three registers starting at "Options 1" with function 3. Each holds what was saved: 1
    // from the N.C. click, and the raw step counts 25 and 15.
    ASSERT_EQ(client.ReadRegisters(kGroup, 3, RegisterOf(module, "Options 1"), 3, words), mbOk);
    EXPECT_EQ(QList<uint16_t>(std::begin(words), std::end(words)), (QList<uint16_t>{1, 25, 15}));
    client.Close();
}

TEST_F(ModuleSettingsTest, OnlineAFailedWriteEndsTheSaveWithItsError)
{
    struct Case {
        const char* what;
        int32_t type;
        const char* variable;
        // With refuse false, the fault refuses the read of the configuration block instead of the
        // write, so the masked bits stay unknown.
        bool refuse;  // else the value under the mask was never read
        QString error;
    } const cases[] = {
        {"refused by the module", 30, "Options 1", true,
         QStringLiteral("Unable to write \"Options 1\" of %1.\nError: 0304")},
        {"masked bits never read", 22, "Options 1", false,
         QStringLiteral("Unable to write \"Options 1\" of %1.\nError: 0000")},
    };
    uint8_t address = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TModuleSet* set = AddFieldSet(QString::fromLatin1(c.what), address, {c.type});
        TModule* module = set->Modules[0];
        const uint16_t first = RegisterOf(module, c.variable);
        // Refused: every write starting at the variable's register gets exception 4, repeated
        // indefinitely, so retries fail too.
        if (c.refuse)
            Bus().addFault(peers::BusFault(peers::BusFaultKind::InnerException)
                               .unit(module->IdCode).prefix(WriteOf(first)).with(4).repeat(-1));
        else  // the configuration block is refused, so its options are never known
            Bus().addFault(peers::BusFault(peers::BusFaultKind::InnerException)
                               .unit(module->IdCode)
                               .prefix(QByteArray("\x03", 1) + char(first >> 8) + char(0))
                               .with(2)
                               .repeat(-1));
        OpenPage(set, true);
        ASSERT_TRUE(WaitForFirstPass());
        Click(page->AdvancedButton);
        // A name change is the edit that enables Save. Type 30 names an output, type 22 an input.
        Type(module->ModelType() == 30 ? page->Gc[0].NameTextBox : page->Gi[0].NameTextBox, QStringLiteral("Named"));
        ModuleSets.Modified = false;
        popups.texts.clear();
        const qsizetype before = Bus().requests().size();
        Save();
        EXPECT_EQ(popups.texts, QStringList{kErrorSaving + c.error.arg(module->GetName())});
        // The name was stored before; nothing went out after the failure.
        EXPECT_TRUE(ModuleSets.Modified.load());
        const QList<uint16_t> writes = WritesSince(before, module);
        // With unknown bits, nothing is sent at all. With a refusal, every write goes to the same
        // first register, repeated only by the loop's retries.
        EXPECT_EQ(writes.isEmpty(), !c.refuse);
        EXPECT_EQ(writes.count(first), writes.size()) << "the loop's retries only";
        // A failed save leaves Save enabled and never reports "Module saved".
        EXPECT_TRUE(page->SaveButton->isEnabled());
        EXPECT_NE(HintText(page), QStringLiteral("Module saved"));
        // The loop is ended and the faults cleared before the next row, which uses a new address.
        ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
        Bus().clearFaults();
        ++address;
    }
}

TEST_F(ModuleSettingsTest, OnlineWithoutCommunicationTheValuesAreReadOnlyButTimesFollowTheActivation)
{
    TModuleSet* set = AddFieldSet(QStringLiteral("Field"), 11, {30, 33});
    TModule* outputs = set->Modules[0];
    // Output 2 is made Maintained in the field, so the first pass reads it as such.
    Bus().setValues(outputs->IdCode, peers::BusArea::Holding, RegisterOf(outputs, "Options 2"), {2});
    OpenPage(set, true);
    ASSERT_TRUE(WaitForFirstPass());
    Select(set->Modules[1]);
    Select(outputs);
    Click(page->AdvancedButton);
    // After a successful first pass the values are editable.
    EXPECT_TRUE(page->Gc[0].DelaySpinBox->isEnabled());
    EXPECT_TRUE(page->Gc[0].NormalStateOpenRadioButton->isEnabled());

    // The set's state as the loop left it: 2 after a failed exchange, 0 before any.
    ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
    for (int status : {2, 0}) {
        SCOPED_TRACE(status);
        for (TModule* m : set->Modules)
            m->CommState = status;
        Select(set->Modules[1]);
        // Without communication, the contactor's count and delay cannot be edited either.
        EXPECT_FALSE(page->CcsContactAddButton->isEnabled());
        EXPECT_FALSE(page->Ccs.DelaySpinBox->isEnabled());
        Select(outputs);
        for (const TModuleItemControls& c : page->Gc) {
            EXPECT_FALSE(c.NormalStateOpenRadioButton->isEnabled());
            EXPECT_FALSE(c.ActivationComboBox->isEnabled());
            EXPECT_FALSE(c.DelaySpinBox->isEnabled());
            EXPECT_FALSE(c.InterlockedCheckBox->isEnabled());
            // Only names stay editable for every output.
            EXPECT_TRUE(c.NameTextBox->isEnabled());
        }
        // The time boxes still follow the activation read before: output 1 keeps its enabled time
        // box, and output 2, Maintained, stays disabled.
        EXPECT_TRUE(page->Gc[0].ActivationTimeSpinBox->isEnabled()) << "Impulsive";
        EXPECT_FALSE(page->Gc[1].ActivationTimeSpinBox->isEnabled()) << "Maintained";
    }
}

TEST_F(ModuleSettingsTest, AnAdaptersLedBoxFlipsItsAdaptedUnitsWithOneRequest)
{
    // The list shows 55 first, even though 1000 was added first. The adapter is the second module
    // of the set.
    TModuleSet* set = AddFieldSet(QStringLiteral("Adapted"), 11, {1000, 55});
    TModule* adapter = set->Modules[1];
    TModule* unit = set->Modules[0];
    OpenPage(set, true);
    ASSERT_EQ(Shown(page->ListBox), (std::vector<int32_t>{55, 1000}));
    QWidget* led = page->ListBox->ItemAt(0)->FindBinding(QStringLiteral("lightbutton"));
    // Clicks 8 px in from the LED's left edge, at half its height.
    ClickAt(led, {8, led->height() / 2});
    EXPECT_TRUE(page->ListBox->ItemAt(0)->BindingChecked(QStringLiteral("lightbutton")));
    EXPECT_TRUE(page->ListBox->ItemAt(1)->BindingChecked(QStringLiteral("lightbutton")));
    // Both items show the LED on, yet the adapted unit queued nothing, so the adapter's single
    // request covers both.
    EXPECT_TRUE(unit->Requests.Empty()) << "no second request";
    ASSERT_TRUE(testsupport::waitFor([&] { return Bus().led(adapter->IdCode); }));
}

TEST_F(ModuleSettingsTest, EveryFamilyMemberTakesItsTextAfterALanguageChange)
{
    OpenPage(AddSet(QStringLiteral("Set"), 11, {22}));
    // Sends the WM_APP + 1 message to every form; the texts below are checked after it.
    SendToAllForms(QEvent::Type(ui::WM_APP + 1), 0, 0);
    const std::pair<const char*, const char*> texts[] = {
        {"Gi3NameLabel", "Name :"},
        {"Gi2ActiveStateOffRadioButton", "OFF"},
        {"Gc2InterlockedCheckBox", "Interlocked outputs :"},
        {"Gc1ActivationTimeLabel", "Activation time [s] :"},
        {"BcCNormalStateClosedRadioButton", "N.C."},
        {"BcODelayLabel", "Delay [s] :"},
        {"CcsActivationLabel", "Activation :"},
        {"Ccs4NormalStateOpenRadioButton", "N.O."},
        {"Ccs2NameLabel", "Name :"},
        {"Pc3UnitLabel", "Unit :"},
        {"MsCtRatioLabel", "Current transformer ratio :"},
        {"LsThresholdLabel", "Threshold [kW] :"},
        {"LoadSheddingEnableButton", "Click to activate load shedding"},
    };
    // Each name must exist in the scene. A label's text is compared directly, and anything else is
    // read as a button's text.
    for (const auto& [name, text] : texts) {
        QWidget* w = Find<QWidget>(name);
        ASSERT_NE(w, nullptr) << name;
        const auto* label = qobject_cast<QLabel*>(w);
        EXPECT_EQ(label ? label->text() : qobject_cast<QAbstractButton*>(w)->text(), QString::fromLatin1(text)) << name;
    }
    EXPECT_EQ(page->BcC.ActivationComboBox->itemText(1), QStringLiteral("Maintained"));
    // The breaker activation combo holds three items, with "Maintained" second.
    EXPECT_EQ(page->BcC.ActivationComboBox->count(), 3);
    EXPECT_EQ(page->MsSupplyComboBox->itemText(1), QStringLiteral("upstream"));
    EXPECT_EQ(page->ContactorStateTabControl->ItemText(3), QStringLiteral("Contact 4"));
    EXPECT_EQ(page->PulseCounterTabControl->ItemText(0), QStringLiteral("Pulse input 1"));
    EXPECT_EQ(page->BreakerCommandTabControl->ItemText(1), QStringLiteral("Close"));
    EXPECT_EQ(page->MsNetwork3PhComboBox->itemText(1), QStringLiteral("3P + N"));
}

} // namespace
