// The module sets page: its save checks, adding, duplicating and deleting sets, the grid, the question before
// leaving with unsaved edits, its texts, and its work with the field on the simulated bus.
#include "tests/dravik/editor/EditorFixture.h"

#include "dravik/app/EditorPages.h"
#include "dravik/editor/ModSets.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tests/support/HintChecks.h"
#include "tests/support/PageChecks.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>

#include <algorithm>

using namespace dravik;

namespace {

// A refused save shows this prefix followed by the reason for the refusal, so the expected popup
// text is built as kErrorSaving plus one of the texts below.
const QString kErrorSaving = QStringLiteral("An error occurred saving module set configuration.\n");
const QString kInvalidName = QStringLiteral("Specified name is invalid.\nPlease insert a different name.");
const QString kInvalidAddress = QStringLiteral("Specified address is invalid.\nPlease insert a different address.");
const QString kDuplicatedName =
    QStringLiteral("A module set with the same name is already present.\nPlease insert a different name.");
const QString kDuplicatedAddress =
    QStringLiteral("A module set with the same address is already present.\nPlease insert a different address.");
// Every way of leaving the page with unsaved edits must ask exactly this question; the
// unsaved-edits test compares the whole popup text against it.
const QString kConfirmLeave = QStringLiteral("You have unsaved changes.\n\nAre you sure you want to leave this page?");

// The sets of the project as "name@address", in the project's order.
QStringList Project()
{
    // Reads ModuleSets.Sets directly, so the order is the project's storage order and not the
    // address order the list shows. The save test sorts its expectation to compare the two.
    QStringList sets;
    for (const TModuleSet* set : ModuleSets.Sets)
        sets << QStringLiteral("%1@%2").arg(set->Name).arg(set->Address);
    return sets;
}

// The sets a list or grid shows, as "name@address"; the add tile as "+".
QStringList Shown(const ui::ListBox* box)
{
    QStringList shown;
    // Walks every entry, including a grid's trailing add tile, so a grid's result is one longer
    // than the list's.
    for (int i = 0; i < box->Count(); ++i) {
        const ui::ListBoxItem* item = box->ItemAt(i);
        // An item without a tag is written as "+"; every tagged item is written from its name and
        // address bindings.
        shown << (ui::Tag(item) ? item->Binding(QStringLiteral("name")) + u'@' + item->Binding(QStringLiteral("address"))
                                : QStringLiteral("+"));
    }
    return shown;
}

// The page under test is reached through the fixture's form lookup. The helpers below drive it
// through clicks and typing, so its own handlers run as they would for a user.
class ModSetsTest : public EditorFixture {
public:
    // qobject_cast yields nullptr when no form has this name or the form has another type; SetUp
    // then stops each test before it touches page.
    ModSetsTest() { page = qobject_cast<TModuleSetsForm*>(FindForm(kModuleSetsFormName)); }

    // ASSERT_NE here aborts the whole test, so no test body runs on a missing page.
    void SetUp() override { ASSERT_NE(page, nullptr); }

    // The page as the menu opens it.
    void OpenPage(bool online = false)
    {
        // The online flag reaches the page through Open; the scene is then shown in the main form,
        // in the same order the menu uses.
        page->Open(online);
        mainForm->ShowPage(page->vgScene);
    }

    // Selecting everything first makes the typed text replace the old text instead of being
    // inserted into it.
    void Retype(QLineEdit* box, const QString& text)
    {
        box->selectAll();
        Type(box, text);
    }
    // Selecting the spin box text makes the typed number replace the value. For example, with 13
    // shown, typing 15 gives 15 and not 1315.
    void TypeAddress(int address)
    {
        page->SetAddressSpinBox->selectAll();
        Type(page->SetAddressSpinBox, QString::number(address));
    }
    static void ClickItem(ui::ListBoxItem* item) { ClickAt(item, item->rect().center()); }
    // The add popup must be open before one of its items can be clicked; the assertion stops the
    // helper if the Add button did not open it.
    void ChooseAdd(ui::ListBoxItem* item)
    {
        Click(page->AddButton);
        ASSERT_TRUE(page->AddPopup->isVisible());
        ClickItem(item);
    }
    // A click on a part of the index'th tile of the grid.
    void ClickTilePart(int index, const char* part)
    {
        // part names a binding inside the tile. The tests use "deletebutton", "editbutton" and
        // "background".
        QWidget* widget = page->GridBox->ItemAt(index)->FindBinding(QString::fromLatin1(part));
        ClickAt(widget, widget->rect().center());
    }

    // Replaced in the language test after CreateForms builds new forms, because the old pointer
    // then refers to the earlier form.
    TModuleSetsForm* page = nullptr;
    // As used below, texts collects the messages shown, and answers holds the buttons queued to
    // reply to the questions that follow.
    Popups popups;
};

TEST_F(ModSetsTest, SaveChecksRefuseWithTheirTextAndLeaveTheProjectAsItWas)
{
    struct Case {
        const char* what;
        // The index is into the list, which is ordered by address, so 0 is Alpha and 1 is Beta.
        int select; // -1: a new set
        const char* name;
        // An address of 0 is only typed for the "address 0" case; see the condition in the loop.
        int address; // 0: left as shown
        QString error;
        // Left empty for refused cases, which compare against before instead.
        QStringList project; // after a save that passed
    };
    const QStringList before = {QStringLiteral("Alpha@11"), QStringLiteral("Beta@12")};
    // The cases cover a blank name, trimming, name clashes that differ only in case, an address
    // taken by another set, an edited set keeping or changing its own address, and the
    // out-of-range addresses 0 and 248. For example, "  Gamma  " on a new set saves as Gamma at
    // the proposed address 13, after 11 and 12.
    const Case cases[] = {
        {"blanks only", -1, "   ", 0, kInvalidName, {}},
        {"trimmed", -1, "  Gamma  ", 0, {}, before + QStringList{QStringLiteral("Gamma@13")}},
        {"case-only rename", 0, "ALPHA", 0, kDuplicatedName, {}},
        {"new set, other case of a name", -1, "beta", 20, kDuplicatedName, {}},
        {"new set, taken address", -1, "Delta", 12, kDuplicatedAddress, {}},
        {"edited set, taken address", 0, "Alpha", 12, kDuplicatedAddress, {}},
        {"edited set, unchanged address", 1, "Beta two", 0, {},
         {QStringLiteral("Alpha@11"), QStringLiteral("Beta two@12")}},
        {"edited set, new address", 1, "Beta", 9, {}, {QStringLiteral("Alpha@11"), QStringLiteral("Beta@9")}},
        {"address 0", -1, "Eps", 0, kInvalidAddress, {}},
        {"address 248", -1, "Eps", 248, kInvalidAddress, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh project holding Alpha@11 and Beta@12, so no case sees an
        // earlier case's save.
        Reset();
        LoadCatalogue();
        AddSet(QStringLiteral("Alpha"), 11);
        AddSet(QStringLiteral("Beta"), 12);
        OpenPage();
        if (c.select < 0)
            ChooseAdd(page->AddListBoxItem);
        else
            ClickItem(page->ListBox->ItemAt(c.select));
        // Cleared after the selection, so the checks below show that only a save that passed sets
        // the flag.
        ModuleSets.Modified = false;
        // The address first: typing a name makes it follow a later address.
        if (c.address != 0 || std::string(c.what) == "address 0")
            TypeAddress(c.address);
        Retype(page->NameTextBox, QString::fromUtf8(c.name));
        // Only the popups raised by this save are compared.
        popups.texts.clear();
        Click(page->SaveButton);

        // A refusal shows one popup and leaves both the project and the Modified flag as they
        // were. The Save button stays enabled, so the user can correct the edit.
        if (!c.error.isEmpty()) {
            EXPECT_EQ(popups.texts, QStringList{kErrorSaving + c.error});
            EXPECT_EQ(Project(), before);
            EXPECT_FALSE(ModuleSets.Modified.load());
            EXPECT_TRUE(page->SaveButton->isEnabled()) << "the edits stay to be mended";
            continue;
        }
        EXPECT_TRUE(popups.texts.isEmpty()) << popups.texts.join(u'|').toStdString();
        EXPECT_EQ(Project(), c.project);
        // The list is ordered by address while the project keeps its storage order. For example,
        // "edited set, new address" leaves the project as Alpha@11, Beta@9, but the list shows
        // Beta@9 first because 9 is less than 11.
        EXPECT_EQ(Shown(page->ListBox), [&] {
            QStringList sorted = c.project;
            std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
                return a.section(u'@', 1).toInt() < b.section(u'@', 1).toInt();
            });
            return sorted;
        }());
        // Both the name box and the selected entry show the trimmed name, not the typed one.
        EXPECT_EQ(page->NameTextBox->text(), QString::fromUtf8(c.name).trimmed());
        EXPECT_EQ(page->ListBox->Selected()->Binding(QStringLiteral("name")), QString::fromUtf8(c.name).trimmed());
        EXPECT_TRUE(ModuleSets.Modified.load());
        // After a save there is nothing left to save, and the saved set can now have modules or be
        // deleted.
        EXPECT_FALSE(page->SaveButton->isEnabled());
        EXPECT_TRUE(page->ModulesButton->isEnabled());
        EXPECT_TRUE(page->DeleteButton->isEnabled());
        EXPECT_EQ(HintText(page), QStringLiteral("Module set saved"));
    }
}

TEST_F(ModSetsTest, AddProposesTheNextAddressAndANameThatFollowsIt)
{
    AddSet(QStringLiteral("Eleven"), 11);
    AddSet(QStringLiteral("Twelve"), 12);
    OpenPage();
    ChooseAdd(page->AddListBoxItem);
    EXPECT_FALSE(page->AddPopup->isVisible());
    // A new set has no entry until it is saved, so nothing in the list is selected.
    EXPECT_EQ(page->ListBox->ItemIndex(), -1);
    // With 11 and 12 taken, the proposal is one past the highest address: 13.
    EXPECT_EQ(page->SetAddressSpinBox->value(), 13);
    EXPECT_EQ(page->NameTextBox->text(), ModuleSets.NewSetName(13));
    EXPECT_TRUE(page->SaveButton->isEnabled());
    EXPECT_FALSE(page->ModulesButton->isEnabled());
    EXPECT_FALSE(page->DeleteButton->isEnabled());
    // The flag marks a name proposed by the page rather than typed by the user.
    EXPECT_TRUE(page->AutomaticName());

    // While the name is automatic, changing the address renames the set through NewSetName for the
    // new address.
    TypeAddress(15);
    EXPECT_EQ(page->NameTextBox->text(), ModuleSets.NewSetName(15));
    // Typing a name clears the flag; from then on, the address change to 16 leaves the name alone.
    Retype(page->NameTextBox, QStringLiteral("Typed"));
    EXPECT_FALSE(page->AutomaticName());
    TypeAddress(16);
    EXPECT_EQ(page->NameTextBox->text(), QStringLiteral("Typed")) << "a typed name never changes by itself";

    Click(page->SaveButton);
    // A new set is appended to the project, so it comes last in project order whatever its
    // address.
    EXPECT_EQ(Project().last(), QStringLiteral("Typed@16"));
    EXPECT_FALSE(page->AutomaticName()) << "a selection clears the flag";
}

// A saved group's typed name stays over an address change too.
TEST_F(ModSetsTest, ATypedNameOfASavedGroupSurvivesAnAddressChange)
{
    AddSet(QStringLiteral("Hall"), 11);
    OpenPage();
    // Selecting a saved set loads its name and address into the boxes.
    ClickItem(page->ListBox->ItemAt(0));
    Retype(page->NameTextBox, QStringLiteral("Stairs"));
    TypeAddress(20);
    EXPECT_EQ(page->NameTextBox->text(), QStringLiteral("Stairs"));
    Click(page->SaveButton);
    EXPECT_EQ(Project(), QStringList{QStringLiteral("Stairs@20")});
}

TEST_F(ModSetsTest, ProposalsStayInTheGroupRange)
{
    // advanced sets ModuleSets.AdvancedAddressing for the case; proposed is the address both Add
    // and Duplicate must offer.
    struct Case {
        bool advanced;
        std::vector<uint8_t> taken;
        int proposed;
    };
    // As the expected values read, the proposal is one past the highest taken address other than
    // 247, or 11 (1 with advanced addressing) when no other address is taken. For example, {1, 2,
    // 247} with advanced addressing gives 3.
    const Case cases[] = {
        {false, {247}, 11},
        {false, {11, 12, 247}, 13},
        {true, {1, 2, 247}, 3},
        {false, {11, 12}, 13},
    };
    for (const Case& c : cases) {
        Reset();
        LoadCatalogue();
        ModuleSets.AdvancedAddressing = c.advanced;
        // Each set is named after its address so the names never clash.
        for (uint8_t a : c.taken)
            AddSet(QStringLiteral("Set %1").arg(a), a);
        OpenPage();
        ChooseAdd(page->AddListBoxItem);
        // On failure the message prints the advanced flag and the last taken address, to tell the
        // cases apart.
        EXPECT_EQ(page->SetAddressSpinBox->value(), c.proposed) << c.advanced << ' ' << c.taken.back();
        // Duplicating the first set must land on the same address that Add proposed. A Yes is
        // queued for a question the switch away from the unsaved new set may raise.
        ClickItem(page->ListBox->ItemAt(0));
        popups.answers << QStringLiteral("buttonYes");
        ChooseAdd(page->DuplicateListBoxItem);
        EXPECT_EQ(ModuleSets.Sets.back()->Address, c.proposed);
    }
}

TEST_F(ModSetsTest, DuplicateCopiesTheModulesAsNewObjects)
{
    TModuleSet* source = AddSet(QStringLiteral("Source"), 11, {22, 23});
    // A known value is stored in the source's first variable, so the check can tell a copied value
    // from a default one.
    TVariable* v = source->Modules[0]->Variables.front().get();
    v->Store(1.0);
    // Cleared so that the later check shows the duplicate itself marks the project modified.
    ModuleSets.Modified = false;
    OpenPage();
    ChooseAdd(page->DuplicateListBoxItem);

    ASSERT_EQ(ModuleSets.Sets.size(), 2u);
    const TModuleSet* copy = ModuleSets.Sets.back();
    // The source holds 11, so the copy gets the next address, 12.
    EXPECT_EQ(copy->Address, 12);
    EXPECT_EQ(copy->Name, QStringLiteral("Group 12"));
    ASSERT_EQ(copy->Modules.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Each module of the copy is a different object from its source module, yet of the same
        // model.
        EXPECT_NE(copy->Modules[i], source->Modules[i]);
        EXPECT_EQ(copy->Modules[i]->Model, source->Modules[i]->Model);
    }
    // The copy carries over the stored value and marks it valid.
    EXPECT_EQ(copy->Modules[0]->Variables.front()->Value.load(), v->Value.load());
    EXPECT_TRUE(copy->Modules[0]->Variables.front()->Valid.load());
    EXPECT_TRUE(ModuleSets.Modified.load());
    EXPECT_EQ(page->ListBox->Selected()->Binding(QStringLiteral("name")), copy->Name);
    EXPECT_EQ(page->NameTextBox->text(), copy->Name);
    // The add tile stays after the copy's tile in the grid.
    EXPECT_EQ(Shown(page->GridBox).last(), QStringLiteral("+"));
    // The grid's selection follows to the copy, which is the second tile.
    EXPECT_EQ(page->GridBox->ItemIndex(), 1);
    EXPECT_EQ(HintText(page), QStringLiteral("Module set duplicated"));
}

TEST_F(ModSetsTest, ThirtyTwoSetsCloseEveryWayToAddOne)
{
    // The addresses run from 11 to 42, so each is distinct and none reaches 247.
    for (int i = 0; i < 32; ++i)
        AddSet(QStringLiteral("Set %1").arg(i), uint8_t(11 + i));
    OpenPage();
    EXPECT_FALSE(page->AddListBoxItem->isEnabled());
    EXPECT_FALSE(page->DuplicateListBoxItem->isEnabled());
    EXPECT_FALSE(page->AddButton->isEnabled());
    // Index 32 is the add tile, which follows the 32 set tiles.
    EXPECT_FALSE(page->GridBox->ItemAt(32)->isEnabled());

    // Open selects the first entry, so Delete removes that set after the queued Yes.
    popups.answers << QStringLiteral("buttonYes");
    Click(page->DeleteButton);
    // With one set gone, the grid's add tile moves to index 31 and becomes enabled again.
    ASSERT_EQ(ModuleSets.Sets.size(), 31u);
    EXPECT_TRUE(page->AddButton->isEnabled());
    EXPECT_TRUE(page->GridBox->ItemAt(31)->isEnabled());
}

TEST_F(ModSetsTest, DeleteAsksAndSelectsTheNeighbour)
{
    AddSet(QStringLiteral("A"), 11);
    AddSet(QStringLiteral("B"), 12);
    AddSet(QStringLiteral("C"), 13);
    ModuleSets.Modified = false;
    OpenPage();

    // A No must leave the project and the Modified flag untouched; only the question is shown.
    popups.answers << QStringLiteral("buttonNo");
    Click(page->DeleteButton);
    EXPECT_EQ(popups.texts, QStringList{QStringLiteral("Are you sure you want to delete this module set?")});
    EXPECT_EQ(Project().size(), 3);
    EXPECT_FALSE(ModuleSets.Modified.load());

    // The last entry, C, is deleted, so the selection falls back to the entry before it.
    ClickItem(page->ListBox->ItemAt(2));
    popups.answers << QStringLiteral("buttonYes");
    Click(page->DeleteButton);
    EXPECT_EQ(Project(), (QStringList{QStringLiteral("A@11"), QStringLiteral("B@12")}));
    EXPECT_EQ(page->ListBox->ItemIndex(), 1) << "the new last item";
    EXPECT_EQ(page->NameTextBox->text(), QStringLiteral("B"));
    // The grid holds the same sets as the list, followed by the add tile.
    EXPECT_EQ(Shown(page->GridBox), (QStringList{QStringLiteral("A@11"), QStringLiteral("B@12"), QStringLiteral("+")}));
    EXPECT_EQ(HintText(page), QStringLiteral("Module set deleted"));

    // The tile's own delete button deletes its set, whatever is selected.
    Click(page->GridViewButton);
    popups.answers << QStringLiteral("buttonYes");
    // Deletes A, the first tile, while B is the selected entry; the selection then rests on B at
    // index 0.
    ClickTilePart(0, "deletebutton");
    EXPECT_EQ(Project(), QStringList{QStringLiteral("B@12")});
    EXPECT_EQ(page->GridBox->ItemIndex(), 0);

    popups.answers << QStringLiteral("buttonYes");
    // Deleting the last set empties the page. The selection goes to -1, the name clears, both spin
    // boxes fall back to 1, and the edit controls become disabled.
    ClickTilePart(0, "deletebutton");
    EXPECT_TRUE(Project().isEmpty());
    EXPECT_EQ(page->ListBox->ItemIndex(), -1);
    EXPECT_EQ(page->NameTextBox->text(), QString());
    EXPECT_EQ(page->SetAddressSpinBox->value(), 1);
    EXPECT_EQ(page->InterfaceAddressSpinBox->value(), 1);
    EXPECT_FALSE(page->NameTextBox->isEnabled());
    EXPECT_FALSE(page->DeleteButton->isEnabled());
    EXPECT_FALSE(page->ViewButton->isEnabled());
    EXPECT_TRUE(ModuleSets.Modified.load());
}

TEST_F(ModSetsTest, TheGridHoldsTheListsSetsAndItsTilesLeadBack)
{
    // High is added first with the higher address; the list still shows Low first because entries
    // are ordered by address.
    AddSet(QStringLiteral("High"), 40);
    AddSet(QStringLiteral("Low"), 11);
    OpenPage();
    EXPECT_EQ(Shown(page->ListBox), (QStringList{QStringLiteral("Low@11"), QStringLiteral("High@40")}));

    ChooseAdd(page->AddListBoxItem);
    TypeAddress(20);
    Retype(page->NameTextBox, QStringLiteral("Mid"));
    // Mid@20 lands between Low and High, in both the list and the grid.
    Click(page->SaveButton);
    EXPECT_EQ(Shown(page->GridBox), (QStringList{QStringLiteral("Low@11"), QStringLiteral("Mid@20"),
                                                 QStringLiteral("High@40"), QStringLiteral("+")}));

    Click(page->GridViewButton);
    // The grid view is the second tab; its page style differs from the list's, as the style
    // lookups show.
    EXPECT_EQ(page->TabControl->ItemIndex(), 1);
    EXPECT_EQ(ui::StyleLookup(page->vgScene), QStringLiteral("RootDefaultStyle"));
    // Mid is still selected from its save and is at index 1 in both views.
    EXPECT_EQ(page->GridBox->ItemIndex(), 1) << "the grid's selection follows the list's";
    EXPECT_TRUE(page->GridBox->ItemAt(0)->BindingVisible(QStringLiteral("deletebutton")));
    // Offline, the add tile is shown, and set tiles show their delete buttons.
    EXPECT_TRUE(page->GridBox->ItemAt(3)->isVisible()) << "the add tile, offline";

    // A click on a tile's background selects that tile, and the list takes the same selection when
    // shown again.
    ClickTilePart(2, "background");
    Click(page->ListViewButton);
    EXPECT_EQ(page->TabControl->ItemIndex(), 0);
    EXPECT_EQ(ui::StyleLookup(page->vgScene), QStringLiteral("RootSystemConfigStyle"));
    EXPECT_EQ(page->NameTextBox->text(), QStringLiteral("High")) << "the list takes the grid's selection";

    Click(page->GridViewButton);
    // The edit button of a tile goes straight back to the list tab with that tile's set loaded.
    ClickTilePart(0, "editbutton");
    EXPECT_EQ(page->TabControl->ItemIndex(), 0);
    EXPECT_EQ(page->NameTextBox->text(), QStringLiteral("Low"));

    Click(page->GridViewButton);
    // The add tile starts a new set on the list tab. The proposal is 41, one past the highest
    // address, 40.
    ClickTilePart(3, "background");
    EXPECT_EQ(page->TabControl->ItemIndex(), 0);
    EXPECT_EQ(page->ListBox->ItemIndex(), -1);
    EXPECT_EQ(page->SetAddressSpinBox->value(), 41);
    EXPECT_TRUE(page->SaveButton->isEnabled());
}

// A group name wider than its list entry or grid tile is cut at its end with "\u2026" and shows whole in the entry's
// hint; a name that fits shows as it is, with no hint, also after a long one was renamed short.
TEST_F(ModSetsTest, ANameTooWideForItsEntryIsCutAtTheEndAndWholeInTheHint)
{
    const QString fits = QStringLiteral("Lighting");
    const QString wide = QStringLiteral("Spare feeders of the east wing, second floor");
    AddSet(fits, 11);
    AddSet(wide, 12);
    OpenPage();

    // The shown text must fit the label's contents width. ExpectFittedText then checks that the
    // text and the tooltip match either the whole name or a cut with its hint, as cut says.
    const auto check = [](const ui::ListBoxItem* item, const QString& whole, bool cut) {
        const auto* name = qobject_cast<const QLabel*>(item->FindBinding(QStringLiteral("name")));
        ASSERT_NE(name, nullptr);
        const QString shown = name->text();
        EXPECT_LE(name->fontMetrics().horizontalAdvance(shown), name->contentsRect().width()) << shown.toStdString();
        ExpectFittedText(shown, item->toolTip(), whole, cut);
    };
    struct Case {
        const char* what;
        const ui::ListBox* box;
        int index;
        QString whole;
        bool cut;
    } cases[] = {
        {"list, fits", page->ListBox, 0, fits, false},
        {"list, too wide", page->ListBox, 1, wide, true},
        {"grid, fits", page->GridBox, 0, fits, false},
        {"grid, too wide", page->GridBox, 1, wide, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c.box->ItemAt(c.index), c.whole, c.cut);
    }

    // Renaming the wide set to a short name must remove both the cut and the hint in both views.
    ClickItem(page->ListBox->ItemAt(1));
    // The box always holds the full name, whatever the entry shows.
    EXPECT_EQ(page->NameTextBox->text(), wide) << "the box edits the whole name";
    Retype(page->NameTextBox, QStringLiteral("Spare"));
    Click(page->SaveButton);
    for (const ui::ListBox* box : {page->ListBox, page->GridBox}) {
        SCOPED_TRACE(box->objectName().toStdString());
        check(box->ItemAt(1), QStringLiteral("Spare"), false);
    }
}

// A group renamed to 5,000 characters shows the whole name in the hint of its list entry and of its grid tile, on
// lines within the screen, whether the name has words or none.
TEST_F(ModSetsTest, TheHintOfANameWiderThanTheScreenShowsItWholeWithinTheScreen)
{
    AddSet(QStringLiteral("Lighting"), 11);
    OpenPage();
    // Sends an enter event to the item's centre, then waits until a hint window is current and
    // visible. The result is nullptr if none appears in time.
    const auto hover = [](ui::ListBoxItem* item) -> TFormattedHintWindow* {
        const QPointF at = item->rect().center();
        QEnterEvent enter(at, at, item->mapToGlobal(at));
        QApplication::sendEvent(item, &enter);
        const auto shown = [] {
            return TFormattedHintWindow::Current() && TFormattedHintWindow::Current()->isVisible();
        };
        return testsupport::waitFor(shown) ? TFormattedHintWindow::Current() : nullptr;
    };
    // One round uses a name with blanks and one uses a name without any, as LongName builds them.
    for (const bool blanks : {true, false}) {
        SCOPED_TRACE(blanks ? "words" : "one word");
        const QString name = LongName(blanks);
        // Reselecting the only entry before each round loads the current name into the box.
        ClickItem(page->ListBox->ItemAt(0));
        // Pasted over the old name: one edit of the whole text.
        page->NameTextBox->setFocus();
        page->NameTextBox->selectAll();
        // A key event carrying the whole name as its text inserts it in one go over the selected
        // old name.
        QKeyEvent paste(QEvent::KeyPress, 0, Qt::NoModifier, name);
        QApplication::sendEvent(page->NameTextBox, &paste);
        Click(page->SaveButton);
        // The round stops here if the saved name differs, because the hint checks would then
        // compare the wrong text.
        ASSERT_TRUE(Project() == QStringList{name + QStringLiteral("@11")}) << "the name saved as pasted";

        for (const bool grid : {false, true}) {
            SCOPED_TRACE(grid ? "grid" : "list");
            if (grid)
                Click(page->GridViewButton);
            ui::ListBoxItem* item = (grid ? page->GridBox : page->ListBox)->ItemAt(0);
            TFormattedHintWindow* hint = hover(item);
            ASSERT_NE(hint, nullptr);
            EXPECT_EQ(hint->Caption(), name);
            // The on-screen check is given the name with its blanks removed, as WithoutBlanks
            // returns it.
            ExpectHintWholeOnScreen(*hint, WithoutBlanks(name));
            // The leave event lets the hint go before the next view or round hovers again.
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(item, &leave);
        }
        // The next round selects through the list, so the list view is shown again.
        Click(page->ListViewButton);
    }
}

// Open shows the project as it is now, whatever the entries showed at the last Open: sets gone, new, renamed,
// moved, fewer and more of them, online and offline.
TEST_F(ModSetsTest, EveryOpenShowsTheProjectAsItIsNow)
{
    // These are the bindings of function icons; an entry shows functions if any one of them is
    // visible.
    const QStringList functions = {QStringLiteral("functionstate"), QStringLiteral("functioncommand"),
                                   QStringLiteral("functionmeasure"), QStringLiteral("linked")};
    const auto anyFunction = [&](const ui::ListBoxItem* item) {
        return std::any_of(functions.begin(), functions.end(),
                           [item](const QString& icon) { return item->BindingVisible(icon); });
    };
    TModuleSet* full = AddSet(QStringLiteral("Full"), 11, {22, 23, 31, 33});
    TModuleSet* north = AddSet(QStringLiteral("North"), 40);
    AddSet(QStringLiteral("South"), 20);
    OpenPage();
    // Full has modules, so its entry shows at least one function icon; the later check relies on
    // this.
    ASSERT_TRUE(anyFunction(page->ListBox->ItemAt(0)));
    // This selection and the Back before the changes must not survive into the next Open.
    page->ListBox->SetItemIndex(2);
    Click(page->BackButton);

    ModuleSets.DeleteSet(full);
    north->Name = QStringLiteral("Zenith");
    // Bare takes the address Full had, so it lands in the entry that showed Full, which must drop
    // Full's icons.
    AddSet(QStringLiteral("Bare"), 11);
    AddSet(QStringLiteral("First"), 5);
    OpenPage(true);
    const QStringList online = {QStringLiteral("First@5"), QStringLiteral("Bare@11"), QStringLiteral("South@20"),
                                QStringLiteral("Zenith@40")};
    EXPECT_EQ(Shown(page->ListBox), online);
    EXPECT_EQ(Shown(page->GridBox), online + QStringList{QStringLiteral("+")});
    // Online, the add tile exists in the grid but is hidden.
    EXPECT_FALSE(page->GridBox->ItemAt(4)->isVisibleTo(page->GridBox)) << "no add tile online";
    EXPECT_FALSE(anyFunction(page->ListBox->ItemAt(1))) << "the entry that showed Full shows Bare's functions";
    EXPECT_FALSE(anyFunction(page->GridBox->ItemAt(1)));
    for (ui::ListBox* box : {page->ListBox, page->GridBox})
        for (int i = 0; i < box->Count() - (box == page->GridBox ? 1 : 0); ++i) {
            const ui::ListBoxItem* item = box->ItemAt(i);
            // Open selects the first entry whatever was selected before.
            EXPECT_EQ(item->IsSelected(), i == 0) << i;
            EXPECT_FALSE(item->BindingVisible(QStringLiteral("arrow"))) << i;
            EXPECT_TRUE(item->BindingVisible(QStringLiteral("lightbutton"))) << i;
            // Online, the arrow and the delete button are hidden, and the light button is shown.
            EXPECT_FALSE(item->BindingVisible(QStringLiteral("deletebutton"))) << i;
        }
    EXPECT_EQ(page->NameTextBox->text(), QStringLiteral("First"));
    EXPECT_FALSE(page->AddButton->isEnabled());
    Click(page->BackButton);

    // Deleting from the back leaves Zenith, the first set in project order.
    while (ModuleSets.Sets.size() > 1)
        ModuleSets.DeleteSet(ModuleSets.Sets.back());
    OpenPage();
    EXPECT_EQ(Shown(page->ListBox), QStringList{QStringLiteral("Zenith@40")});
    EXPECT_EQ(Shown(page->GridBox), (QStringList{QStringLiteral("Zenith@40"), QStringLiteral("+")}));
    // Offline again, the add tile and the arrow come back.
    EXPECT_TRUE(page->GridBox->ItemAt(1)->isVisibleTo(page->GridBox)) << "the add tile, offline";
    EXPECT_TRUE(page->ListBox->ItemAt(0)->BindingVisible(QStringLiteral("arrow")));
    EXPECT_EQ(page->NameTextBox->text(), QStringLiteral("Zenith"));
    Click(page->BackButton);

    ModuleSets.DeleteSet(ModuleSets.Sets.back());
    OpenPage();
    EXPECT_EQ(page->ListBox->Count(), 0);
    // With no sets, the grid still holds the add tile.
    EXPECT_EQ(Shown(page->GridBox), QStringList{QStringLiteral("+")});
    EXPECT_TRUE(page->NameTextBox->text().isEmpty());
    EXPECT_FALSE(page->DeleteButton->isEnabled());
}

// On a project without sets the name and group address boxes are locked and look it under the page style: greyed
// beside what "Add new group" shows once it unlocks them.
TEST_F(ModSetsTest, TheLockedBoxesOfAnEmptyPageLookDisabled)
{
    // The colour checks depend on the application style sheet, so the test stops without it.
    ASSERT_FALSE(qApp->styleSheet().isEmpty()) << "the page style of the resource library";
    OpenPage();
    ASSERT_EQ(page->ListBox->Count(), 0);
    ASSERT_FALSE(page->NameTextBox->isEnabled());
    ASSERT_FALSE(page->SetAddressSpinBox->isEnabled());
    // The looks of the locked boxes are captured first, then compared with the same boxes once Add
    // unlocks them.
    const BoxFace lockedName = EditBoxFace(page->NameTextBox);
    const BoxFace lockedAddress = EditBoxFace(page->SetAddressSpinBox);

    ChooseAdd(page->AddListBoxItem);
    ASSERT_TRUE(page->NameTextBox->isEnabled());
    ASSERT_TRUE(page->SetAddressSpinBox->isEnabled());
    const BoxFace name = EditBoxFace(page->NameTextBox);
    const BoxFace address = EditBoxFace(page->SetAddressSpinBox);
    // The backgrounds must differ by at least kNoticeablyApart, and the address text by
    // kPlainlyApart.
    EXPECT_GE(ColourDistance(lockedName.background, name.background), kNoticeablyApart);
    EXPECT_GE(ColourDistance(lockedAddress.background, address.background), kNoticeablyApart);
    EXPECT_GE(ColourDistance(lockedAddress.text, address.text), kPlainlyApart);
}

TEST_F(ModSetsTest, UnsavedEditsAreConfirmedBeforeLeavingAndNoKeepsAll)
{
    AddSet(QStringLiteral("First"), 11);
    AddSet(QStringLiteral("Second"), 12);
    struct Case {
        const char* what;
        // act is one way of leaving the page or switching away from the edited set.
        std::function<void(ModSetsTest&)> act;
    };
    const Case cases[] = {
        {"Back", [](ModSetsTest& t) { Click(t.page->BackButton); }},
        {"Home", [](ModSetsTest& t) { Click(t.page->HomeButton); }},
        {"grid view", [](ModSetsTest& t) { Click(t.page->GridViewButton); }},
        {"Add", [](ModSetsTest& t) { t.ChooseAdd(t.page->AddListBoxItem); }},
        {"Duplicate", [](ModSetsTest& t) { t.ChooseAdd(t.page->DuplicateListBoxItem); }},
        {"Modules", [](ModSetsTest& t) { Click(t.page->ModulesButton); }},
        {"View", [](ModSetsTest& t) { Click(t.page->ViewButton); }},
    };
    // A No keeps the project unchanged, so each case starts again from the same two sets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenPage();
        // Second is selected and renamed without saving, which enables Save.
        ClickItem(page->ListBox->ItemAt(1));
        Retype(page->NameTextBox, QStringLiteral("Edited"));
        ASSERT_TRUE(page->SaveButton->isEnabled());
        popups.texts.clear();
        // Assigned, not appended, so exactly one No answers the question.
        popups.answers = {QStringLiteral("buttonNo")};
        c.act(*this);
        // Each case must raise the question exactly once.
        EXPECT_EQ(popups.texts, QStringList{kConfirmLeave});
        // After the No, the page stays current, the list tab stays, and the edit and its selection
        // stay as typed.
        EXPECT_EQ(mainForm->currentPage, page);
        EXPECT_EQ(page->TabControl->ItemIndex(), 0);
        EXPECT_EQ(page->NameTextBox->text(), QStringLiteral("Edited"));
        EXPECT_EQ(page->ListBox->ItemIndex(), 1);
        EXPECT_TRUE(page->SaveButton->isEnabled());
        EXPECT_EQ(Project(), (QStringList{QStringLiteral("First@11"), QStringLiteral("Second@12")}));
    }

    // Without edits nothing is asked; Yes leaves.
    OpenPage();
    popups.texts.clear();
    Click(page->BackButton);
    EXPECT_TRUE(popups.texts.isEmpty());
    EXPECT_EQ(mainForm->currentPage, menu);
    OpenPage();
    // Open selects the first entry, so this edit applies to First without a click.
    Retype(page->NameTextBox, QStringLiteral("Edited"));
    popups.answers = {QStringLiteral("buttonYes")};
    Click(page->HomeButton);
    EXPECT_EQ(mainForm->currentPage, menu);
}

TEST_F(ModSetsTest, TextsComeFromTheLanguageFileAndTheUpdateIconFollowsItsMessage)
{
    // Each text gets a short unique marker, so any control showing the wrong entry is caught.
    AddLanguage("XXX", 0x0407,
                "[Common]\nGridViewButton=G1\nListViewButton=G2\nOnline=G3\n"
                "[Module sets]\nHeaderTitle=S1\nModulesButton=S2\nLeftTitle=S3\nRightTitle=S4\nName=S5\n"
                "Address=S6\nInterfaceAddress=S7\nSetAddress=S8\nViewButton=S9\nSaveButton=S10\nDeleteButton=S11\n"
                "AddButton=S12\nDuplicateButton=S13\n");
    // The forms are built again to take the new language, so page must be looked up again.
    CreateForms();
    page = qobject_cast<TModuleSetsForm*>(FindForm(kModuleSetsFormName));
    ShowMainWindow();
    ASSERT_TRUE(uiTexts->SelectLanguage(0x0407, true) == false);
    OpenPage();
    const std::pair<QWidget*, const char*> expected[] = {
        {page->GridViewButton, "G1"}, {page->ListViewButton, "G2"},       {page->OnlineButton, "G3"},
        {page->HeaderTitleLabel, "S1"}, {page->ModulesButton, "S2"},      {page->LeftTitleLabel, "S3"},
        {page->RightTitleLabel, "S4"}, {page->NameLabel, "S5"},           {page->AddressLabel, "S6"},
        {page->InterfaceAddressLabel, "S7"}, {page->SetAddressLabel, "S8"}, {page->ViewButton, "S9"},
        {page->SaveButton, "S10"},     {page->DeleteButton, "S11"},
    };
    for (const auto& [control, text] : expected) {
        // Labels and buttons keep their text in different classes, so the control's type picks
        // which text to read.
        const QString shown = qobject_cast<QLabel*>(control) ? static_cast<QLabel*>(control)->text()
                                                              : static_cast<QAbstractButton*>(control)->text();
        EXPECT_EQ(shown, QString::fromLatin1(text)) << control->objectName().toStdString();
    }
    EXPECT_EQ(page->AddListBoxItem->Text(), QStringLiteral("S12"));
    EXPECT_EQ(page->DuplicateListBoxItem->Text(), QStringLiteral("S13"));
    // With no sets, the grid's only item is the add tile, and it shows the Add text.
    EXPECT_EQ(page->GridBox->ItemAt(0)->Binding(QStringLiteral("text")), QStringLiteral("S12"));

    // The icon panel's visibility follows the third argument of the message, both on and off.
    for (const int ready : {1, 0}) {
        SendToAllForms(kTopIconsMessage, 1, ready);
        EXPECT_EQ(page->SoftwareUpdateIconPanel->isVisibleTo(page), ready == 1);
    }
}

// ---- online, on the simulated bus

TEST_F(ModSetsTest, OnlineTheLoopReadsEveryConfigurationOnceAndTheIconsFollow)
{
    // Both field sets answer on the simulated bus; the third set is a plain set and is not
    // expected to be polled.
    TModuleSet* answering = AddFieldSet(QStringLiteral("Answering"), 11, {22, 23});
    TModuleSet* oneSilent = AddFieldSet(QStringLiteral("One silent"), 12, {22, 23});
    AddSet(QStringLiteral("Never polled"), 13);
    // Only the second module of One silent stays silent, and repeat(-1) keeps the fault for every
    // request.
    Bus().addFault(peers::BusFault(peers::BusFaultKind::Silent).unit(oneSilent->Modules[1]->IdCode).repeat(-1));
    // A configuration value in the field that the first pass brings into the project.
    TModule* first = answering->Modules[0];
    TVariable* setting = nullptr;
    // Picks the first configuration variable held in holding registers; that area is the one the
    // bus value is written to below.
    for (const auto& v : first->Variables)
        if (!setting && (v->Spec->PollMask & pmConfiguration) && RegisterAreaOf(v->Spec->Register) == raHoldingRegisters)
            setting = v.get();
    ASSERT_NE(setting, nullptr);
    // The field holds 7 before the page opens, so a valid 7 afterwards can only come from the
    // first pass.
    Bus().setValues(first->IdCode, peers::BusArea::Holding, uint16_t(RegisterAddressOf(setting->Spec->Register)),
                    {7});

    OpenPage(true);
    EXPECT_TRUE(page->OnlineButton->isVisible());
    ASSERT_TRUE(LoopRunning());
    ASSERT_TRUE(WaitForFirstPass());
    // After the first pass, each answering module polls only its configuration, and each of its
    // configuration variables has been read.
    for (TModule* module : answering->Modules) {
        EXPECT_EQ(module->PollMask.load(), uint32_t(pmConfiguration));
        for (const auto& v : module->Variables)
            if (v->Spec->PollMask & pmConfiguration) {
                EXPECT_TRUE(v->ReadOnce.load()) << v->GetName().toStdString();
            }
    }
    EXPECT_TRUE(setting->Valid.load());
    EXPECT_EQ(setting->GetUInt(0xFFFF), 7u);
    // The field still holds 7, so the project took the value from the field.
    EXPECT_EQ(FieldRegisters(first, setting->GetName()), QList<uint16_t>{7});
    // Called directly so the icons are refreshed without waiting for the timer.
    page->UpdateTimerTimer();
    // Returns an empty string when the status icon is hidden, so an unpolled set can be told apart
    // from a failing one.
    const auto icon = [&](int index) {
        const ui::ListBoxItem* item = page->ListBox->ItemAt(index);
        return item->BindingVisible(QStringLiteral("commstatus")) ? item->BindingStyle(QStringLiteral("commstatus"))
                                                                  : QString();
    };
    EXPECT_EQ(icon(0), QStringLiteral("IconCommunicationOk"));
    // One silent module is enough to mark its whole set as failing.
    EXPECT_EQ(icon(1), QStringLiteral("IconCommunicationKo"));
    EXPECT_EQ(icon(2), QString());
    EXPECT_EQ(page->GridBox->ItemAt(0)->BindingStyle(QStringLiteral("commstatus")),
              QStringLiteral("IconCommunicationOk"));

    // Online the project's sets cannot be added, duplicated or deleted, nor readdressed.
    EXPECT_FALSE(page->AddButton->isEnabled());
    EXPECT_FALSE(page->DeleteButton->isEnabled());
    EXPECT_FALSE(page->SetAddressSpinBox->isEnabled());
    EXPECT_TRUE(page->NameTextBox->isEnabled());
    EXPECT_FALSE(page->GridBox->ItemAt(3)->isVisibleTo(page->GridBox));
    EXPECT_FALSE(page->GridBox->ItemAt(0)->BindingVisible(QStringLiteral("deletebutton")));
    EXPECT_FALSE(page->ListBox->ItemAt(0)->BindingVisible(QStringLiteral("arrow")));
    EXPECT_TRUE(page->ListBox->ItemAt(0)->BindingVisible(QStringLiteral("lightbutton")));
}

TEST_F(ModSetsTest, TheLedButtonTogglesEveryLedOfTheSet)
{
    TModuleSet* set = AddFieldSet(QStringLiteral("Lights"), 11, {22, 23});
    AddFieldSet(QStringLiteral("Other"), 12, {22});
    OpenPage(true);
    ASSERT_TRUE(WaitForFirstPass());
    QWidget* led = page->ListBox->ItemAt(0)->FindBinding(QStringLiteral("lightbutton"));
    // Each click toggles the LEDs, so the first click must turn on both modules of the set and the
    // second must turn them off.
    for (const bool on : {true, false}) {
        ClickAt(led, led->rect().center());
        ASSERT_TRUE(testsupport::waitFor([&] {
            return Bus().led(set->Modules[0]->IdCode) == on && Bus().led(set->Modules[1]->IdCode) == on;
        })) << on;
    }
    EXPECT_FALSE(Bus().led(0x100u * 12));
}

TEST_F(ModSetsTest, AnOnlineRenameReachesTheDisplayOrKeepsTheOldName)
{
    TModuleSet* set = AddFieldSet(QStringLiteral("Hall"), 11, {kDisplayType});
    // The display module's IdCode is what the bus stores group names under.
    const uint64_t display = set->Modules[0]->IdCode;
    ASSERT_TRUE(ModuleSets.FindDisplay());
    OpenPage(true);
    ASSERT_TRUE(WaitForFirstPass());

    Retype(page->NameTextBox, QStringLiteral("Lobby"));
    Click(page->SaveButton);
    EXPECT_TRUE(popups.texts.isEmpty()) << popups.texts.join(u'|').toStdString();
    // The new name reaches the display under group address 11 and is then taken by the project and
    // the entry.
    EXPECT_EQ(Bus().groupName(display, 11), QStringLiteral("Lobby"));
    EXPECT_EQ(set->Name, QStringLiteral("Lobby"));
    EXPECT_EQ(page->ListBox->ItemAt(0)->Binding(QStringLiteral("name")), QStringLiteral("Lobby"));

    // From here on, the display refuses this kind of request, so the next rename must fail.
    Bus().addFault(peers::BusFault(peers::BusFaultKind::InnerException)
                       .unit(display)
                       .prefix(QByteArray("\x67\x07", 2))
                       .with(4)
                       .repeat(-1));
    Retype(page->NameTextBox, QStringLiteral("Refused"));
    Click(page->SaveButton);
    // A refused transfer is reported with the save error prefix.
    EXPECT_EQ(popups.texts, QStringList{kErrorSaving + QStringLiteral("Unable to transfer set name to display module.")});
    // The refusal leaves the project, both views and the display with the previous name.
    EXPECT_EQ(set->Name, QStringLiteral("Lobby"));
    EXPECT_EQ(set->Address, 11);
    EXPECT_EQ(page->ListBox->ItemAt(0)->Binding(QStringLiteral("name")), QStringLiteral("Lobby"));
    EXPECT_EQ(page->GridBox->ItemAt(0)->Binding(QStringLiteral("name")), QStringLiteral("Lobby"));
    EXPECT_EQ(Bus().groupName(display, 11), QStringLiteral("Lobby"));
}

TEST_F(ModSetsTest, LeavingOnlineStopsTheLoopButForTheModulesPage)
{
    AddFieldSet(QStringLiteral("Set"), 11, {22});
    struct Case {
        const char* what;
        std::function<void(ModSetsTest&)> act;
        // loopAfter says whether a loop must run after the act; readOnce is that loop's
        // LoopReadOnce.
        bool loopAfter;
        int readOnce; // of the loop running after
    };
    const Case cases[] = {
        {"Back", [](ModSetsTest& t) { Click(t.page->BackButton); }, false, 0},
        {"Home", [](ModSetsTest& t) { Click(t.page->HomeButton); }, false, 0},
        // The live view polls in a loop of its own: ours must have stopped for it to start.
        {"View", [](ModSetsTest& t) { Click(t.page->ViewButton); }, true, 0},
        {"Modules", [](ModSetsTest& t) { Click(t.page->ModulesButton); }, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenPage(true);
        ASSERT_TRUE(LoopRunning());
        // The page's own loop runs with LoopReadOnce at 1 before the page is left.
        ASSERT_EQ(ModuleSets.LoopReadOnce.load(), 1);
        c.act(*this);
        // Back and Home stop the loop, while View and Modules leave one running, with LoopReadOnce
        // at 0 and 1 respectively.
        EXPECT_EQ(LoopRunning(), c.loopAfter);
        if (c.loopAfter) {
            EXPECT_EQ(ModuleSets.LoopReadOnce.load(), c.readOnce);
        }
        // Called with false between cases, and the menu is then shown, so each case's Open starts
        // again from the menu.
        ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
        mainForm->ShowMainMenu();
    }
}

} // namespace
