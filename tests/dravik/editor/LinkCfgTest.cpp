// The push-and-link editor: which modules and entities it offers, the settings each entity shows, and Save, Test
// and Delete of a link, offline on the project and online proven on the simulated module bus.
#include "tests/dravik/editor/EditorFixture.h"

#include "dravik/app/EditorPages.h"
#include "dravik/app/Main.h"
#include "dravik/editor/LinkCfg.h"
#include "dravik/editor/Links.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/Module.h"
#include "dravik/field/Variable.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tests/support/PageChecks.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>

#include <functional>
#include <map>

using namespace dravik;

namespace {

using Pairs = QList<std::pair<uint64_t, uint64_t>>;

// Copies the listed bytes into a QByteArray in order, so a request prefix can be written inline;
// an empty list gives an empty array.
QByteArray Bytes(std::initializer_list<uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.begin()), int(bytes.size()));
}

// The inner request that writes a holding register of a module.
QByteArray WriteOf(uint16_t address) { return Bytes({0x10, uint8_t(address >> 8), uint8_t(address & 0xFF)}); }
// The interface's link command (tunnelled, 25 bytes) and the module's inner link command.
const QByteArray kLinkCommandEnvelope = Bytes({0x42, 0x00, 0x1E});
// Sent() compares this against the inner PDU of tunnelled requests, so it counts the module's own
// link commands, while kLinkCommandEnvelope is matched by line faults at the interface's level.
const QByteArray kLinkCommand = Bytes({0x67, 0x34, 0x10});

// Gives only the address part of the variable's register, the form the bus and the page's entity
// items use; the variable must exist, because the FindVariable result is dereferenced unchecked.
uint16_t RegisterOf(const TModule* module, const QString& variable)
{
    return RegisterAddressOf(module->FindVariable(variable)->Spec->Register);
}

// Lists item texts in box order, set headings included, so whole lists can be compared in one
// expectation.
QStringList Items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Finds a module's item by the object pointer stored with it and returns the first match; -1 means
// the module is not offered, which the tests use both to pick an item and to prove a module was
// left out.
int IndexOf(const ui::StringComboBox* combo, const void* object)
{
    for (int i = 0; i < combo->count(); ++i)
        if (combo->ItemObject(i) == object)
            return i;
    return -1;
}

// The focused box gets a key as the user presses it.
void Key(QWidget* box, int key)
{
    // Only the press is sent, with no release; QApplication::sendEvent delivers it synchronously,
    // so the box has reacted before the next line runs.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
}

// The fixture's constructor has already built the forms and loaded the test catalogue; this class
// finds the two link forms and keeps pointers to the project's modules for the tests.
class LinkCfgTest : public EditorFixture {
public:
    LinkCfgTest()
    {
        // qobject_cast yields null when the form is missing or of another type; SetUp turns that
        // into a failure before any test body dereferences page or links.
        page = qobject_cast<TLinkConfigForm*>(FindForm(kLinkConfigFormName));
        links = qobject_cast<TLinksForm*>(FindForm(kLinksFormName));
    }

    void SetUp() override
    {
        // Fatal assertions are made here rather than in the constructor, so a missing form stops
        // the test cleanly.
        ASSERT_NE(page, nullptr);
        ASSERT_NE(links, nullptr);
    }

    // "Hall": input (22), output (30), meter (36); "Plant": breaker command (31), contacts with contactor (33), a
    // display that takes part in no link.
    void AddProject()
    {
        // By AddFieldSet's numbering, "Hall" at address 11 gets ids 0xB00, 0xB01 and 0xB02 and
        // "Plant" at address 12 gets 0xC00 to 0xC02, one per type in the order given.
        hall = AddFieldSet(QStringLiteral("Hall"), 11, {22, 30, 36});
        plant = AddFieldSet(QStringLiteral("Plant"), 12, {31, 33, kDisplayType});
        // Module indexes follow the order of the type lists; the display in Plant's third slot
        // gets no pointer of its own.
        input = hall->Modules[0];
        output = hall->Modules[1];
        meter = hall->Modules[2];
        breaker = plant->Modules[0];
        contactor = plant->Modules[1];
    }

    // Builds a link record and registers it with ModuleSets; TriggerCode is the register address
    // of the variable that carries the trigger entity, or 0 when there is no trigger module or no
    // such variable.
    TModulesLink* AddLink(TModule* trigger, uint32_t triggerEntity, TModule* action, uint32_t actionEntity,
                          bool valid = true, bool alarm = false)
    {
        auto* link = new TModulesLink();
        link->Trigger = trigger;
        link->Action = action;
        link->TriggerEntity = triggerEntity;
        link->ActionEntity = actionEntity;
        // Example: an input with entity 2 looks up "Input 2", and its register address becomes the
        // TriggerCode.
        const TVariable* carrier = trigger ? trigger->FindVariable(Numbered(trigger, triggerEntity)) : nullptr;
        link->TriggerCode = carrier ? RegisterAddressOf(carrier->Spec->Register) : 0;
        link->Valid = valid;
        link->Alarm = alarm;
        ModuleSets.AddLink(link);
        return link;
    }

    // The variable a trigger entity of the test's modules is carried by.
    static QString Numbered(const TModule* module, uint32_t entity)
    {
        // Only the model types these tests use as triggers get a numbered name: 22 gives "Input n"
        // and 33 gives "Contact n"; any other type maps entity 1 to "Event 1" and every other
        // entity to "Opened".
        switch (module->ModelType()) {
        case 22: return QStringLiteral("Input %1").arg(entity);
        case 33: return QStringLiteral("Contact %1").arg(entity);
        default: return entity == 1 ? QStringLiteral("Event 1") : QStringLiteral("Opened");
        }
    }

    // Edit must run before ShowPage, so the page shows the chosen link (null for a new one) in the
    // chosen mode; online decides whether the variables loop runs for the page.
    void Open(TModulesLink* link, bool online)
    {
        page->Edit(link, online);
        mainForm->ShowPage(page->vgScene);
    }

    // A module that the box does not offer gives index -1, so Choose is then asked for no item.
    void ChooseModule(ui::StringComboBox* combo, const TModule* module) { Choose(combo, IndexOf(combo, module)); }

    // A new link from the trigger's entity item to the action's.
    void Choices(TModule* trigger, int triggerItem, TModule* action, int actionItem)
    {
        // The order matters: choosing a module fills the matching entity box, so each entity
        // choice must come after its module.
        ChooseModule(page->TriggerModuleComboBox, trigger);
        Choose(page->TriggerEntityComboBox, triggerItem);
        ChooseModule(page->ActionModuleComboBox, action);
        Choose(page->ActionEntityComboBox, actionItem);
    }

    // Store, Value, Real and Known work on the project's copy of a variable, not the bus; each
    // dereferences FindVariable, so the variable must exist on the module.
    static void Store(TModule* module, const QString& variable, double value)
    {
        module->FindVariable(variable)->Store(value);
    }
    static uint32_t Value(const TModule* module, const QString& variable)
    {
        return module->FindVariable(variable)->GetUInt();
    }
    static double Real(const TModule* module, const QString& variable)
    {
        return module->FindVariable(variable)->GetFloat();
    }
    static bool Known(const TModule* module, const QString& variable)
    {
        return module->FindVariable(variable)->Valid.load();
    }
    // Sets the simulated module's holding registers at the variable's address, giving the field
    // values that an online page reads on its first pass.
    void Field(const TModule* module, const QString& variable, QList<uint16_t> words)
    {
        Bus().setValues(module->IdCode, peers::BusArea::Holding, RegisterOf(module, variable), words);
    }

    // Requests of the bus since `from` whose (inner) PDU starts with prefix.
    int Sent(qsizetype from, const QByteArray& prefix) const
    {
        // Requests before `from` are skipped by mid(), so a test counts only the traffic of its
        // own step.
        int count = 0;
        // The const_cast lets this const helper call the fixture's Bus().
        for (const peers::BusRequest& request : const_cast<LinkCfgTest*>(this)->Bus().requests().mid(from))
            count += (request.tunnel ? request.inner : request.pdu).startsWith(prefix) ? 1 : 0;
        return count;
    }

    // page and links are set by the constructor; the set and module pointers stay null until
    // AddProject runs.
    TLinkConfigForm* page = nullptr;
    TLinksForm* links = nullptr;
    TModuleSet* hall = nullptr;
    TModuleSet* plant = nullptr;
    TModule* input = nullptr;
    TModule* output = nullptr;
    TModule* meter = nullptr;
    TModule* breaker = nullptr;
    TModule* contactor = nullptr;
    // Records the text of each message box the page raises in texts, and gives the buttons queued
    // in answers to the questions a click asks.
    Popups popups;
};

// Builds the text of a set's heading item: a down-pointing triangle, a space, then the set name.
QString Heading(const TModuleSet* set) { return QStringLiteral("\u25BC ") + set->Name; }

// ---- the page and its choices

TEST_F(LinkCfgTest, ANewLinkOffersTheFreeModulesUnderBoldSetHeadingsAndNothingChosen)
{
    // With no link yet, all modules that can take part in a link are free, so each list shows only
    // the role filter.
    AddProject();
    Open(nullptr, false);
    EXPECT_TRUE(OfflineEditing.load());
    EXPECT_FALSE(page->OnlineButton->isVisible());
    // The trigger list leaves out the output and the breaker command, and the action list leaves
    // out the meter; the display appears in neither list, and a set heading stands before each
    // set's modules.
    EXPECT_EQ(Items(page->TriggerModuleComboBox),
              (QStringList{Heading(hall), input->GetName(), meter->GetName(), Heading(plant), contactor->GetName()}));
    EXPECT_EQ(Items(page->ActionModuleComboBox),
              (QStringList{Heading(hall), input->GetName(), output->GetName(), Heading(plant), breaker->GetName(),
                           contactor->GetName()}));
    // Headings carry a bold font in the font role, while module items carry no font data at all.
    EXPECT_TRUE(page->TriggerModuleComboBox->itemData(0, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(page->TriggerModuleComboBox->itemData(1, Qt::FontRole).isValid());
    for (ui::StringComboBox* combo : {page->TriggerModuleComboBox, page->ActionModuleComboBox}) {
        EXPECT_TRUE(combo->isEnabled());
        // ItemIndex -1 means no item is chosen; a new link starts with nothing picked in either
        // module box.
        EXPECT_EQ(combo->ItemIndex(), -1);
    }
    for (ui::StringComboBox* combo : {page->TriggerEntityComboBox, page->ActionEntityComboBox}) {
        EXPECT_FALSE(combo->isEnabled());
        EXPECT_EQ(combo->count(), 0);
    }
    // The light boxes and the three buttons are off until the choices give them a module or a
    // complete link.
    for (QWidget* w : std::initializer_list<QWidget*>{page->TriggerModuleLightCheckBox, page->ActionModuleLightCheckBox,
                                                      page->DeleteButton, page->TestButton, page->SaveButton})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    for (QWidget* w : std::initializer_list<QWidget*>{page->TriggerSettingsTabControl, page->ActionSettingsTabControl,
                                                      page->TriggerAlarmLayout, page->NoActionModuleHintLabel,
                                                      page->CalloutPanel})
        EXPECT_FALSE(w->isVisibleTo(page)) << w->objectName().toStdString();
    // The action entity box stays visible, though empty and disabled, while the settings tabs,
    // alarm layout, hint and callout stay hidden.
    EXPECT_TRUE(page->ActionEntityComboBox->isVisibleTo(page));
    EXPECT_FALSE(page->Edited());
}

TEST_F(LinkCfgTest, AnExistingLinkShowsItsChoicesWithTheModulesLocked)
{
    struct Case {
        const char* what;
        bool valid;
        uint32_t actionEntity;
        // -2 is a marker resolved at run time to the output's index, because that index depends on
        // the headings and modules in the list.
        int actionModuleItem;   // -2: the output's item
        QStringList actionEntities;
        int actionEntityItem;
    };
    // An entity that the output no longer offers falls back to its first item; an alarm-only link
    // with Valid clear has no action, so item 0 and an empty entity list are expected.
    const Case cases[] = {
        {"output 2", true, 2, -2, {QStringLiteral("Output 1"), QStringLiteral("Output 2")}, 1},
        {"an entity no longer offered", true, 7, -2, {QStringLiteral("Output 1"), QStringLiteral("Output 2")}, 0},
        {"an alarm without action", false, 1, 0, {}, -1},
    };
    AddProject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleSets.ClearLinks();
        // Each case registers one alarm link from input 2 and recreates it after ClearLinks, so
        // earlier cases leave nothing behind.
        TModulesLink* link = AddLink(input, 2, output, c.actionEntity, c.valid, true);
        for (const bool online : {false, true}) {
            // Each link is opened offline and then online; the expected values are the same except
            // for Test, which needs both online and a valid link.
            Open(link, online);
            EXPECT_EQ(page->Link(), link);
            EXPECT_EQ(page->TriggerModuleComboBox->ItemIndex(), IndexOf(page->TriggerModuleComboBox, input));
            EXPECT_EQ(page->ActionModuleComboBox->ItemIndex(),
                      c.actionModuleItem == -2 ? IndexOf(page->ActionModuleComboBox, output) : c.actionModuleItem);
            EXPECT_FALSE(page->TriggerModuleComboBox->isEnabled());
            EXPECT_FALSE(page->ActionModuleComboBox->isEnabled());
            EXPECT_EQ(page->TriggerEntityComboBox->currentText(), QStringLiteral("Input 2"));
            EXPECT_EQ(Items(page->ActionEntityComboBox), c.actionEntities);
            EXPECT_EQ(page->ActionEntityComboBox->ItemIndex(), c.actionEntityItem);
            EXPECT_EQ(page->ActionEntityComboBox->isEnabled(), c.valid);
            EXPECT_TRUE(page->DeleteButton->isEnabled());
            EXPECT_EQ(page->TestButton->isEnabled(), online && c.valid);
            EXPECT_FALSE(page->SaveButton->isEnabled());
            EXPECT_FALSE(page->Edited());
            // Leaving for the main menu, then making the same loop call the fixture's destructor
            // makes, gives the next open the loop state of a fresh fixture.
            mainForm->ShowMainMenu();
            ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
        }
    }
}

TEST_F(LinkCfgTest, ModulesOfOtherValidLinksAndModulesAtTheirAlarmCapacityAreLeftOut)
{
    struct Case {
        const char* what;
        int32_t type;
        int alarmLinks;     // links of the module with an alarm and Valid clear
        bool validLink;     // and one more link of it with Valid set
        bool trigger;       // offered as trigger
        bool action;        // offered as action
    };
    // The expected limits are that an input stays a trigger with two alarm links but not with
    // three, a meter with nine but not ten, and the contactor with none but not one; a module in a
    // valid link is offered in neither role.
    const Case cases[] = {
        {"input, 2 alarms", 22, 2, false, true, true},   {"input, 3 alarms", 22, 3, false, false, true},
        {"meter, 9 alarms", 36, 9, false, true, false},  {"meter, 10 alarms", 36, 10, false, false, false},
        {"contacts, no alarm", 33, 0, false, true, true}, {"contacts, 1 alarm", 33, 1, false, false, true},
        {"input in a valid link", 22, 0, true, false, false},
        {"output in a valid link", 30, 0, true, false, false},
    };
    AddProject();
    // A second input at address 13 triggers the output's valid link, since an output is not
    // offered as a trigger.
    TModule* other = AddFieldSet(QStringLiteral("Other"), 13, {22})->Modules[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleSets.ClearLinks();
        // The type chooses the project module; any type not matched by the chain, here 30, falls
        // to the output.
        TModule* module = c.type == 22 ? input : c.type == 36 ? meter : c.type == 33 ? contactor : output;
        for (int i = 0; i < c.alarmLinks; ++i)
            AddLink(module, uint32_t(i % 3 + 1), nullptr, 0, false, true);
        if (c.validLink && c.type == 30)
            AddLink(other, 1, module, 1);
        else if (c.validLink)
            AddLink(module, 1, output, 1);
        Open(nullptr, false);
        EXPECT_EQ(IndexOf(page->TriggerModuleComboBox, module) >= 0, c.trigger);
        EXPECT_EQ(IndexOf(page->ActionModuleComboBox, module) >= 0, c.action);
        // The page is left before the next case so that Open rebuilds both lists from the changed
        // links.
        mainForm->ShowMainMenu();
    }
}

TEST_F(LinkCfgTest, TriggerEntitiesLeaveOutTakenInputsAndFollowTheContactCount)
{
    AddProject();
    // Input 3 is taken by the breaker link; the edited link keeps its own entity 1, so the list
    // shows inputs 1 and 2.
    AddLink(input, 3, breaker, 1);
    TModulesLink* edited = AddLink(input, 1, output, 1);
    Open(edited, false);
    EXPECT_EQ(Items(page->TriggerEntityComboBox), (QStringList{QStringLiteral("Input 1"), QStringLiteral("Input 2")}));
    mainForm->ShowMainMenu();

    ModuleSets.ClearLinks();
    // The contactor's entity count follows its Contacts variable: with 0 the box is enabled but
    // empty and nothing is chosen, and Save stays off; with 2 the first contact is chosen at once.
    for (const int contacts : {0, 2}) {
        SCOPED_TRACE(contacts);
        Store(contactor, QStringLiteral("Contacts"), contacts);
        Open(nullptr, false);
        ChooseModule(page->TriggerModuleComboBox, contactor);
        EXPECT_EQ(page->TriggerEntityComboBox->count(), contacts);
        EXPECT_EQ(page->TriggerEntityComboBox->ItemIndex(), contacts ? 0 : -1);
        EXPECT_TRUE(page->TriggerEntityComboBox->isEnabled());
        ChooseModule(page->ActionModuleComboBox, output);
        EXPECT_EQ(page->SaveButton->isEnabled(), contacts != 0);
        mainForm->ShowMainMenu();
    }
}

TEST_F(LinkCfgTest, EveryEntityCarriesItsCodeAndTheRegisterOfItsVariable)
{
    struct Case {
        int32_t type;
        bool trigger;
        QList<std::pair<const char*, int>> entities;  // variable (null: none) and code
    };
    // Code each event item must carry, paired with the variable whose register goes in the item's
    // upper half.
    const QList<std::pair<const char*, int>> events = {
        {"Opened", 20},       {"Closed", 21},       {"Tripped", 22},        {"pAlarm OvLoad", 23},
        {"Alarm OvLoad", 24}, {"Alarm OvTemp", 25}, {"Tripped OvLoad", 26}, {"Tripped ShCi", 27},
        {"Tripped DevPr", 28}, {"Tripped EaFlt", 29}, {"Tripped OvTemp", 30}};
    const QList<std::pair<const char*, int>> earthLeakage = {{"pAlarm EaLk", 31}, {"Alarm EaLk", 32},
                                                             {"Tripped EaLk", 33}};
    // Command entities have no carrier variable, so their items must hold 0 in the upper half.
    const QList<std::pair<const char*, int>> commands = {{nullptr, 1}, {nullptr, 2}, {nullptr, 3}, {nullptr, 4}};
    const QList<std::pair<const char*, int>> states = {{"Opened", 1}, {"Closed", 2}, {"Tripped", 3}};
    const Case cases[] = {
        {22, true, {{"Input 1", 1}, {"Input 2", 2}, {"Input 3", 3}}},
        {22, false, {{"Map position 1", 1}, {"Map position 2", 2}, {"Map position 3", 3}}},
        {30, false, {{"Map position 1", 1}, {"Map position 2", 2}}},
        {23, true, states},
        {29, true, states},
        {24, true, {{"Draw-out", 1}, {"Inserted", 2}, {"Test", 3}}},
        {25, true, {{"Discharged", 1}, {"Charged", 2}, {"Ready to close", 3}}},
        {46, true, {{"Tripped", 1}}},
        {31, false, commands},
        {32, false, commands},
        {33, true, {{"Contact 1", 1}, {"Contact 2", 2}, {"Contact 3", 3}, {"Contact 4", 4}}},
        {37, true, {{"Contact 1", 1}, {"Contact 2", 2}, {"Contact 3", 3}, {"Contact 4", 4}}},
        {33, false, commands},
        {35, true, {{"Event 1", 1}}},
        {54, true, {{"Event 1", 1}}},
        {1000, true, events},
        {1010, true, events},
        {1002, true, events + earthLeakage},
        {1011, true, QList<std::pair<const char*, int>>{{"Event 1", 1}} + events},
    };
    // Each case adds a new set at its own address, 20 onwards, so the module chosen is never one
    // already taken by an earlier case.
    uint8_t address = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << (c.trigger ? " trigger" : " action"));
        TModule* module = AddSet(QStringLiteral("Set %1").arg(address), address, {c.type})->Modules[0];
        ++address;
        // Contact modules get four contacts, so every contact entity is listed; modules without a
        // Contacts variable are left as created.
        if (module->FindVariable(QStringLiteral("Contacts")))
            Store(module, QStringLiteral("Contacts"), 4);
        Open(nullptr, false);
        ui::StringComboBox* modules = c.trigger ? page->TriggerModuleComboBox : page->ActionModuleComboBox;
        ui::StringComboBox* entities = c.trigger ? page->TriggerEntityComboBox : page->ActionEntityComboBox;
        ChooseModule(modules, module);
        ASSERT_EQ(entities->count(), c.entities.size());
        for (int i = 0; i < entities->count(); ++i) {
            // The item object is a pointer-sized word packing two halves: bits 0 to 15 hold the
            // entity code and bits 16 to 31 the carrier's register address. Example: the "Input 2"
            // item of type 22 has 2 below and the register of "Input 2" above.
            const auto word = uint32_t(reinterpret_cast<uintptr_t>(entities->ItemObject(i)));
            const char* variable = c.entities[i].first;
            EXPECT_EQ(word & 0xFFFF, uint32_t(c.entities[i].second)) << i;
            EXPECT_EQ(word >> 16, variable ? RegisterOf(module, QString::fromLatin1(variable)) : 0u) << i;
            EXPECT_FALSE(entities->itemText(i).isEmpty()) << i;
        }
        mainForm->ShowMainMenu();
    }
}

TEST_F(LinkCfgTest, RefusedModuleChoicesPutThePreviousOneBack)
{
    AddProject();
    Open(nullptr, false);
    // An input cannot drive another input.
    ChooseModule(page->ActionModuleComboBox, input);
    ChooseModule(page->TriggerModuleComboBox, input);
    // No trigger was chosen before this refusal, so there is nothing to put back and the box stays
    // at -1.
    EXPECT_EQ(page->TriggerModuleComboBox->ItemIndex(), -1) << "the first refusal leaves none";
    EXPECT_EQ(page->TriggerEntityComboBox->count(), 0);
    ChooseModule(page->TriggerModuleComboBox, meter);
    EXPECT_EQ(page->TriggerEntityComboBox->currentText(), QStringLiteral("Event"));
    // After a valid meter choice, a refused input choice must restore the meter rather than clear
    // the box.
    ChooseModule(page->TriggerModuleComboBox, input);
    EXPECT_EQ(page->TriggerModuleComboBox->currentText(), meter->GetName());
    // A set heading only titles its modules.
    Choose(page->TriggerModuleComboBox, 0);
    EXPECT_EQ(page->TriggerModuleComboBox->currentText(), meter->GetName());
    // The item just before the breaker is Plant's heading; picking it restores the action choice
    // that was in place, the input.
    Choose(page->ActionModuleComboBox, IndexOf(page->ActionModuleComboBox, breaker) - 1);
    EXPECT_EQ(page->ActionModuleComboBox->currentText(), input->GetName());
    // Refusals are silent: the page raises no message box.
    EXPECT_TRUE(popups.texts.isEmpty());
}

TEST_F(LinkCfgTest, TheLightBoxesSwitchTheChosenModulesLedThroughTheLoop)
{
    AddProject();
    Open(nullptr, true);
    // The page must have a running loop with its first pass done before light requests can be
    // carried to the bus.
    ASSERT_TRUE(WaitForFirstPass());
    Click(page->TriggerModuleLightCheckBox);
    // The input is checked here only as a module that could have received a stray request; no
    // module is chosen yet.
    EXPECT_TRUE(input->Requests.Empty()) << "no module chosen, no request";
    ChooseModule(page->TriggerModuleComboBox, input);
    ChooseModule(page->ActionModuleComboBox, output);
    const std::pair<ui::CommandCheckBox*, const TModule*> boxes[] = {{page->TriggerModuleLightCheckBox, input},
                                                                     {page->ActionModuleLightCheckBox, output}};
    for (const auto& [box, module] : boxes) {
        SCOPED_TRACE(box->objectName().toStdString());
        Click(box);
        EXPECT_TRUE(box->isChecked());
        // The LED change reaches the simulated module through the loop asynchronously, so the test
        // waits for it with a bound.
        EXPECT_TRUE(testsupport::waitFor([&] { return Bus().led(module->IdCode); }));
        Click(box);
        EXPECT_FALSE(box->isChecked());
        EXPECT_TRUE(testsupport::waitFor([&] { return !Bus().led(module->IdCode); }));
    }
    // Choosing the module again starts from "off".
    Click(page->TriggerModuleLightCheckBox);
    ChooseModule(page->TriggerModuleComboBox, meter);
    EXPECT_FALSE(page->TriggerModuleLightCheckBox->isChecked());

    // Each switch shows whole: inside its box, and the box inside its column.
    for (const auto& [box, column] : {std::pair{page->TriggerModuleLightCheckBox, page->TriggerEntityComboBox},
                                      std::pair{page->ActionModuleLightCheckBox, page->ActionEntityComboBox}}) {
        SCOPED_TRACE(box->objectName().toStdString());
        box->ensurePolished();
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        EXPECT_TRUE(box->rect().contains(indicator)) << indicator.x() << "+" << indicator.width() << " in "
                                                     << box->width();
        EXPECT_LE(box->geometry().right(), column->geometry().right());
    }
}

// ---- entity settings

TEST_F(LinkCfgTest, AnInputTriggerShowsItsStatesAlarmAndMessage)
{
    AddProject();
    // Puts values in input 2's options, alarm time and event tag, which the page reads when Input
    // 2 is chosen.
    Store(input, QStringLiteral("Options 2"), 0x6);
    Store(input, QStringLiteral("Alarm time 2"), 2.5);
    input->Settings[QStringLiteral("Event 2 Tag")] = QStringLiteral("Door <b>open</b>");
    Open(nullptr, false);
    ChooseModule(page->TriggerModuleComboBox, input);
    // Item 1 is Input 2, so the radio buttons, alarm and message come from the input-2 variables
    // and tag.
    Choose(page->TriggerEntityComboBox, 1);
    EXPECT_TRUE(page->GiTriggerActiveStateOnRadioButton->isChecked());
    EXPECT_FALSE(page->GiTriggerActiveStateOffRadioButton->isChecked());
    EXPECT_TRUE(page->AlarmCheckBox->isChecked());
    EXPECT_TRUE(page->GiAlarmStateOffRadioButton->isChecked());
    EXPECT_FALSE(page->GiAlarmStateOnRadioButton->isChecked());
    EXPECT_EQ(page->GiAlarmTimeSpinBox->Value(), 2.5);
    // The markup in the tag is shown as typed text in the message box.
    EXPECT_EQ(page->AlarmMessageTextBox->text(), QStringLiteral("Door <b>open</b>"));
    EXPECT_EQ(page->TriggerSettingsTabControl->ItemIndex(), int(TLinkConfigForm::GenericInputTriggerTab));
    for (QWidget* w : std::initializer_list<QWidget*>{page->TriggerSettingsTabControl, page->TriggerAlarmLayout,
                                                      page->AlarmMessageTextBox, page->AlarmTabControl})
        EXPECT_TRUE(w->isVisibleTo(page)) << w->objectName().toStdString();
    EXPECT_EQ(page->AlarmTabControl->ItemIndex(), 0);
    // The alarm layout moves with the height of the trigger tab; the measure case below expects
    // 186, so 132 more for its three more rows.
    EXPECT_EQ(page->TriggerAlarmLayout->y(), 54) << "the alarm follows the input's one row";
    // Choosing a module and entity alone counts as an unsaved edit.
    EXPECT_TRUE(page->Edited());

    // The alarm box keeps its mark while a breaker state hides it, and shows the input's again.
    TModule* breakerState = AddSet(QStringLiteral("States"), 14, {23})->Modules[0];
    ChooseModule(page->TriggerModuleComboBox, breakerState);
    EXPECT_FALSE(page->TriggerAlarmLayout->isVisibleTo(page));
    EXPECT_FALSE(page->TriggerSettingsTabControl->isVisibleTo(page));
    // The alarm mark is kept while hidden, so going back to an input or measure shows it
    // unchanged.
    EXPECT_TRUE(page->AlarmCheckBox->isChecked());
    ChooseModule(page->TriggerModuleComboBox, meter);
    EXPECT_EQ(page->TriggerSettingsTabControl->ItemIndex(), int(TLinkConfigForm::MeasureTab));
    EXPECT_EQ(page->TriggerAlarmLayout->y(), 186) << "the alarm follows the measure's four rows";
}

TEST_F(LinkCfgTest, AMeasureEventShowsTheModulesMeasureListChoiceAndThreshold)
{
    struct Case {
        const char* what;
        int32_t type;
        // An unread module is made by opening online, so the values come from the field, without
        // waiting for the loop's first pass.
        bool known;                // the module's values are read (else: a module the field has not answered)
        std::function<void(TModule*)> values;
        bool twoPole;
        int measure;               // the item chosen, -1 none
        QString threshold;         // the box's text
    };
    const auto v1 = [](TModule* m) { return RegisterOf(m, QStringLiteral("V1")); };
    const auto i1 = [](TModule* m) { return RegisterOf(m, QStringLiteral("I1")); };
    const Case cases[] = {
        {"type 44 of two poles", 44, true, [](TModule* m) { Store(m, QStringLiteral("Options"), 0x1134); }, true, -1, {}},
        {"type 44 of four poles", 44, true, [](TModule* m) { Store(m, QStringLiteral("Options"), 0x1234); }, false, -1, {}},
        {"type 44 not read", 44, false, [](TModule*) {}, false, -1, {}},
        {"V1 below", 36, true,
         [&](TModule* m) {
             Store(m, QStringLiteral("Measure Ev1"), v1(m));
             Store(m, QStringLiteral("Options Ev1"), 0x4);
             Store(m, QStringLiteral("Threshold Ev1"), 207);
         },
         false, 3, QStringLiteral("207.0")},
        {"V1 above", 36, true,
         [&](TModule* m) {
             Store(m, QStringLiteral("Measure Ev1"), v1(m));
             Store(m, QStringLiteral("Options Ev1"), 0x3);
         },
         false, 0, QStringLiteral("0.0")},
        {"no measure of the list", 36, true, [](TModule* m) { Store(m, QStringLiteral("Measure Ev1"), 0x1234); },
         false, -1, {}},
        {"I1 by a divisor of 5", 35, true,
         [&](TModule* m) {
             Store(m, QStringLiteral("Measure Ev1"), i1(m));
             Store(m, QStringLiteral("Threshold Ev1"), 20);
             Store(m, QStringLiteral("I factor"), 5);
         },
         true, 2, QStringLiteral("4.000")},
        {"I1 by a divisor of 0", 35, true,
         [&](TModule* m) {
             Store(m, QStringLiteral("Measure Ev1"), i1(m));
             Store(m, QStringLiteral("Threshold Ev1"), 20);
             Store(m, QStringLiteral("I factor"), 0);
         },
         true, 2, QStringLiteral("20.000")},
    };
    uint8_t address = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TModule* module = AddSet(QStringLiteral("Set %1").arg(address), address, {c.type})->Modules[0];
        ++address;
        c.values(module);
        // The event-1 tag is set so that the alarm message box can be checked for every case.
        module->Settings[QStringLiteral("Event 1 Tag")] = QStringLiteral("High");
        Open(nullptr, !c.known);
        ChooseModule(page->TriggerModuleComboBox, module);
        // ASSERT, as the checks below need the meter's single Event entity chosen.
        ASSERT_EQ(page->TriggerEntityComboBox->currentText(), QStringLiteral("Event"));
        EXPECT_EQ(page->TriggerSettingsTabControl->ItemIndex(), int(TLinkConfigForm::MeasureTab));
        // Only one of the two measure lists is visible at a time, chosen by the pole count.
        EXPECT_EQ(page->MsMeasure2PComboBox->isVisibleTo(page), c.twoPole);
        EXPECT_EQ(page->MsMeasure4PComboBox->isVisibleTo(page), !c.twoPole);
        const ui::StringComboBox* measures = c.twoPole ? page->MsMeasure2PComboBox : page->MsMeasure4PComboBox;
        EXPECT_EQ(measures->ItemIndex(), c.measure);
        EXPECT_EQ(page->MsThresholdTextBox->text(), c.threshold);
        // Threshold, hysteresis and delay can be edited only when a measure of the list is chosen.
        for (QWidget* w : std::initializer_list<QWidget*>{page->MsThresholdTextBox, page->MsHysteresisSpinBox,
                                                          page->MsDelaySpinBox})
            EXPECT_EQ(w->isEnabled(), c.measure >= 0) << w->objectName().toStdString();
        EXPECT_TRUE(page->TriggerAlarmLayout->isVisibleTo(page));
        EXPECT_EQ(page->AlarmMessageTextBox->text(), QStringLiteral("High"));
        mainForm->ShowMainMenu();
        ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
    }
}

TEST_F(LinkCfgTest, TheThresholdIsKeptWithinTheMeasuresLimitsAndLabelledWithItsUnit)
{
    struct Case {
        const char* measure;   // item text of the four-pole list
        QString typed;         // empty: the box emptied
        QString shown;
        QString label;
    };
    // The expected results: an emptied box shows 0.0; 999 is cut to V1's limit, 289.0; -5 is
    // raised to 0.0; P is bounded at -66.00; PF has no unit in its label. Decimal places follow
    // the measure.
    const Case cases[] = {
        {"V1 \u2191", {}, QStringLiteral("0.0"), QStringLiteral("Threshold [V] :")},
        {"V1 \u2191", QStringLiteral("999"), QStringLiteral("289.0"), QStringLiteral("Threshold [V] :")},
        {"V1 \u2193", QStringLiteral("-5"), QStringLiteral("0.0"), QStringLiteral("Threshold [V] :")},
        {"P \u2191", QStringLiteral("-999"), QStringLiteral("-66.00"), QStringLiteral("Threshold [kW] :")},
        {"PF \u2193", QStringLiteral("0.5"), QStringLiteral("0.50"), QStringLiteral("Threshold :")},
    };
    AddProject();
    Open(nullptr, false);
    ChooseModule(page->TriggerModuleComboBox, meter);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.measure);
        // Items are found by their text, an arrow after the measure name, so the cases do not
        // depend on list positions.
        Choose(page->MsMeasure4PComboBox, page->MsMeasure4PComboBox->findText(QString::fromUtf8(c.measure)));
        EXPECT_EQ(page->MsThresholdLabel->text(), c.label);
        page->MsThresholdTextBox->setFocus();
        page->MsThresholdTextBox->selectAll();
        Key(page->MsThresholdTextBox, Qt::Key_Backspace);
        // A trailing "x" is typed after the value; the shown text proves it never reaches the
        // box's value.
        Type(page->MsThresholdTextBox, c.typed + QStringLiteral("x"));
        Key(page->MsThresholdTextBox, Qt::Key_Return);
        EXPECT_EQ(page->MsThresholdTextBox->text(), c.shown);
    }
    // The box takes at most 11 characters.
    EXPECT_EQ(page->MsThresholdTextBox->maxLength(), 11);

    // Every measure of both lists is a variable of every measuring module.
    for (const int32_t type : {35, 36, 44, 49, 50, 51, 52, 53, 54, 1011}) {
        TModule* module = AddSet(QStringLiteral("T%1").arg(type), uint8_t(type % 200 + 20), {type})->Modules[0];
        // Every measure spec of both lists must name a variable found on each measuring type, or
        // choosing it on that module would find nothing.
        for (const auto* list : {&page->Measures4P(), &page->Measures2P()})
            for (const auto& spec : *list)
                EXPECT_NE(module->FindVariable(spec->Name), nullptr) << type << " " << spec->Name.toStdString();
    }
}

TEST_F(LinkCfgTest, ActionSettingsFollowTheOutputsAndCommandsValues)
{
    AddProject();
    Store(output, QStringLiteral("Options 2"), 0x0B);   // N.C., maintained, interlocked
    Store(output, QStringLiteral("Time 2"), 1.5);
    Store(output, QStringLiteral("Delay 2"), 2.5);
    Store(breaker, QStringLiteral("Options Open"), 0x1);
    Store(breaker, QStringLiteral("Options Close"), 0x2);
    Store(breaker, QStringLiteral("Time Close"), 3.5);
    Open(nullptr, false);
    ChooseModule(page->TriggerModuleComboBox, input);
    ChooseModule(page->ActionModuleComboBox, output);
    Choose(page->ActionEntityComboBox, 1);
    // Item 1 is output 2, so the generic command tab shows the "2" variables stored above.
    EXPECT_EQ(page->ActionSettingsTabControl->ItemIndex(), int(TLinkConfigForm::GenericCommandTab));
    EXPECT_TRUE(page->Gc.NormalStateClosedRadioButton->isChecked());
    EXPECT_TRUE(page->GcInterlockedCheckBox->isChecked());
    EXPECT_EQ(page->Gc.ActivationComboBox->ItemIndex(), 1);
    EXPECT_EQ(page->Gc.DelaySpinBox->Value(), 2.5);
    // The activation choice "maintained" (item 1) disables the activation time; switching to item
    // 0 enables it and shows the stored 1.5.
    EXPECT_FALSE(page->Gc.ActivationTimeSpinBox->isEnabled()) << "maintained";
    Choose(page->Gc.ActivationComboBox, 0);
    EXPECT_TRUE(page->Gc.ActivationTimeSpinBox->isEnabled()) << "impulsive";
    EXPECT_EQ(page->Gc.ActivationTimeSpinBox->Value(), 1.5);

    // Breaker items 0 and 1 open the single-command tab; items 2 and 3 open the tab with open and
    // close sub-tabs.
    const std::pair<int, int> tabs[] = {{0, TLinkConfigForm::BreakerCommandTab},
                                        {1, TLinkConfigForm::BreakerCommandTab},
                                        {2, TLinkConfigForm::BreakerCommand2Tab},
                                        {3, TLinkConfigForm::BreakerCommand2Tab}};
    ChooseModule(page->ActionModuleComboBox, breaker);
    for (const auto& [item, tab] : tabs) {
        SCOPED_TRACE(item);
        Choose(page->ActionEntityComboBox, item);
        EXPECT_EQ(page->ActionSettingsTabControl->ItemIndex(), tab);
    }
    EXPECT_EQ(page->BreakerCommand2TabControl->ItemIndex(), 0) << "the open sub-tab in front";
    EXPECT_TRUE(page->BcO.NormalStateClosedRadioButton->isChecked());
    // The close sub-controls read the "Close" variables stored above: activation item 1 and time
    // 3.5.
    EXPECT_EQ(page->BcC.ActivationComboBox->ItemIndex(), 1);
    EXPECT_EQ(page->BcC.ActivationTimeSpinBox->Value(), 3.5);
    // In both breaker sub-controls the normal state and the activation kind are fixed; only time
    // and delay can be edited.
    for (const TCommandControls* c : {&page->BcO, &page->BcC}) {
        EXPECT_FALSE(c->NormalStateOpenRadioButton->isEnabled());
        EXPECT_FALSE(c->NormalStateClosedRadioButton->isEnabled());
        EXPECT_FALSE(c->ActivationComboBox->isEnabled());
        EXPECT_TRUE(c->ActivationTimeSpinBox->isEnabled());
        EXPECT_TRUE(c->DelaySpinBox->isEnabled());
    }
    EXPECT_EQ(page->BcOpenTabItem->text(), QStringLiteral("Open"));
    EXPECT_EQ(page->BcCloseTabItem->text(), QStringLiteral("Close"));
    EXPECT_EQ(page->BcC.NormalStateLabel->text(), QStringLiteral("Normal state :"));
}

TEST_F(LinkCfgTest, TheThresholdConflictIsShownForAnotherEventOfTheSameMeasureGroup)
{
    AddProject();
    // Event 1 of the meter measures V2, so the edited link shows item 1, "V2 above".
    Store(meter, QStringLiteral("Measure Ev1"), RegisterOf(meter, QStringLiteral("V2")));
    TModulesLink* edited = AddLink(meter, 1, output, 1);
    // An alarm-only link on the same meter event produces the conflict, as this event's threshold
    // is shared with it.
    TModulesLink* other = AddLink(meter, 1, nullptr, 0, false, true);
    Open(edited, false);
    EXPECT_EQ(page->MsMeasure4PComboBox->ItemIndex(), 1) << "V2 above";
    EXPECT_TRUE(page->MsThreasholdConflictPanel->isVisibleTo(page));
    // Item 12, I1, belongs to another measure group, so the panel hides; item 9, U12 below, is a
    // voltage again and shows it.
    Choose(page->MsMeasure4PComboBox, 12);   // I1: another group
    EXPECT_FALSE(page->MsThreasholdConflictPanel->isVisibleTo(page));
    Choose(page->MsMeasure4PComboBox, 9);    // U12 below: a voltage again
    ASSERT_TRUE(page->MsThreasholdConflictPanel->isVisibleTo(page));

    QWidget* panel = page->MsThreasholdConflictPanel;
    // A click on the panel opens the callout and a second click closes it.
    ClickAt(panel, panel->rect().center());
    ASSERT_TRUE(page->CalloutPanel->isVisibleTo(page));
    const QPoint tip = page->CalloutPanel->mapTo(page->vgScene, page->CalloutPanel->CalloutTip());
    const QPoint target = panel->mapTo(page->vgScene, QPoint(panel->width() / 2, 0));
    // Both points are mapped to the scene, so the check holds wherever the panel is placed: the
    // tip must sit 2 pixels above the panel's top middle.
    EXPECT_EQ(tip, target - QPoint(0, 2)) << "the callout points at the panel's top middle";
    EXPECT_EQ(page->CalloutLabel->text(),
              QStringLiteral("Threshold value is common to all events related to homogeneous measures"));
    ClickAt(panel, panel->rect().center());
    EXPECT_FALSE(page->CalloutPanel->isVisibleTo(page));
    mainForm->ShowMainMenu();

    // Without the other link there is nothing to share.
    ModuleSets.DeleteLink(other);
    Open(edited, false);
    EXPECT_FALSE(page->MsThreasholdConflictPanel->isVisibleTo(page));
}

// ---- saving

// Replaces the text of a box as the user does: everything selected and typed over.
void Retype(ui::TextBox* box, const QString& text)
{
    // Select-all and Backspace clear the box before Type, so the typed text is the whole new
    // value.
    box->selectAll();
    Key(box, Qt::Key_Backspace);
    Type(box, text);
}

TEST_F(LinkCfgTest, AnOfflineSaveStoresTheLinksSettingsInBothModules)
{
    struct Case {
        const char* what;
        std::function<TModulesLink*()> prepare;   // values and links; the link to edit (null: a new one)
        std::function<void()> choose;             // the user's choices on the page
        std::function<void(const TModulesLink&)> check;
    };
    AddProject();
    TModule* adapted = AddSet(QStringLiteral("Breakers"), 15, {1011})->Modules[0];
    const auto code = [&](TModule* m, const char* v) { return uint32_t(RegisterOf(m, QString::fromLatin1(v))); };
    const auto threshold = [&](int item, const char* text, double divisor) {
        return Case{"threshold", [this, divisor] {
                        Store(meter, QStringLiteral("I factor"), divisor);
                        return nullptr;
                    },
                    [this, item, text] {
                        Choices(meter, 0, output, 0);
                        Choose(page->MsMeasure4PComboBox, item);
                        Retype(page->MsThresholdTextBox, QString::fromLatin1(text));
                    },
                    {}};
    };
    std::vector<Case> cases = {
        {"input 2 to output 1, alarm on in state OFF",
         [&] {
             Store(input, QStringLiteral("Options 1"), 0x31);
             Store(input, QStringLiteral("Options 2"), 0x01);
             Store(input, QStringLiteral("Options 3"), 0x25);
             Store(output, QStringLiteral("Map position 2"), 0x1234);
             return nullptr;
         },
         [&] {
             Choices(input, 1, output, 0);
             Click(page->GiTriggerActiveStateOnRadioButton);
             page->AlarmCheckBox->click();
             Click(page->GiAlarmStateOffRadioButton);
             page->GiAlarmTimeSpinBox->SetValue(2.5);
         },
         [&](const TModulesLink& link) {
             // The save rewrites the options of input 1 and input 3 as well as input 2.
             EXPECT_EQ(Value(input, QStringLiteral("Options 2")), 0x36u);
             EXPECT_EQ(Value(input, QStringLiteral("Options 1")), 0x11u);
             EXPECT_EQ(Value(input, QStringLiteral("Options 3")), 0x05u);
             EXPECT_EQ(Real(input, QStringLiteral("Alarm time 2")), 2.5);
             // 0x8000 marks a free map position, as for the output's first position at the loop
             // below; each position the save frees is marked unknown, so it reads as not yet
             // confirmed by the field.
             EXPECT_EQ(Value(input, QStringLiteral("Map position 2")), 0x8000u);
             EXPECT_FALSE(Known(input, QStringLiteral("Map position 2")));
             // The output's map position 1 takes input 2's register, the link's trigger code, and
             // counts as known.
             EXPECT_EQ(Value(output, QStringLiteral("Map position 1")), code(input, "Input 2"));
             EXPECT_TRUE(Known(output, QStringLiteral("Map position 1")));
             EXPECT_EQ(Value(output, QStringLiteral("Map position 2")), 0x8000u);
             EXPECT_FALSE(Known(output, QStringLiteral("Map position 2")));
             EXPECT_EQ(link.Trigger, input);
             EXPECT_EQ(link.Action, output);
             EXPECT_EQ(link.TriggerEntity, 2u);
             EXPECT_EQ(link.ActionEntity, 1u);
             EXPECT_EQ(link.TriggerCode, code(input, "Input 2"));
             EXPECT_EQ(link.Valid, 1);
             EXPECT_EQ(link.Alarm, 1);
         }},
        {"input 1 with an alarm moved to input 3",
         [&] {
             Store(input, QStringLiteral("Options 1"), 0x33);
             return AddLink(input, 1, output, 1, true, true);
         },
         [&] {
             Choose(page->TriggerEntityComboBox, 2);
             ASSERT_FALSE(page->AlarmCheckBox->isChecked());
         },
         [&](const TModulesLink& link) {
             // Both inputs' options change and the record keeps no alarm after the move.
             EXPECT_EQ(Value(input, QStringLiteral("Options 1")), 0x11u);
             EXPECT_EQ(Value(input, QStringLiteral("Options 3")), 0x30u);
             EXPECT_EQ(link.TriggerEntity, 3u);
             EXPECT_EQ(link.Alarm, 0);
         }},
        {"breaker open + close command",
         [&] { return nullptr; },
         [&] {
             // Breaker item 2 commands both open and close; each gets input 1 as its map position,
             // and the times and delays typed here.
             Choices(input, 0, breaker, 2);
             page->BcO.ActivationTimeSpinBox->SetValue(1.5);
             page->BcO.DelaySpinBox->SetValue(2.5);
             page->BcC.ActivationTimeSpinBox->SetValue(3.5);
             page->BcC.DelaySpinBox->SetValue(4.5);
         },
         [&](const TModulesLink&) {
             EXPECT_EQ(Value(breaker, QStringLiteral("Map position Open")), code(input, "Input 1"));
             EXPECT_EQ(Value(breaker, QStringLiteral("Map position Close")), code(input, "Input 1"));
             EXPECT_EQ(Value(breaker, QStringLiteral("Automation Open")), 1u);
             // The automation flags differ: 1 for the open command and 0 for the close command.
             EXPECT_EQ(Value(breaker, QStringLiteral("Automation Close")), 0u);
             EXPECT_EQ(Real(breaker, QStringLiteral("Time Open")), 1.5);
             EXPECT_EQ(Real(breaker, QStringLiteral("Delay Open")), 2.5);
             EXPECT_EQ(Real(breaker, QStringLiteral("Time Close")), 3.5);
             EXPECT_EQ(Real(breaker, QStringLiteral("Delay Close")), 4.5);
         }},
        {"breaker open command",
         [&] {
             Store(breaker, QStringLiteral("Time Close"), 9);
             Store(breaker, QStringLiteral("Delay Close"), 8);
             return nullptr;
         },
         [&] {
             // Item 0 commands open alone; close keeps its free map position and the 9 and 8
             // stored beforehand.
             Choices(input, 0, breaker, 0);
             page->Bc.ActivationTimeSpinBox->SetValue(1.5);
             page->Bc.DelaySpinBox->SetValue(2.5);
         },
         [&](const TModulesLink&) {
             EXPECT_EQ(Value(breaker, QStringLiteral("Map position Open")), code(input, "Input 1"));
             EXPECT_EQ(Value(breaker, QStringLiteral("Map position Close")), 0x8000u);
             EXPECT_EQ(Value(breaker, QStringLiteral("Automation Open")), 1u);
             EXPECT_EQ(Value(breaker, QStringLiteral("Automation Close")), 1u);
             EXPECT_EQ(Real(breaker, QStringLiteral("Time Open")), 1.5);
             EXPECT_EQ(Real(breaker, QStringLiteral("Delay Open")), 2.5);
             EXPECT_EQ(Real(breaker, QStringLiteral("Time Close")), 9);
             EXPECT_EQ(Real(breaker, QStringLiteral("Delay Close")), 8);
         }},
        {"measure V1 below with an alarm",
         [&] { return nullptr; },
         [&] {
             Choices(meter, 0, output, 0);
             // Item 3 is V1 below; the threshold, alarm and message are saved into the meter's
             // event 1 and its tag.
             Choose(page->MsMeasure4PComboBox, 3);
             Retype(page->MsThresholdTextBox, QStringLiteral("207"));
             page->AlarmCheckBox->click();
             Retype(page->AlarmMessageTextBox, QStringLiteral("Low voltage"));
         },
         [&](const TModulesLink& link) {
             EXPECT_EQ(Value(meter, QStringLiteral("Measure Ev1")), code(meter, "V1"));
             EXPECT_EQ(Real(meter, QStringLiteral("Threshold Ev1")), 207);
             EXPECT_EQ(Value(meter, QStringLiteral("Options Ev1")), 0x7u);
             EXPECT_EQ(meter->GetSetting(QStringLiteral("Event 1 Tag")), QStringLiteral("Low voltage"));
             // A measure trigger's code is the register of the meter's "Event 1".
             EXPECT_EQ(link.TriggerCode, code(meter, "Event 1"));
         }},
        {"a breaker event of an adapted breaker that had event 1 with an alarm",
         [&] {
             // The adapted breaker starts with event 1 in use with an alarm; choosing item 1 moves
             // the link to a breaker event.
             Store(adapted, QStringLiteral("Options Ev1"), 0x7);
             Store(adapted, QStringLiteral("Measure Ev1"), 0x500E);
             return AddLink(adapted, 1, output, 1, true, true);
         },
         [&] { Choose(page->TriggerEntityComboBox, 1); },
         [&](const TModulesLink& link) {
             EXPECT_EQ(Value(adapted, QStringLiteral("Options Ev1")), 0x4u);
             EXPECT_EQ(Value(adapted, QStringLiteral("Measure Ev1")), 0x500Eu);
             // Item 1 is "Opened", whose code is 20 in the events list, so the record's entity
             // becomes 20; event 1's options change while its measure stays.
             EXPECT_EQ(link.TriggerEntity, 20u);
         }},
    };
    // Thresholds: text / scale x divisor; a text that is no number gives 0.
    const std::tuple<int, const char*, double, double> thresholds[] = {
        {12, "40", 5, 200}, {12, "40", 0, 40}, {24, "50", 0, 5000}, {12, "-", 5, 0}};
    for (const auto& [item, text, divisor, stored] : thresholds) {
        Case c = threshold(item, text, divisor);
        // A structured binding cannot be captured by name before C++20, so stored is copied into
        // an init-capture.
        c.check = [this, stored = stored](const TModulesLink&) {
            EXPECT_EQ(Real(meter, QStringLiteral("Threshold Ev1")), stored);
            EXPECT_EQ(Value(meter, QStringLiteral("Options Ev1")), 0x2u);
        };
        cases.push_back(c);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleSets.ClearLinks();
        // Every module is set back to defaults, so each case sees only the values its own prepare
        // stores.
        for (TModule* module : {input, output, meter, breaker, contactor, adapted})
            module->SetDefaultValues();
        // No load-shedding pair: the output's first position is free.
        Store(output, QStringLiteral("Map position 1"), 0x8000);
        // prepare runs after the reset, so its stores and links are the starting point of this
        // case.
        TModulesLink* edited = c.prepare();
        const qsizetype before = Bus().requests().size();
        Open(edited, false);
        c.choose();
        ASSERT_TRUE(page->SaveButton->isEnabled());
        // Modified is cleared just before Save, so the check below proves the save set it.
        ModuleSets.Modified = false;
        Click(page->SaveButton);
        // Exactly one record must exist after Save, whether the link was new or edited.
        ASSERT_EQ(ModuleSets.Links.size(), 1u);
        EXPECT_EQ(page->Link(), ModuleSets.Links.front());
        c.check(*ModuleSets.Links.front());
        EXPECT_TRUE(popups.texts.isEmpty()) << popups.texts.join(u'|').toStdString();
        // The request count is compared with the one taken before the page opened: an offline save
        // must add no bus traffic.
        EXPECT_EQ(Bus().requests().size(), before) << "offline nothing goes to the field";
        EXPECT_TRUE(ModuleSets.Modified.load());
        EXPECT_FALSE(page->SaveButton->isEnabled());
        EXPECT_TRUE(page->DeleteButton->isEnabled());
        EXPECT_FALSE(page->TestButton->isEnabled());
        EXPECT_FALSE(page->TriggerModuleComboBox->isEnabled());
        EXPECT_FALSE(page->ActionModuleComboBox->isEnabled());
        EXPECT_FALSE(page->Edited());
        // The hint confirms the save; the busy cursor must be gone.
        EXPECT_EQ(HintText(page), QStringLiteral("Link saved"));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        mainForm->ShowMainMenu();
    }
}

TEST_F(LinkCfgTest, ALoadSheddingConflictAnsweredNoChangesNothing)
{
    AddProject();
    // The meter's event 1 measures V1; the output's first map position holds V1's register with
    // its low byte cleared, which the page reports as a load-shedding pairing.
    Store(meter, QStringLiteral("Measure Ev1"), RegisterOf(meter, QStringLiteral("V1")));
    Store(output, QStringLiteral("Map position 1"), RegisterOf(meter, QStringLiteral("V1")) & 0xFF00);
    Open(nullptr, false);
    Choices(input, 0, output, 0);
    // Takes the raw value of every variable of the three modules, so any write by a refused save
    // would show as a difference.
    const auto snapshot = [this] {
        QList<uint64_t> values;
        for (const TModule* module : {input, output, meter})
            for (const auto& v : module->Variables)
                values << v->Value.load();
        return values;
    };
    const QList<uint64_t> before = snapshot();
    ModuleSets.Modified = false;
    // Answering No must leave values, links, Modified and Save as they were.
    popups.answers = {QStringLiteral("buttonNo")};
    Click(page->SaveButton);
    EXPECT_EQ(popups.texts,
              QStringList{QStringLiteral("Selected modules are involved in a Load Shedding configuration; this P&L "
                                         "action can conflict with it.\nAre you sure you want to save this link?")});
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(ModuleSets.Links.empty());
    EXPECT_FALSE(ModuleSets.Modified.load());
    EXPECT_TRUE(page->SaveButton->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Answering Yes to the same question saves the link.
    popups.answers = {QStringLiteral("buttonYes")};
    Click(page->SaveButton);
    EXPECT_EQ(ModuleSets.Links.size(), 1u);
}

TEST_F(LinkCfgTest, AnOnlineSaveWritesBothModulesAndLinksANewLinkInTheField)
{
    AddProject();
    // Field values that the online save must replace; the output's first position starts free.
    Field(input, QStringLiteral("Options 1"), {0x31});
    Field(input, QStringLiteral("Options 2"), {0x01});
    Field(input, QStringLiteral("Options 3"), {0x25});
    Field(output, QStringLiteral("Map position 1"), {0x8000});
    Field(output, QStringLiteral("Map position 2"), {0x1234});
    Open(nullptr, true);
    // The online button shows, and offline editing is off for an online page.
    EXPECT_TRUE(page->OnlineButton->isVisible());
    EXPECT_FALSE(OfflineEditing.load());
    ASSERT_TRUE(WaitForFirstPass());
    Choices(input, 1, output, 0);
    Click(page->GiTriggerActiveStateOnRadioButton);
    page->AlarmCheckBox->click();
    Click(page->GiAlarmStateOffRadioButton);

    const qsizetype before = Bus().requests().size();
    Click(page->SaveButton);
    EXPECT_TRUE(popups.texts.isEmpty()) << popups.texts.join(u'|').toStdString();
    // The new values are checked on the simulated modules themselves, not in the project.
    EXPECT_EQ(FieldRegisters(input, QStringLiteral("Options 1")), QList<uint16_t>{0x11});
    EXPECT_EQ(FieldRegisters(input, QStringLiteral("Options 2")), QList<uint16_t>{0x36});
    EXPECT_EQ(FieldRegisters(input, QStringLiteral("Options 3")), QList<uint16_t>{0x05});
    EXPECT_EQ(FieldRegisters(input, QStringLiteral("Map position 2")), QList<uint16_t>{0x8000});
    EXPECT_EQ(FieldRegisters(output, QStringLiteral("Map position 1")),
              QList<uint16_t>{RegisterOf(input, QStringLiteral("Input 2"))});
    EXPECT_EQ(FieldRegisters(output, QStringLiteral("Map position 2")), QList<uint16_t>{0x8000});
    // The simulated bus must hold exactly one link, from the input to the output.
    EXPECT_EQ(Bus().links(), (Pairs{{input->IdCode, output->IdCode}}));
    EXPECT_EQ(Sent(before, kLinkCommand), 1);
    EXPECT_EQ(ModuleSets.Links.size(), 1u);
    EXPECT_TRUE(LoopRunning());
    // After the save the loop keeps running and is asked for one read, with no full reread.
    EXPECT_EQ(ModuleSets.LoopReadOnce.load(), 1);
    EXPECT_EQ(ModuleSets.LoopRereadAll.load(), 0);
    EXPECT_TRUE(page->TestButton->isEnabled());
    EXPECT_EQ(HintText(page), QStringLiteral("Link saved"));

    // A link that was new when the page opened is linked again by every save; its record stays one.
    Click(page->GiAlarmStateOnRadioButton);
    ASSERT_TRUE(page->SaveButton->isEnabled());
    Click(page->SaveButton);
    EXPECT_EQ(FieldRegisters(input, QStringLiteral("Options 2")), QList<uint16_t>{0x32});
    // Counted from the same `before`, two link commands mean the second save sent one again.
    EXPECT_EQ(Sent(before, kLinkCommand), 2);
    EXPECT_EQ(ModuleSets.Links.size(), 1u);
    mainForm->ShowMainMenu();

    // An existing link is saved into its modules alone.
    const qsizetype again = Bus().requests().size();
    // Opening the saved link makes it an existing link, so its save only writes the modules.
    Open(ModuleSets.Links.front(), true);
    ASSERT_TRUE(WaitForFirstPass());
    Click(page->GiTriggerActiveStateOffRadioButton);
    Click(page->SaveButton);
    EXPECT_EQ(FieldRegisters(input, QStringLiteral("Options 2")), QList<uint16_t>{0x33});
    EXPECT_EQ(Sent(again, kLinkCommand), 0);
    EXPECT_EQ(ModuleSets.Links.size(), 1u);
}

TEST_F(LinkCfgTest, ARefusedOnlineSaveSaysSoAndKeepsSaveEnabled)
{
    struct Case {
        const char* what;
        // False means the interface refuses the link command instead.
        bool refuseWrite;         // else the interface refuses the link command
        QString message;
        size_t records;
        bool linkSent;
    };
    AddProject();
    // The expected results: a refused link command happens after the module writes, so the record
    // is kept and one message gives the error; a refused write of input 2's options stops before
    // any link command, and no record is kept.
    const Case cases[] = {
        {"refused link command", false, QStringLiteral("Unable to create modules link.\nError: 0003-0304"), 1, true},
        {"refused write", true,
         QStringLiteral("Unable to save modules link.\nUnable to write \"Options 2\" of %1.\nError: 0304")
             .arg(input->GetName()),
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleSets.ClearLinks();
        // Faults of the bus and of the line are both cleared, so one case's fault cannot reach the
        // next.
        Bus().clearFaults();
        Bus().line().clearFaults();
        // The output's first position is freed in the field for each case.
        Field(output, QStringLiteral("Map position 1"), {0x8000});
        Open(nullptr, true);
        ASSERT_TRUE(WaitForFirstPass());
        Choices(input, 1, output, 0);
        if (c.refuseWrite)
            Bus().addFault(peers::BusFault(peers::BusFaultKind::InnerException)
                               .unit(input->IdCode)
                               .prefix(WriteOf(RegisterOf(input, QStringLiteral("Options 2"))))
                               .with(4)
                               .repeat(-1));
        else
            Bus().line().addFault(peers::ModbusRtuLine::Fault().prefix(kLinkCommandEnvelope).code(4).repeat(-1));
        const qsizetype before = Bus().requests().size();
        popups.texts.clear();
        Click(page->SaveButton);
        // Exactly one message, naming the failing step and its error.
        EXPECT_EQ(popups.texts, QStringList{c.message});
        EXPECT_EQ(ModuleSets.Links.size(), c.records);
        EXPECT_EQ(Sent(before, kLinkCommand) > 0, c.linkSent);
        // Neither failure may leave a link on the simulated bus.
        EXPECT_TRUE(Bus().links().isEmpty());
        EXPECT_TRUE(page->SaveButton->isEnabled());
        // Save stays enabled for a retry, no "Link saved" hint shows, and the loop keeps running.
        EXPECT_EQ(HintText(page), QString());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(LoopRunning());
        mainForm->ShowMainMenu();
        ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
    }
}

// ---- testing and deleting

TEST_F(LinkCfgTest, TestRunsTheLinkOnlyAfterOkAndGivesTheLoopBackReadOnce)
{
    AddProject();
    TModulesLink* link = AddLink(input, 2, output, 1);
    Open(link, true);
    ASSERT_TRUE(WaitForFirstPass());
    ASSERT_TRUE(page->TestButton->isEnabled());
    // Test always asks first; the answer decides whether anything is sent.
    const QString question = QStringLiteral(
        "You are testing the automation.\nSome devices on your installation could change state as consequence of this "
        "test. Be sure to perform the test in security condition.");

    // Cancel sends no link test and the loop keeps running.
    popups.answers = {QStringLiteral("buttonCancel")};
    Click(page->TestButton);
    EXPECT_EQ(popups.texts, QStringList{question});
    EXPECT_TRUE(Bus().linkTests(input->IdCode).isEmpty());
    EXPECT_TRUE(LoopRunning());

    popups.texts.clear();
    popups.answers = {QStringLiteral("buttonOk")};
    Click(page->TestButton);
    EXPECT_EQ(popups.texts, QStringList{question});
    // OK sends one link test to the input, carrying input 2's register.
    EXPECT_EQ(Bus().linkTests(input->IdCode), QList<uint16_t>{RegisterOf(input, QStringLiteral("Input 2"))});
    EXPECT_TRUE(LoopRunning());
    // As after a save, the loop gets one read without a full reread.
    EXPECT_EQ(ModuleSets.LoopReadOnce.load(), 1);
    EXPECT_EQ(ModuleSets.LoopRereadAll.load(), 0);

    popups.texts.clear();
    popups.answers = {QStringLiteral("buttonOk")};
    // The output raises an exception for requests starting with these bytes, three times, so this
    // Test fails.
    Bus().addFault(peers::BusFault(peers::BusFaultKind::InnerException)
                       .unit(output->IdCode)
                       .prefix(Bytes({102, 0}))
                       .with(4)
                       .repeat(3));
    Click(page->TestButton);
    // The second message, after the question, is the error; value(1) gives an empty string if
    // there is none.
    EXPECT_EQ(popups.texts.value(1), QStringLiteral("Unable to test modules link.\nError: 0005-0504"));
    // The failed test adds no entry, so the count stays at the earlier one.
    EXPECT_EQ(Bus().linkTests(input->IdCode).size(), 1);
    EXPECT_TRUE(LoopRunning());
    EXPECT_EQ(ModuleSets.Links.size(), 1u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(LinkCfgTest, DeleteRemovesTheLinkAndGoesToTheLinksPageUnlessAResetWriteFailed)
{
    struct Case {
        const char* what;
        bool online;
        // The kind of fault raised during the confirmed delete.
        int fault;             // 0 none, 1 the interface refuses the unlink, 2 the input refuses a reset write
        QString message;
        bool recordKept;
    };
    // The expected results: the record is kept only when a reset write fails, which leaves the
    // page open; otherwise the page moves to the links page.
    const Case cases[] = {
        {"offline", false, 0, {}, false},
        {"online", true, 0, {}, false},
        {"refused unlink", true, 1, QStringLiteral("Unable to delete modules link.\nError: 0003-0304"), false},
        {"refused reset write", true, 2, QStringLiteral("Unable to delete modules link.\nError: 00FF-0304"), true},
    };
    AddProject();
    const uint16_t code = RegisterOf(input, QStringLiteral("Input 2"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleSets.ClearLinks();
        Bus().clearFaults();
        Bus().line().clearFaults();
        // The bus link is added only when none is present, as earlier cases may leave it in place
        // or remove it.
        if (Bus().links().isEmpty())
            Bus().addLink(input->IdCode, output->IdCode);
        // The field and the project both start with the link's trigger in input 2's options and
        // the output's first position.
        Field(input, QStringLiteral("Options 2"), {0x37});
        Field(output, QStringLiteral("Map position 1"), {code});
        Store(output, QStringLiteral("Map position 1"), code);
        TModulesLink* link = AddLink(input, 2, output, 1, true, true);
        Open(link, c.online);
        if (c.online) {
            ASSERT_TRUE(WaitForFirstPass());
        }

        popups.texts.clear();
        // The first click is answered No, so the link and its record must remain.
        popups.answers = {QStringLiteral("buttonNo")};
        Click(page->DeleteButton);
        EXPECT_EQ(popups.texts, QStringList{QStringLiteral("Are you sure you want to delete this link?")});
        EXPECT_EQ(ModuleSets.Links.size(), 1u);

        if (c.fault == 1)
            Bus().line().addFault(peers::ModbusRtuLine::Fault().prefix(kLinkCommandEnvelope).code(4).repeat(-1));
        if (c.fault == 2)
            Bus().addFault(peers::BusFault(peers::BusFaultKind::InnerException)
                               .unit(input->IdCode)
                               .prefix(WriteOf(RegisterOf(input, QStringLiteral("Options 2"))))
                               .with(4)
                               .repeat(-1));
        popups.texts.clear();
        popups.answers = {QStringLiteral("buttonYes")};
        Click(page->DeleteButton);
        if (!c.message.isEmpty()) {
            // A failure shows as the second message, after the confirmation question.
            EXPECT_EQ(popups.texts.value(1), c.message);
        } else {
            EXPECT_FALSE(popups.texts.value(1).startsWith(QStringLiteral("Unable to delete")));
        }
        // Only a failed reset write keeps the record on the page; in every other case the page
        // holds none.
        EXPECT_EQ(page->Link(), c.recordKept ? link : nullptr) << "no freed record is kept";
        EXPECT_EQ(mainForm->currentPage, c.recordKept ? static_cast<ui::PageFrame*>(page) : links);
        if (c.recordKept) {
            EXPECT_EQ(ModuleSets.Links, std::vector<TModulesLink*>{link});
        } else {
            // The links page shows what the field has now.
            EXPECT_EQ(links->ListBox->Count(), !c.online || c.fault == 1 ? 1 : 0);
        }
        if (!c.online) {
            // An offline delete keeps the module value; only the record goes.
            EXPECT_EQ(Value(output, QStringLiteral("Map position 1")), code) << "offline the modules keep it";
        } else if (c.fault != 2) {
            // When the reset writes succeed, input 2's options and the output's first position are
            // reset in the field; the bus link is gone only when unlink was not refused, and the
            // loop has stopped.
            EXPECT_EQ(FieldRegisters(input, QStringLiteral("Options 2")), QList<uint16_t>{0x15});
            EXPECT_EQ(FieldRegisters(output, QStringLiteral("Map position 1")), QList<uint16_t>{0x8000});
            EXPECT_EQ(Bus().links().isEmpty(), c.fault == 0);
            EXPECT_FALSE(LoopRunning());
        }
        mainForm->ShowMainMenu();
        ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
    }
}

// ---- leaving, hint line, texts, the links page

TEST_F(LinkCfgTest, LeavingWithUnsavedChangesAsksAndAnOnlinePageStopsTheLoop)
{
    struct Case {
        const char* what;
        bool home;
        bool leave;
    };
    // Each mix of leaving by Back or Home with a No or Yes answer.
    const Case cases[] = {{"Back, No", false, false}, {"Back, Yes", false, true}, {"Home, No", true, false},
                          {"Home, Yes", true, true}};
    AddProject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens a new link online and makes it edited by its choices.
        Open(nullptr, true);
        Choices(input, 0, output, 0);
        ASSERT_TRUE(page->Edited());
        popups.texts.clear();
        popups.answers = {c.leave ? QStringLiteral("buttonYes") : QStringLiteral("buttonNo")};
        Click(c.home ? page->HomeButton : page->BackButton);
        EXPECT_EQ(popups.texts.value(0),
                  QStringLiteral("You have unsaved changes.\n\nAre you sure you want to leave this page?"));
        // No keeps the page; Yes goes to the main menu for Home or to the links page for Back.
        const ui::PageFrame* expected = !c.leave ? static_cast<ui::PageFrame*>(page)
                                        : c.home ? static_cast<ui::PageFrame*>(mainForm->MenuForm())
                                                 : links;
        EXPECT_EQ(mainForm->currentPage, expected);
        // The loop is checked only when staying, where it still runs, or on Home, where it stops.
        if (!c.leave || c.home) {
            EXPECT_EQ(LoopRunning(), !c.leave);
        }
        // Leaving frees the unsaved new record; staying keeps it.
        EXPECT_EQ(page->Link() != nullptr, !c.leave) << "a new record left unsaved is freed";
        mainForm->ShowMainMenu();
        ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
    }

    // Nothing edited: no question.
    popups.texts.clear();
    // An unedited page leaves for the menu without a question.
    Open(nullptr, false);
    Click(page->HomeButton);
    EXPECT_TRUE(popups.texts.isEmpty());
    EXPECT_EQ(mainForm->currentPage, mainForm->MenuForm());
}

TEST_F(LinkCfgTest, TheTriggerConflictHintStaysAndTheSavedHintGoes)
{
    AddProject();
    Store(output, QStringLiteral("Map position 1"), 0x8000);
    Open(nullptr, false);
    Choices(input, 0, output, 0);
    // Another link takes the trigger meanwhile.
    AddLink(input, 3, breaker, 1);
    // A radio click makes the page check the choices again, and it finds the input already used as
    // trigger by the new link.
    Click(page->GiTriggerActiveStateOffRadioButton);
    const QString conflict = QStringLiteral("Selected module is already used as trigger for another link");
    EXPECT_EQ(HintText(page), conflict);
    // The conflict hint has no timer, so it stays, and Save is off while it does.
    EXPECT_FALSE(page->HintTimer->isActive());
    EXPECT_FALSE(page->SaveButton->isEnabled());
    ModuleSets.ClearLinks();
    // With the other link gone, the next check clears the hint and enables Save.
    Click(page->GiTriggerActiveStateOnRadioButton);
    EXPECT_EQ(HintText(page), QString());
    ASSERT_TRUE(page->SaveButton->isEnabled());

    Click(page->SaveButton);
    EXPECT_EQ(HintText(page), QStringLiteral("Link saved"));
    // The saved hint starts a 5000 ms timer; calling its slot directly clears the hint and stops
    // the timer.
    EXPECT_TRUE(page->HintTimer->isActive());
    EXPECT_EQ(page->HintTimer->interval(), 5000);
    page->HintTimerTimer();
    EXPECT_EQ(HintText(page), QString());
    EXPECT_FALSE(page->HintTimer->isActive());
}

// Save locks the module boxes of the link, and under the page style they look it: greyed beside the same boxes
// before Save, which showed the same choice.
TEST_F(LinkCfgTest, TheModuleBoxesThatSaveLocksLookDisabled)
{
    // The look of disabled boxes comes from the application style sheet, so the test needs one.
    ASSERT_FALSE(qApp->styleSheet().isEmpty()) << "the page style of the resource library";
    AddProject();
    Store(output, QStringLiteral("Map position 1"), 0x8000);
    Open(nullptr, false);
    Choices(input, 0, output, 0);
    const std::initializer_list<ui::StringComboBox*> boxes = {page->TriggerModuleComboBox,
                                                              page->ActionModuleComboBox};
    // Faces are taken while the boxes still show the same choices enabled, so only the locked
    // state differs afterwards.
    std::map<QWidget*, BoxFace> open;
    for (ui::StringComboBox* box : boxes)
        open[box] = EditBoxFace(box);
    ASSERT_TRUE(page->SaveButton->isEnabled());

    Click(page->SaveButton);
    for (ui::StringComboBox* box : boxes) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_FALSE(box->isEnabled());
        const BoxFace locked = EditBoxFace(box);
        // Text colour must change at least kPlainlyApart and background at least kNoticeablyApart.
        EXPECT_GE(ColourDistance(open[box].text, locked.text), kPlainlyApart);
        EXPECT_GE(ColourDistance(open[box].background, locked.background), kNoticeablyApart);
    }
}

TEST_F(LinkCfgTest, TextsAreEnglishFromCreationAndFollowTheLanguage)
{
    // The texts are English before any language is chosen.
    EXPECT_EQ(page->HeaderTitleLabel->text(), QStringLiteral("Push and link"));
    EXPECT_EQ(page->NoActionModuleHintLabel->text(),
              QStringLiteral("No automation will be performed, only an alarm will be generated"));
    EXPECT_EQ(page->GiAlarmTimeLabel->text(), QStringLiteral("Time for alarm activation [s] :"));
    EXPECT_EQ(page->Gc.ActivationComboBox->itemText(1), QStringLiteral("Maintained"));
    EXPECT_EQ(page->MsMeasure4PComboBox->itemText(3), QStringLiteral("V1 \u2193"));
    EXPECT_EQ(page->MsThresholdLabel->text(), QStringLiteral("Threshold :"));

    // A test language whose entries replace chosen texts with short markers.
    AddLanguage("XXX", 0x0407,
                "[Common]\nOnline=C1\n[Link config]\nHeaderTitle=L1\nTriggerTitle=L2\nSaveButton=L3\n"
                "InputAlarmTime=L4\nBreakerNormalState=L5\nBreakerActivationMaintained=L6\nBreakerClose=L7\n"
                "OutputInterlocked=L8\nMeasureV1=Tension 1\nBreakerActionOpen=L9\n");
    // Forms are made again after the language is added, and page is looked up again as the form it
    // pointed at is replaced.
    CreateForms();
    ShowMainWindow();
    page = qobject_cast<TLinkConfigForm*>(FindForm(kLinkConfigFormName));
    uiTexts->SelectLanguage(0x0407, true);
    // Selecting the language and broadcasting kTextsChangedMessage gives the forms their new
    // texts.
    SendToAllForms(ui::kTextsChangedMessage, 0, 0);
    const std::pair<QWidget*, const char*> expected[] = {
        {page->OnlineButton, "C1"},        {page->HeaderTitleLabel, "L1"},    {page->TriggerTitleLabel, "L2"},
        {page->SaveButton, "L3"},          {page->GiAlarmTimeLabel, "L4"},    {page->Bc.NormalStateLabel, "L5"},
        {page->BcO.NormalStateLabel, "L5"}, {page->BcC.NormalStateLabel, "L5"}, {page->BcCloseTabItem, "L7"},
        {page->GcInterlockedLabel, "L8"},
    };
    for (const auto& [control, text] : expected) {
        // Each expected control is either a QLabel or a button, and its text is read accordingly.
        const QString shown = qobject_cast<QLabel*>(control) ? static_cast<QLabel*>(control)->text()
                                                              : static_cast<QAbstractButton*>(control)->text();
        EXPECT_EQ(shown, QString::fromLatin1(text)) << control->objectName().toStdString();
    }
    // The activation and measure texts come from the same language; the measure keeps its arrow
    // after the new name.
    EXPECT_EQ(page->BcC.ActivationComboBox->itemText(1), QStringLiteral("L6"));
    EXPECT_EQ(page->MsMeasure4PComboBox->itemText(0), QStringLiteral("Tension 1 \u2191"));
    // Entity texts are read when a list is built. The project is made on the test catalogue, which the start-up
    // replaced by the shipped one.
    Reset();
    LoadCatalogue();
    ModuleSets.InterfaceAddress = 248;
    AddProject();
    Open(nullptr, false);
    ChooseModule(page->ActionModuleComboBox, breaker);
    // The breaker's first action entity is read from the language when the list is built.
    EXPECT_EQ(page->ActionEntityComboBox->itemText(0), QStringLiteral("L9"));

    for (const int ready : {1, 0}) {
        // The message's last value shows the software update icon when 1 and hides it when 0.
        SendToAllForms(kTopIconsMessage, 1, ready);
        EXPECT_EQ(page->SoftwareUpdateIconPanel->isVisibleTo(page), ready == 1);
    }
}

TEST_F(LinkCfgTest, TheLinksPageOpensTheEditorOnANewLinkAndOnAnItemsLink)
{
    AddProject();
    // The project and the field both carry a link from input 2 to output 1, so the links page
    // lists one item offline and online.
    const uint16_t code = RegisterOf(input, QStringLiteral("Input 2"));
    Store(output, QStringLiteral("Map position 1"), code);
    Field(output, QStringLiteral("Map position 1"), {code});
    Field(output, QStringLiteral("Map position 2"), {0x8000});
    Bus().addLink(input->IdCode, output->IdCode);
    for (const bool online : {false, true}) {
        SCOPED_TRACE(online);
        // links->Open picks the mode, and ShowPage puts the links page in front.
        links->Open(online);
        mainForm->ShowPage(links->vgScene);
        ASSERT_EQ(links->ListBox->Count(), 1);

        // Add opens the editor on a new record that is not in ModuleSets.Links until saved; the
        // loop runs only online.
        Click(links->AddButton);
        EXPECT_EQ(mainForm->currentPage, page);
        EXPECT_EQ(page->OnlineButton->isVisible(), online);
        EXPECT_TRUE(page->TriggerModuleComboBox->isEnabled());
        EXPECT_EQ(std::count(ModuleSets.Links.begin(), ModuleSets.Links.end(), page->Link()), 0);
        EXPECT_EQ(LoopRunning(), online);
        // Back returns to the links page and stops the loop.
        Click(page->BackButton);
        EXPECT_EQ(mainForm->currentPage, links);
        EXPECT_FALSE(LoopRunning());

        // The item's edit button is found by its binding name and clicked at its centre.
        QWidget* edit = links->ListBox->ItemAt(0)->FindBinding(QStringLiteral("editbutton"));
        ClickAt(edit, edit->rect().center());
        EXPECT_EQ(mainForm->currentPage, page);
        ASSERT_EQ(ModuleSets.Links.size(), 1u);
        // The editor edits the project's one record and shows its entities.
        EXPECT_EQ(page->Link(), ModuleSets.Links.front());
        EXPECT_EQ(page->TriggerEntityComboBox->currentText(), QStringLiteral("Input 2"));
        EXPECT_EQ(page->ActionEntityComboBox->currentText(), QStringLiteral("Output 1"));
        mainForm->ShowMainMenu();
        ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
    }
}

} // namespace
