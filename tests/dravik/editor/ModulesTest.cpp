// The modules page: its list of a set's modules by model type, adding, the tab buttons, the question before
// leaving with unsaved edits, and its work with the running variables loop.
#include "tests/dravik/editor/ModulesFixture.h"

#include "dravik/field/Module.h"
#include "dravik/field/Variable.h"
#include "tests/support/HintChecks.h"
#include "tests/support/PageChecks.h"

using namespace dravik;

namespace {

using ModulesTest = ModulesFixture;

// Hall is the second of two sets, so the list holds only its own models 22 and 31 and not
// Kitchen's 30; opening offline sets OfflineEditing, keeps the model box disabled and hides the
// online button.
TEST_F(ModulesTest, TheGroupsPageOpensThePageOnItsSelectedSet)
{
    AddSet(QStringLiteral("Kitchen"), 11, {30});
    TModuleSet* hall = AddSet(QStringLiteral("Hall"), 12, {22, 31});
    OpenPage(hall);
    EXPECT_EQ(page->ModuleSet, hall);
    EXPECT_FALSE(page->Online);
    EXPECT_TRUE(OfflineEditing.load());
    EXPECT_EQ(page->LeftTitleLabel->text(), QStringLiteral("Modules of Hall"));
    EXPECT_EQ(Shown(page->ListBox), (std::vector<int32_t>{22, 31}));
    EXPECT_EQ(page->ListBox->ItemIndex(), 0);
    // The page selects the first entry on opening, so the model box shows that entry's model, 22.
    EXPECT_EQ(page->ModelComboBox->currentText(), DisplayName(22));
    EXPECT_EQ(page->ListBox->ItemAt(1)->Binding(QStringLiteral("name")), DisplayName(31));
    EXPECT_FALSE(page->ModelComboBox->isEnabled());
    EXPECT_FALSE(page->OnlineButton->isVisible());
    // Offline: arrows, no LED boxes.
    const ui::ListBoxItem* item = page->ListBox->ItemAt(0);
    EXPECT_TRUE(item->BindingVisible(QStringLiteral("arrow")));
    EXPECT_FALSE(item->BindingVisible(QStringLiteral("lightbutton")));
    // Each entry's id binding is the module's IdCode turned to text by IdCodeToText, checked here
    // on the first module of the set.
    EXPECT_EQ(item->Binding(QStringLiteral("id")), IdCodeToText(hall->Modules[0]->IdCode));
}

// A model name longer than the list has room for is cut with "…" and shows whole in the entry's hint.
TEST_F(ModulesTest, ANameTooLongForTheListIsCutAndWholeInTheHint)
{
    const QString whole = QStringLiteral("Energy meter 3-phase, two tariffs, with current transformers");
    // The catalogue is emptied and loaded with just two models, so model 36 carries the long name
    // under test and model 22 the short name "Inputs".
    ModuleModels.Clear();
    ModuleModels.LoadCatalogue(QStringLiteral("22;22;Inputs;1016;0\r\n36;36;") + whole + QStringLiteral(";1024;0"));
    OpenPage(AddSet(QStringLiteral("Set"), 11, {22, 36}));
    ASSERT_EQ(Shown(page->ListBox), (std::vector<int32_t>{22, 36}));

    const ui::ListBoxItem* fits = page->ListBox->ItemAt(0);
    EXPECT_EQ(fits->Binding(QStringLiteral("name")), QStringLiteral("Inputs"));
    EXPECT_EQ(fits->toolTip(), QString());

    const ui::ListBoxItem* cut = page->ListBox->ItemAt(1);
    const auto* name = qobject_cast<const QLabel*>(cut->FindBinding(QStringLiteral("name")));
    ASSERT_NE(name, nullptr);
    // The label that was cut ends with the ellipsis character.
    EXPECT_TRUE(name->text().endsWith(u'\u2026')) << name->text().toStdString();
    // With the ellipsis chopped off, what is left must be the start of the whole name, so the text
    // is cut only at its end.
    EXPECT_TRUE(whole.startsWith(name->text().chopped(1))) << name->text().toStdString();
    // The cut text must fit the label's content width as measured with the label's own font.
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->contentsRect().width());
    EXPECT_EQ(cut->toolTip(), whole);
}

// The title names the group: with a name as long as the tester's it is cut at its end with "\u2026" and shows whole
// in its hint; with a short one it shows whole, with no hint.
TEST_F(ModulesTest, TheTitleOfAGroupWithANameTooWideIsCutAtTheEndAndWholeInTheHint)
{
    // Two short names that fit and two long names from the fixture, taken to 60 and to 300
    // characters, both of which must be cut.
    const struct {
        QString name;
        bool cut;
    } cases[] = {{QStringLiteral("Hall"), false}, {LongName(true).left(60), true}, {LongName(false).left(300), true},
                 {QStringLiteral("Kitchen"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name.size() << " characters");
        // Adding the number of sets to 11 gives every new set an address of its own: 11, then 12,
        // 13 and 14.
        OpenPage(AddSet(c.name, uint8_t(11 + ModuleSets.Sets.size()), {22}));
        ExpectFittedLabel(page->LeftTitleLabel, QStringLiteral("Modules of ") + c.name, c.cut);
        // The Groups button leaves the page before the next set is opened on it.
        Click(page->ModuleSetsButton);
    }
}

TEST_F(ModulesTest, TheListOffersWhatTheSetAllows)
{
    struct Case {
        const char* what;
        std::initializer_list<int32_t> types;
        bool online;
        bool add, remove, advanced;
    };
    // With six modules the add button turns off; an online set allows neither adding nor deleting;
    // a set whose only module is the display type shows no advanced tab button.
    const Case cases[] = {
        {"empty", {}, false, true, false, false},
        {"one input module", {22}, false, true, true, true},
        {"no advanced tab", {kDisplayType}, false, true, true, false},
        {"six modules", {22, 30, 31, 33, 34, 36}, false, false, true, true},
        {"online", {22}, true, false, false, true},
    };
    // The address goes up by one per case, so each case's set gets a different address.
    uint8_t address = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TModuleSet* set = c.online ? AddFieldSet(QString::fromLatin1(c.what), address, c.types)
                                   : AddSet(QString::fromLatin1(c.what), address, c.types);
        ++address;
        OpenPage(set, c.online);
        EXPECT_EQ(page->ListBox->Count(), int(c.types.size()));
        EXPECT_EQ(page->AddButton->isEnabled(), c.add);
        // The list's "Add" entry follows only the module count, below six, so it stays enabled
        // online even though the add button is off.
        EXPECT_EQ(page->AddListBoxItem->isEnabled(), c.types.size() < 6);
        EXPECT_FALSE(page->DuplicateListBoxItem->isEnabled());
        EXPECT_EQ(page->DeleteButton->isEnabled(), c.remove);
        EXPECT_EQ(page->AdvancedButton->isVisibleTo(page->vgScene), c.advanced);
        EXPECT_FALSE(page->SaveButton->isEnabled());
        EXPECT_EQ(page->ModelComboBox->ItemIndex() >= 0, c.types.size() > 0);
        EXPECT_EQ(page->OnlineButton->isVisibleTo(page->vgScene), c.online);
        ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
    }
}

TEST_F(ModulesTest, ModulesStandInTheOrderOfTheirTypesWhateverTheAddingOrder)
{
    // Two modules of type 30 are added, as the second and the fourth.
    TModuleSet* set = AddSet(QStringLiteral("Set"), 11, {34, 30, 22, 30});
    OpenPage(set);
    // The list is ordered by type, ascending, and ignores the order in which the modules were
    // added.
    EXPECT_EQ(Shown(page->ListBox), (std::vector<int32_t>{22, 30, 30, 34}));
    // Of equal types the later module goes before the earlier one.
    EXPECT_EQ(ui::TagObject<TModule>(page->ListBox->ItemAt(1)), set->Modules[3]);
}

TEST_F(ModulesTest, TheTabButtonsShowTheModelsAdvancedPageAndStayOnTheirKind)
{
    struct Case {
        int32_t type;
        int tab;
    };
    // Types 32, 33 and 37 share the contactor tab, types 35, 44 and 54 share the measure tab, and
    // the display type has no advanced page, so it goes to the settings tab.
    const Case cases[] = {
        {22, TModulesForm::GenericInputTab},   {30, TModulesForm::GenericCommandTab},
        {31, TModulesForm::BreakerCommandTab}, {32, TModulesForm::ContactorCommandStateTab},
        {33, TModulesForm::ContactorCommandStateTab}, {34, TModulesForm::PulseCounterTab},
        {35, TModulesForm::MeasureTab},        {37, TModulesForm::ContactorCommandStateTab},
        {44, TModulesForm::MeasureTab},        {54, TModulesForm::MeasureTab},
        {kDisplayType, TModulesForm::SettingsTab},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(TModulesForm::GetAdvancedTab(ModuleModels.FindByType(c.type)), c.tab);
    }
    // A null model falls back to the settings tab.
    EXPECT_EQ(TModulesForm::GetAdvancedTab(nullptr), TModulesForm::SettingsTab);

    OpenPage(AddSet(QStringLiteral("Set"), 11, {22, 30, kDisplayType}));
    // The page opens on the settings tab.
    EXPECT_TRUE(page->SettingsButton->IsPressed());
    Click(page->AdvancedButton);
    EXPECT_EQ(page->TabControl->ItemIndex(), TModulesForm::GenericInputTab);
    EXPECT_FALSE(page->SettingsButton->IsPressed());
    EXPECT_TRUE(page->AdvancedButton->IsPressed());
    // Another module keeps the user on its advanced page; one without falls back to the settings.
    page->ListBox->SetItemIndex(1);
    EXPECT_EQ(page->TabControl->ItemIndex(), TModulesForm::GenericCommandTab);
    // Item 2 is the display module, which has no advanced page, so the page falls back to the
    // settings tab and its button is pressed again.
    page->ListBox->SetItemIndex(2);
    EXPECT_EQ(page->TabControl->ItemIndex(), TModulesForm::SettingsTab);
    EXPECT_TRUE(page->SettingsButton->IsPressed());
    // Clicking the settings button while it is already pressed leaves the page on the settings
    // tab.
    Click(page->SettingsButton);
    EXPECT_EQ(page->TabControl->ItemIndex(), TModulesForm::SettingsTab);
}

TEST_F(ModulesTest, AddingOffersTheModelsAndLeavingUnsavedEditsAsks)
{
    TModuleSet* set = AddSet(QStringLiteral("Set"), 11, {22});
    struct Case {
        const char* what;
        std::function<void(ModulesTest&)> act;
    };
    // Each of these ways out meets the pending new module left by ChooseAdd.
    const Case cases[] = {
        {"Back", [](ModulesTest& t) { Click(t.page->BackButton); }},
        {"Home", [](ModulesTest& t) { Click(t.page->HomeButton); }},
        {"Add", [](ModulesTest& t) { t.ChooseAdd(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenPage(set);
        // ChooseAdd starts a new module: the list selection is cleared, the model box is enabled
        // on its first model, the groups and delete buttons are off, and there are unsaved edits,
        // so Save is enabled.
        ChooseAdd();
        EXPECT_EQ(page->ListBox->ItemIndex(), -1);
        EXPECT_TRUE(page->ModelComboBox->isEnabled());
        EXPECT_EQ(page->ModelComboBox->ItemIndex(), 0);
        EXPECT_FALSE(page->ModuleSetsButton->isEnabled());
        EXPECT_FALSE(page->DeleteButton->isEnabled());
        EXPECT_FALSE(page->AdvancedButton->isVisibleTo(page->vgScene));
        ASSERT_TRUE(page->SaveButton->isEnabled());
        // Earlier texts are cleared so that only this step's question is counted, and a single No
        // is queued to answer it.
        popups.texts.clear();
        popups.answers = {QStringLiteral("buttonNo")};
        c.act(*this);
        EXPECT_EQ(popups.texts, QStringList{kConfirmLeave});
        EXPECT_EQ(mainForm->currentPage, page);
        EXPECT_TRUE(page->SaveButton->isEnabled());
        // Answering No keeps the page and the pending new module with its chosen model, ready for
        // the next case.
        EXPECT_EQ(page->ModelComboBox->ItemIndex(), 0);
    }

    // Yes leaves for the groups page, which is not opened again.
    popups.texts.clear();
    // The last case also left a new module pending, so Back asks again.
    popups.answers = {QStringLiteral("buttonYes")};
    Click(page->BackButton);
    EXPECT_EQ(popups.texts, QStringList{kConfirmLeave});
    // After Yes the current page is the groups page.
    EXPECT_EQ(mainForm->currentPage, sets);
}

TEST_F(ModulesTest, OnlineHomeStopsTheLoopAndBackKeepsItPollingTheSetsConfiguration)
{
    // Two online sets are added so the poll masks show that only the opened set is polled.
    TModuleSet* set = AddFieldSet(QStringLiteral("Set"), 11, {22});
    TModuleSet* other = AddFieldSet(QStringLiteral("Other"), 12, {30});
    OpenPage(set, true);
    ASSERT_TRUE(LoopRunning());
    EXPECT_FALSE(OfflineEditing.load());
    // Only the opened set's module gets poll mask 0x100; the other set's module keeps 0.
    EXPECT_EQ(set->Modules[0]->PollMask.load(), 0x100u);
    EXPECT_EQ(other->Modules[0]->PollMask.load(), 0u);
    EXPECT_TRUE(page->ListBox->ItemAt(0)->BindingVisible(QStringLiteral("lightbutton")));

    // Back keeps the loop running and leaves the set's poll mask in place.
    Click(page->BackButton);
    EXPECT_EQ(mainForm->currentPage, sets);
    EXPECT_TRUE(LoopRunning());
    EXPECT_EQ(set->Modules[0]->PollMask.load(), 0x100u);

    OpenPage(set, true);
    // Home, unlike Back, stops the loop and shows the menu.
    Click(page->HomeButton);
    EXPECT_FALSE(LoopRunning());
    EXPECT_EQ(mainForm->currentPage, menu);
}

TEST_F(ModulesTest, OnlineTheIconsFollowTheCommunicationAndTheLedBoxBlinksTheModule)
{
    TModuleSet* set = AddFieldSet(QStringLiteral("Set"), 11, {22, 30});
    // The second module never answers: with repeat -1 the silent fault never runs out.
    Bus().addFault(peers::BusFault(peers::BusFaultKind::Silent).unit(set->Modules[1]->IdCode).repeat(-1));
    OpenPage(set, true);
    ASSERT_TRUE(WaitForFirstPass());
    // The update timer's handler is called directly, so the icons are refreshed at once from the
    // first pass and not on a later tick.
    page->UpdateTimerTimer();
    EXPECT_EQ(ui::StyleLookup(page->ListBox->ItemAt(0)->FindBinding(QStringLiteral("commstatus"))),
              QStringLiteral("IconCommunicationOk"));
    EXPECT_EQ(ui::StyleLookup(page->ListBox->ItemAt(1)->FindBinding(QStringLiteral("commstatus"))),
              QStringLiteral("IconCommunicationKo"));

    QWidget* led = page->ListBox->ItemAt(0)->FindBinding(QStringLiteral("lightbutton"));
    ClickAt(led, {8, led->height() / 2});  // on the box's mark
    // Waits until the simulated bus reports the first module's LED on, because the click is
    // carried out by the loop.
    ASSERT_TRUE(testsupport::waitFor([&] { return Bus().led(set->Modules[0]->IdCode); }));
    EXPECT_TRUE(page->ListBox->ItemAt(0)->BindingChecked(QStringLiteral("lightbutton")));
    // Only the clicked module is lit.
    EXPECT_FALSE(Bus().led(set->Modules[1]->IdCode));
}

TEST_F(ModulesTest, TextsOfTheFrameAndTheUpdateIcon)
{
    OpenPage(AddSet(QStringLiteral("Set"), 11, {22}));
    EXPECT_EQ(page->HeaderTitleLabel->text(), QStringLiteral("Modules"));
    EXPECT_EQ(page->ModuleSetsButton->text(), QStringLiteral("Groups"));
    EXPECT_EQ(page->AddListBoxItem->Text(), QStringLiteral("Add"));
    EXPECT_EQ(page->SettingsButton->toolTip(), QStringLiteral("Basic settings"));
    EXPECT_EQ(page->ModelLabel->text(), QStringLiteral("Model :"));

    // The top-icons message sent to every form makes the software update icon visible on this
    // page.
    SendToAllForms(kTopIconsMessage, 1, 1);
    EXPECT_TRUE(page->SoftwareUpdateIconPanel->isVisibleTo(page->vgScene));
}

} // namespace
