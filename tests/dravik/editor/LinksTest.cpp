// The push-and-link list: read from the field on every show, filtered by module, the filtered module's LED, and
// deleting a link offline and online, proven on the simulated bus.
#include "tests/dravik/editor/EditorFixture.h"

#include "dravik/app/EditorPages.h"
#include "dravik/app/Main.h"
#include "dravik/editor/LinkCfg.h"
#include "dravik/editor/Links.h"
#include "dravik/editor/ModSets.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/Module.h"
#include "dravik/field/Variable.h"
#include "shared/ui/ListBox.h"

#include <QLabel>

using namespace dravik;

namespace {

using Pairs = QList<std::pair<uint64_t, uint64_t>>;

const QString kReadError = QStringLiteral("Unable to read links configuration from USB.\n\nError: %1.");
// The failed-delete cases fill %1 through arg() with the code each one expects, and the result is
// compared as the second popup text, because the confirmation question is always the first.
const QString kDeleteError = QStringLiteral("Unable to delete modules link.\nError: %1");
const QString kConfirmDelete = QStringLiteral("Are you sure you want to delete the modules link?");
// This is the text an item side shows for an id the project has no module for. Side puts "!" in
// front of it, so Row strings can tell it apart from a real "set: name".
const QString kInvalidModule = QStringLiteral("Broken or misconfigured module");

// Copies the initializer list's bytes into a QByteArray, so request prefixes can be written as
// literal byte lists. For example, Bytes({0x67, 0x34}) gives a two-byte array.
QByteArray Bytes(std::initializer_list<uint8_t> bytes) { return QByteArray(reinterpret_cast<const char*>(bytes.begin()), int(bytes.size())); }

// The inner request that writes a holding register of a module.
QByteArray WriteOf(uint16_t address) { return Bytes({0x10, uint8_t(address >> 8), uint8_t(address & 0xFF)}); }

// One side of an item as the user reads it: the module's "set: name", or the text of a missing module.
QString Side(const ui::ListBoxItem* item, const QString& side)
{
    // A visible name binding means the side resolved to a module. Otherwise the side shows its ko
    // text, prefixed with "!" so a single string tells both cases apart.
    return item->BindingVisible(QStringLiteral("name") + side) ? item->Binding(QStringLiteral("name") + side)
                                                                : QStringLiteral("!") +
                                                                      item->Binding(QStringLiteral("textko") + side);
}

// Gives the same "left > right" form that Shown builds, so expected rows are made from Name() or
// from "!" plus the ko text.
QString Row(const QString& left, const QString& right) { return left + QStringLiteral(" > ") + right; }

// Looks the variable up by name in the module and turns its spec register into the bus address.
// The result of FindVariable is dereferenced, so the name must exist in the module's model.
uint16_t RegisterOf(const TModule* module, const char* variable)
{
    return RegisterAddressOf(module->FindVariable(QString::fromLatin1(variable))->Spec->Register);
}

// Each test builds the project with AddProject and seeds the simulated bus with links and
// registers. It then opens the page and checks the list, the filter, the popups and what reached
// the bus.
class LinksTest : public EditorFixture {
public:
    // The form is found once, in the constructor. SetUp stops the test at once if it is missing,
    // because every helper below dereferences page.
    LinksTest() { page = qobject_cast<TLinksForm*>(FindForm(kLinksFormName)); }

    void SetUp() override { ASSERT_NE(page, nullptr); }

    // The page as the menu opens it: showing it reads the field.
    void OpenPage(bool online = true)
    {
        // Open has to come before ShowPage, so that the page already knows its online state when
        // being shown starts the read.
        page->Open(online);
        mainForm->ShowPage(page->vgScene);
    }

    // Every item as "left > right".
    QStringList Shown() const
    {
        QStringList shown;
        // Items are read in list order, so a comparison with Shown() checks the order of the links
        // as well as their texts.
        for (int i = 0; i < page->ListBox->Count(); ++i) {
            const ui::ListBoxItem* item = page->ListBox->ItemAt(i);
            shown << Row(Side(item, QStringLiteral("left")), Side(item, QStringLiteral("right")));
        }
        return shown;
    }

    // Returns the combo box texts in order, set headings and the "(all modules)" entry included.
    QStringList Filter() const
    {
        QStringList entries;
        for (int i = 0; i < page->FilterComboBox->count(); ++i)
            entries << page->FilterComboBox->itemText(i);
        return entries;
    }

    void ChooseFilter(int index) { Choose(page->FilterComboBox, index); }

    void ClickItemPart(int index, const char* part)
    {
        // The named part must exist in that item, or button is null. The click lands at the
        // widget's centre, as a user's would.
        QWidget* button = page->ListBox->ItemAt(index)->FindBinding(QString::fromLatin1(part));
        ClickAt(button, button->rect().center());
    }

    // The set "Hall" with an input module (22), an output module (30) and a measure module (36), and "Plant" with
    // a breaker command (31) and a display that takes part in no link.
    void AddProject(bool addUnits = true)
    {
        // Hall gets 11 and Plant gets 12. The module order given here fixes the indices read
        // below. addUnits is false only when the simulated units already exist.
        hall = AddFieldSet(QStringLiteral("Hall"), 11, {22, 30, 36}, addUnits);
        plant = AddFieldSet(QStringLiteral("Plant"), 12, {31, kDisplayType}, addUnits);
        input = hall->Modules[0];
        output = hall->Modules[1];
        measure = hall->Modules[2];
        breaker = plant->Modules[0];
    }

    // Output 1 follows input 2: in the project and in the field.
    void LinkInput2ToOutput1()
    {
        // The code is the bus address of input 2's register. Storing it in the project variable
        // and in the field register keeps both sides in agreement.
        const uint16_t code = RegisterOf(input, "Input 2");
        output->FindVariable(QStringLiteral("Map position 1"))->Store(code);
        Bus().setValues(output->IdCode, peers::BusArea::Holding, RegisterOf(output, "Map position 1"), {code});
        // Position 2 holds 0x8000. The delete test expects this same value in both positions once
        // a link is deleted.
        Bus().setValues(output->IdCode, peers::BusArea::Holding, RegisterOf(output, "Map position 2"), {0x8000});
    }

    // Builds "set: module" exactly as the list shows a resolved side.
    QString Name(const TModule* module) const { return module->Owner->Name + QStringLiteral(": ") + module->GetName(); }

    TLinksForm* page = nullptr;
    TModuleSet* hall = nullptr;
    TModuleSet* plant = nullptr;
    TModule* input = nullptr;
    TModule* output = nullptr;
    TModule* measure = nullptr;
    TModule* breaker = nullptr;
    // Records every popup text and hands out the scripted answers, such as "buttonYes", in order.
    Popups popups;
};

// ---- reading

TEST_F(LinksTest, ShowingReadsTheFieldTableIntoTheProjectAndTheList)
{
    AddProject();
    LinkInput2ToOutput1();
    Bus().addLink(output->IdCode, input->IdCode);   // stored with the action first
    Bus().addLink(input->IdCode, 0xDEAD);           // a module the project lacks
    Bus().addLink(measure->IdCode, breaker->IdCode);
    Bus().setLinkTableTail(Bytes({0, 0, 0, 0, 0, 0, 0, 1}));   // half an entry

    // The read must get past the unknown id and the trailing eight bytes. No popup appears, and
    // all three stored links become rows.
    OpenPage();
    EXPECT_TRUE(popups.texts.isEmpty()) << popups.texts.join(u'|').toStdString();
    EXPECT_EQ(Shown(), (QStringList{Row(Name(input), Name(output)), Row(Name(input), u'!' + kInvalidModule),
                                    Row(Name(measure), Name(breaker))}));
    // The link to the unknown id is kept as a record too, so the project holds one record per
    // stored pair, here three.
    ASSERT_EQ(ModuleSets.Links.size(), 3u);
    const TModulesLink* decoded = ModuleSets.Links[0];
    // The entities come from the output's map set up by LinkInput2ToOutput1: input 2 feeds map
    // position 1.
    EXPECT_EQ(decoded->TriggerEntity, 2u);
    EXPECT_EQ(decoded->ActionEntity, 1u);

    const ui::ListBoxItem* complete = page->ListBox->ItemAt(0);
    EXPECT_EQ(ui::TagObject<TModulesLink>(complete), decoded);
    EXPECT_EQ(complete->Binding(QStringLiteral("idleft")), IdCodeToText(input->IdCode));
    EXPECT_EQ(complete->Binding(QStringLiteral("idright")), IdCodeToText(output->IdCode));
    // A link with both sides resolved shows both separators, both buttons and both ids, and hides
    // every ko and alarm part.
    for (const char* part : {"hseparatorleft", "hseparatorright", "editbutton", "deletebutton"})
        EXPECT_TRUE(complete->BindingVisible(QString::fromLatin1(part))) << part;
    for (const char* part : {"iconkoleft", "iconkoright", "textkoleft", "textkoright", "iconalarmright"})
        EXPECT_FALSE(complete->BindingVisible(QString::fromLatin1(part))) << part;

    const ui::ListBoxItem* broken = page->ListBox->ItemAt(1);
    // The unresolved right side hides its id and separator and shows the ko icon. Edit is hidden,
    // but delete stays, so the link can still be removed.
    EXPECT_TRUE(broken->BindingVisible(QStringLiteral("iconkoright")));
    EXPECT_FALSE(broken->BindingVisible(QStringLiteral("idright")));
    EXPECT_FALSE(broken->BindingVisible(QStringLiteral("hseparatorright")));
    EXPECT_FALSE(broken->BindingVisible(QStringLiteral("editbutton")));
    EXPECT_TRUE(broken->BindingVisible(QStringLiteral("deletebutton")));

    // Set headings in bold, then the modules that take part in links; the display does not.
    EXPECT_EQ(Filter(), (QStringList{QStringLiteral("(all modules)"), QStringLiteral("\u25BC Hall"), input->GetName(),
                                     output->GetName(), measure->GetName(), QStringLiteral("\u25BC Plant"),
                                     breaker->GetName()}));
    // Indices 1 and 5 are the headings of Hall and Plant in the list checked above.
    for (const int heading : {1, 5})
        EXPECT_TRUE(page->FilterComboBox->itemData(heading, Qt::FontRole).value<QFont>().bold()) << heading;
    EXPECT_EQ(page->FilterComboBox->ItemIndex(), 0);
    // With "(all modules)" chosen there is no module whose LED could be switched, so the box
    // starts disabled.
    EXPECT_FALSE(page->LightCheckBox->isEnabled());
}

TEST_F(LinksTest, ProjectLinksShowAnAlarmWithoutItsAction)
{
    // A project link with an alarm but no action shows "Alarm 2" through the ko-text branch of
    // Side, without the ko icon, and it can still be edited.
    AddProject();
    struct Case {
        uint8_t valid;
        bool alarmIcon;
    } const cases[] = {{0, true}, {1, false}};
    for (const Case& c : cases) {
        auto* link = new TModulesLink;
        link->Trigger = input;
        link->TriggerEntity = 2;
        link->Alarm = 1;
        link->Valid = c.valid;
        ModuleSets.AddLink(link);
        // Clearing before each AddLinkItem keeps the case's link at index 0. The alarm icon is
        // shown only when Valid is 0.
        page->ListBox->Clear();
        page->AddLinkItem(link);
        const ui::ListBoxItem* item = page->ListBox->ItemAt(0);
        EXPECT_EQ(Side(item, QStringLiteral("right")), QStringLiteral("!Alarm 2"));
        EXPECT_FALSE(item->BindingVisible(QStringLiteral("iconkoright")));
        EXPECT_EQ(item->BindingVisible(QStringLiteral("iconalarmright")), c.alarmIcon);
        EXPECT_TRUE(item->BindingVisible(QStringLiteral("editbutton")));
    }
}

TEST_F(LinksTest, AFailedOrEmptyReadLeavesNoLinksButTheFilter)
{
    struct Case {
        const char* what;
        bool emptyEntry;   // the table holds one entry of two empty ids
        bool noInterface;
        // "*" accepts any single popup text. An empty string demands that no popup appears.
        QString error;     // empty: none; "*": any
    } const cases[] = {
        {"no interface", false, true, QStringLiteral("*")},
        {"only empty entries", true, false, QString()},
    };
    AddProject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A stale record is added in every case to prove that the read drops the project's links,
        // whether it fails or finds only empty entries.
        auto* stale = new TModulesLink;
        stale->Trigger = input;
        stale->Action = output;
        ModuleSets.AddLink(stale);
        popups.texts.clear();
        // The port is saved here and restored at the end of the case, so the next case and later
        // tests reach the simulated bus again.
        const QString port = global::Preferences.comPort;
        if (c.emptyEntry)
            Bus().addLink(~0ull, ~0ull);
        if (c.noInterface)
            global::Preferences.comPort = QStringLiteral("/dev/null/none");

        OpenPage();
        if (c.error.isEmpty()) {
            EXPECT_TRUE(popups.texts.isEmpty());
        } else if (c.error == u"*") {
            EXPECT_EQ(popups.texts.size(), 1) << popups.texts.join(u'|').toStdString();
        } else {
            EXPECT_EQ(popups.texts, QStringList{c.error});
        }
        EXPECT_EQ(page->ListBox->Count(), 0);
        EXPECT_TRUE(ModuleSets.Links.empty());
        // Even without any link, the filter keeps the same seven entries that the first test
        // lists.
        EXPECT_EQ(Filter().size(), 7);
        global::Preferences.comPort = port;
        // Leaving the page makes the next OpenPage a fresh show, which reads the field again.
        mainForm->ShowMainMenu();
    }
}

// The interface answers the read of an empty link table with exception 1: a field without links, no failure.
TEST_F(LinksTest, AfterTheLastLinkIsDeletedThePageOpensEmptyAndAddMakesTheFirst)
{
    AddProject();
    LinkInput2ToOutput1();
    Bus().addLink(input->IdCode, output->IdCode);
    OpenPage();
    ASSERT_EQ(page->ListBox->Count(), 1);
    // The scripted "buttonYes" confirms the delete question, so the only link leaves the field.
    popups.answers = {QStringLiteral("buttonYes")};
    ClickItemPart(0, "deletebutton");
    ASSERT_TRUE(Bus().links().isEmpty());

    mainForm->ShowMainMenu();
    // UpdateButtons refreshes the menu after the empty field. The links button must stay enabled
    // so that the first link can be added.
    menu->UpdateButtons();
    // Two visits prove that the empty answer is a success every time: no popup, an empty list, and
    // FieldLinksRead set.
    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        popups.texts.clear();
        ASSERT_TRUE(menu->LinksConfigButton->isEnabled());
        Click(menu->LinksConfigButton);
        EXPECT_EQ(mainForm->currentPage, page);
        EXPECT_TRUE(popups.texts.isEmpty()) << popups.texts.join(u'|').toStdString();
        EXPECT_EQ(page->ListBox->Count(), 0);
        EXPECT_TRUE(ModuleSets.FieldLinksRead);
        mainForm->ShowMainMenu();
        menu->UpdateButtons();
    }

    Click(menu->LinksConfigButton);
    // Add opens the link editor with the trigger choice enabled. No record is created merely by
    // opening it.
    Click(page->AddButton);
    auto* editor = qobject_cast<TLinkConfigForm*>(FindForm(kLinkConfigFormName));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(mainForm->currentPage, editor);
    EXPECT_TRUE(editor->TriggerModuleComboBox->isEnabled());
    EXPECT_TRUE(ModuleSets.Links.empty());
}

// ---- the filter and the LED

TEST_F(LinksTest, TheFilterShowsAModulesLinksAndSwitchesItsLed)
{
    AddProject();
    LinkInput2ToOutput1();
    Bus().addLink(input->IdCode, output->IdCode);
    Bus().addLink(measure->IdCode, breaker->IdCode);
    Bus().addLink(measure->IdCode, input->IdCode);
    OpenPage();
    ASSERT_EQ(page->ListBox->Count(), 3);

    // The input is trigger of the first link and action of the third, in project order.
    ChooseFilter(2);
    // Choosing the input keeps the links where it is the trigger or the action, in project order.
    EXPECT_EQ(Shown(), (QStringList{Row(Name(input), Name(output)), Row(Name(measure), Name(input))}));
    const ui::ListBoxItem* first = page->ListBox->ItemAt(0);
    // Choosing the entry already shown must not rebuild the list, so the same item pointer remains
    // at index 0.
    ChooseFilter(2);
    EXPECT_EQ(page->ListBox->ItemAt(0), first) << "the entry shown rebuilds nothing";
    // A heading cannot be chosen. The selection goes back to 2 and the list is left as it was.
    ChooseFilter(5);   // the heading of "Plant"
    EXPECT_EQ(page->FilterComboBox->ItemIndex(), 2);
    EXPECT_EQ(page->ListBox->ItemAt(0), first);

    // The box follows the module's LED flag; its mark follows the simulator's LED.
    for (int index = 2; index <= 4; ++index) {
        ChooseFilter(index);
        const TModule* module = page->FilterComboBox->Object<TModule>(index);
        EXPECT_EQ(page->LightCheckBox->isEnabled(), (module->Model->GetFlags() & mfDiagnosticLed) != 0)
            << module->ModelType();
    }
    ChooseFilter(2);
    ASSERT_TRUE(page->LightCheckBox->isEnabled());
    // Two clicks switch the simulated LED on and then off, and the tick follows the bus each time.
    for (const bool on : {true, false}) {
        Click(page->LightCheckBox);
        EXPECT_EQ(Bus().led(input->IdCode), on);
        EXPECT_EQ(page->LightCheckBox->isChecked(), on);
    }
    // With the input silent, the click cannot reach it. The box ends unticked, the LED stays off,
    // and no popup appears.
    Bus().addFault(peers::BusFault(peers::BusFaultKind::Silent).unit(input->IdCode).repeat(-1));
    Click(page->LightCheckBox);
    EXPECT_FALSE(page->LightCheckBox->isChecked());
    EXPECT_FALSE(Bus().led(input->IdCode));
    EXPECT_TRUE(popups.texts.isEmpty()) << popups.texts.join(u'|').toStdString();
    // Faults are removed so that the refresh below reaches the bus.
    Bus().clearFaults();

    // A refresh goes back to every link with the box disabled; with no module chosen a click unticks it.
    page->LightCheckBox->setChecked(true);
    // Refresh goes back to "(all modules)" and all three links, and disables the box even though
    // it was ticked.
    Click(page->RefreshButton);
    EXPECT_EQ(page->FilterComboBox->ItemIndex(), 0);
    EXPECT_EQ(page->ListBox->Count(), 3);
    EXPECT_FALSE(page->LightCheckBox->isEnabled());
    // The handler is called directly because a click cannot reach a disabled box. With no module
    // chosen, it unticks.
    page->LightCheckBoxClick();
    EXPECT_FALSE(page->LightCheckBox->isChecked());
}

// ---- deleting

TEST_F(LinksTest, AnOnlineDeleteResetsBothModulesAndUnlinksThem)
{
    AddProject();
    LinkInput2ToOutput1();
    // Input 2 raises an alarm and triggers the link; every input carries other bits the delete must keep.
    Bus().setValues(input->IdCode, peers::BusArea::Holding, RegisterOf(input, "Options 1"), {0x31});
    Bus().setValues(input->IdCode, peers::BusArea::Holding, RegisterOf(input, "Options 2"), {0x37});
    Bus().setValues(input->IdCode, peers::BusArea::Holding, RegisterOf(input, "Options 3"), {0x25});
    Bus().addLink(input->IdCode, output->IdCode);
    Bus().addLink(measure->IdCode, breaker->IdCode);
    OpenPage();
    ASSERT_EQ(page->ListBox->Count(), 2);

    // Answering "buttonNo" must leave the project records, the field table and the loop exactly as
    // they were.
    popups.answers = {QStringLiteral("buttonNo")};
    ClickItemPart(0, "deletebutton");
    EXPECT_EQ(popups.texts, QStringList{kConfirmDelete});
    EXPECT_EQ(ModuleSets.Links.size(), 2u);
    EXPECT_EQ(Bus().links().size(), 2);
    EXPECT_FALSE(LoopRunning());

    popups.texts.clear();
    popups.answers = {QStringLiteral("buttonYes")};
    ClickItemPart(0, "deletebutton");
    EXPECT_EQ(popups.texts, QStringList{kConfirmDelete});
    // Only the other pair is left in the field table.
    EXPECT_EQ(Bus().links(), (Pairs{{measure->IdCode, breaker->IdCode}}));
    EXPECT_EQ(FieldRegisters(input, QStringLiteral("Options 1")), QList<uint16_t>{0x11});
    EXPECT_EQ(FieldRegisters(input, QStringLiteral("Options 2")), QList<uint16_t>{0x15});
    EXPECT_EQ(FieldRegisters(input, QStringLiteral("Options 3")), QList<uint16_t>{0x05});
    // Both map positions of the output end at 0x8000, the value LinkInput2ToOutput1 writes to the
    // free position 2.
    for (const char* position : {"Map position 1", "Map position 2"})
        EXPECT_EQ(FieldRegisters(output, QString::fromLatin1(position)), QList<uint16_t>{0x8000}) << position;
    // The project's copy of the freed position no longer counts as valid.
    EXPECT_FALSE(output->FindVariable(QStringLiteral("Map position 1"))->Valid.load());
    EXPECT_FALSE(LoopRunning()) << "the loop the delete started is stopped";
    // On success the page reports the delete in its hint label and drops the item.
    EXPECT_EQ(page->HintLabel->text(), QStringLiteral("Module link deleted"));
    EXPECT_EQ(Shown(), QStringList{Row(Name(measure), Name(breaker))});
}

TEST_F(LinksTest, AFailedDeleteSaysSoAndTheListNeverKeepsAFreedLink)
{
    struct Case {
        const char* what;
        bool online;
        QByteArray refused;   // the request the interface (outer PDU) or the input module (inner PDU) refuses
        bool refuseAtInput;
        QString error;        // empty: the delete succeeds
        size_t recordsAfter;
        bool unlinkSent;
    };
    AddProject();
    // The error codes are compared as written. In the "refused unlink" case the record is gone
    // even though the field keeps the pair. A refused reset write keeps both records and never
    // sends the unlink.
    const Case cases[] = {
        // The link command is the only tunnelled request of 25 bytes.
        {"refused unlink", true, Bytes({0x42, 0x00, 0x1E}), false, kDeleteError.arg(QStringLiteral("0003-0304")), 1, true},
        {"refused reset write", true, WriteOf(RegisterOf(input, "Options 2")), true,
         kDeleteError.arg(QStringLiteral("00FF-0304")), 2, false},
        {"offline", false, {}, false, QString(), 1, false},
    };
    // Every case leaves both pairs in the field.
    Bus().addLink(input->IdCode, output->IdCode);
    Bus().addLink(measure->IdCode, breaker->IdCode);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A delete forgets the freed map positions; the project knows them again for the next case.
        LinkInput2ToOutput1();
        Bus().setValues(input->IdCode, peers::BusArea::Holding, RegisterOf(input, "Options 2"), {0x37});
        OpenPage(c.online);
        ASSERT_EQ(page->ListBox->Count(), 2);
        // A refused write is answered by the input unit inside the tunnel. Any other refused
        // request is refused by the line, with code 4, for every request starting with the prefix.
        if (c.refuseAtInput)
            Bus().addFault(peers::BusFault(peers::BusFaultKind::InnerException)
                               .unit(input->IdCode)
                               .prefix(c.refused)
                               .with(4)
                               .repeat(-1));
        else if (!c.refused.isEmpty())
            Bus().line().addFault(peers::ModbusRtuLine::Fault().prefix(c.refused).code(4).repeat(-1));
        // Requests are counted before the click, so only the delete's own requests are scanned
        // below.
        const qsizetype before = Bus().requests().size();
        popups.texts.clear();
        popups.answers = {QStringLiteral("buttonYes")};

        ClickItemPart(0, "deletebutton");
        // The confirmation is text 0. value(1) gives an empty string when no second popup appears,
        // which is what the offline case expects.
        EXPECT_EQ(popups.texts.value(1), c.error);
        EXPECT_EQ(Bus().links().size(), 2) << "the field keeps the pair";
        bool unlinkSent = false;
        bool writeSent = false;
        for (const peers::BusRequest& request : Bus().requests().mid(before)) {
            // The unlink is recognised by its prefix whether it travels tunnelled or as a direct
            // request.
            unlinkSent |= request.tunnel ? request.inner.startsWith(Bytes({0x67, 0x34}))
                                         : request.pdu.startsWith(Bytes({0x67, 0x34}));
            // Only tunnelled requests starting with 0x10 count as writes, the same first byte that
            // WriteOf builds.
            writeSent |= request.tunnel && request.inner.startsWith(Bytes({0x10}));
        }
        EXPECT_EQ(unlinkSent, c.unlinkSent);
        // An offline delete must write nothing to any module.
        if (!c.online) {
            EXPECT_FALSE(writeSent);
        }
        if (!c.error.isEmpty()) {
            EXPECT_EQ(ModuleSets.Links.size(), c.recordsAfter);
            // Every item must still point at a record in ModuleSets.Links, so the list never holds
            // a link that has been removed.
            for (int i = 0; i < page->ListBox->Count(); ++i) {
                const auto* link = ui::TagObject<TModulesLink>(page->ListBox->ItemAt(i));
                EXPECT_NE(std::find(ModuleSets.Links.begin(), ModuleSets.Links.end(), link), ModuleSets.Links.end());
            }
            EXPECT_EQ(page->ListBox->Count(), int(c.recordsAfter));
        }
        EXPECT_FALSE(LoopRunning());

        // The field still has the link: Refresh brings it back.
        Bus().clearFaults();
        Bus().line().clearFaults();
        // Once the faults are gone, Refresh reads the field again, and both pairs come back as two
        // items.
        Click(page->RefreshButton);
        EXPECT_EQ(page->ListBox->Count(), 2);
        mainForm->ShowMainMenu();
    }
}

// ---- leaving, hidden commands, texts

TEST_F(LinksTest, BackAndHomeStopTheLoopOnlyOnline)
{
    AddProject();
    Bus().addLink(input->IdCode, output->IdCode);
    struct Case {
        const char* what;
        bool online;
        bool home;
    } const cases[] = {{"Back online", true, false}, {"Home online", true, true},
                       {"Back offline", false, false}, {"Home offline", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenPage(c.online);
        EXPECT_EQ(page->OnlineButton->isVisible(), c.online);
        // The loop is started by hand here, so the test can see whether leaving the page stops it.
        ModuleSets.VariablesLoop(true, 1, 0, global::Preferences.comPort);
        Click(c.home ? page->HomeButton : page->BackButton);
        // Back and Home stop the loop only when the page is online. Offline, the loop keeps
        // running.
        EXPECT_EQ(LoopRunning(), !c.online);
        EXPECT_EQ(mainForm->currentPage, mainForm->MenuForm());
        // Stopping the loop here gives the next case a clean start.
        ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
    }
}

TEST_F(LinksTest, TheModuleSetsPageHandsOverWithItsOnlineState)
{
    AddProject();
    Bus().addLink(input->IdCode, output->IdCode);
    auto* sets = qobject_cast<TModuleSetsForm*>(FindForm(kModuleSetsFormName));
    for (const bool online : {true, false}) {
        SCOPED_TRACE(online);
        sets->Open(online);
        mainForm->ShowPage(sets->vgScene);
        // The sets page runs the loop only when it is online. Handing over to the links page stops
        // it either way.
        EXPECT_EQ(LoopRunning(), online);
        sets->PushAndLinkButtonClick();
        EXPECT_FALSE(LoopRunning());
        EXPECT_EQ(mainForm->currentPage, page);
        // The links page takes over the online state of the sets page, and its list shows the one
        // stored link.
        EXPECT_EQ(page->Online(), online);
        EXPECT_EQ(page->OnlineButton->isVisible(), online);
        EXPECT_EQ(page->ListBox->Count(), 1);
        EXPECT_TRUE(popups.texts.isEmpty()) << popups.texts.join(u'|').toStdString();
        mainForm->ShowMainMenu();
    }
}

TEST_F(LinksTest, ProgrammingButtonsAreNeverShownAndTextsFollowTheLanguage)
{
    AddProject();
    Bus().addLink(input->IdCode, output->IdCode);
    OpenPage();
    // The P&L buttons stay hidden while their texts remain set, and the update timer is never
    // started.
    for (QPushButton* button : {page->StartPnlButton, page->StopPnlButton})
        EXPECT_FALSE(button->isVisibleTo(page)) << button->objectName().toStdString();
    EXPECT_EQ(page->StartPnlButton->text(), QStringLiteral("START P&L"));
    EXPECT_EQ(page->StopPnlButton->text(), QStringLiteral("STOP P&L"));
    EXPECT_FALSE(page->UpdateTimer->isActive());
    EXPECT_EQ(page->HeaderTitleLabel->text(), QStringLiteral("Push and link"));
    EXPECT_EQ(page->FilterComboBox->itemText(0), QStringLiteral("(all modules)"));

    // The language file supplies one key from [Common] and five from [Links], so every checked
    // control shows a distinct text.
    AddLanguage("XXX", 0x0407,
                "[Common]\nOnline=C1\n[Links]\nHeaderTitle=L1\nLeftTitle=L2\nRefreshButton=L3\nAddButton=L4\n"
                "AllModules=L5\n");
    // New forms are created so that they pick up the added language.
    CreateForms();
    ShowMainWindow();
    // The start-up put the shipped catalogue in place of the test one: the project's modules would keep models
    // freed with it. The project is made again on the test catalogue, over the same units.
    Reset();
    LoadCatalogue();
    // Reset cleared this value, so it is set again before the project is rebuilt.
    ModuleSets.InterfaceAddress = 248;
    AddProject(false);
    // CreateForms replaced the forms, so the old page pointer is stale.
    page = qobject_cast<TLinksForm*>(FindForm(kLinksFormName));
    uiTexts->SelectLanguage(0x0407, true);
    // Broadcasting the texts-changed message makes every form apply the selected language.
    SendToAllForms(ui::kTextsChangedMessage, 0, 0);
    const std::pair<QWidget*, const char*> expected[] = {
        {page->OnlineButton, "C1"}, {page->HeaderTitleLabel, "L1"}, {page->LeftTitleLabel, "L2"},
        {page->RefreshButton, "L3"}, {page->AddButton, "L4"},
    };
    // Labels and buttons are both read through text(), so one check covers both kinds of control.
    for (const auto& [control, text] : expected) {
        const QString shown = qobject_cast<QLabel*>(control) ? static_cast<QLabel*>(control)->text()
                                                              : static_cast<QAbstractButton*>(control)->text();
        EXPECT_EQ(shown, QString::fromLatin1(text)) << control->objectName().toStdString();
    }
    OpenPage();
    // The first filter entry is built when the page opens, so it already shows the new language.
    EXPECT_EQ(page->FilterComboBox->itemText(0), QStringLiteral("L5"));

    for (const int ready : {1, 0}) {
        // The top-icons message with ready 1 shows the update icon panel, and with ready 0 hides
        // it.
        SendToAllForms(kTopIconsMessage, 1, ready);
        EXPECT_EQ(page->SoftwareUpdateIconPanel->isVisibleTo(page), ready == 1);
    }
}

} // namespace
