/*
 * The page that lists one module set's modules and shows the selected module's settings. The
 * constructor builds every control at fixed coordinates and wires the signals. Open stores the set
 * and the mode. FormShow then refills the list from the set under its read lock, fills the model
 * combo and selects the first module; online it also sets the set's polling and starts a
 * one-second timer that refreshes each item's communication state. ListBoxChange drives the right
 * column from the selection. The Save button's enabled state marks unsaved edits, and CanLeavePage
 * checks that mark before Add, Groups, Back and Home leave the current state.
 */
#include "dravik/editor/Modules.h"

#include "dravik/app/EditorPages.h"
#include "dravik/app/Main.h"
#include "dravik/app/PageStyles.h"
#include "dravik/app/SetItems.h"
#include "dravik/editor/PopupShield.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/Module.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <array>
#include <utility>

namespace dravik {

namespace {

// The UiText section for every text on this page, also passed to ConfirmLeavePage.
const QString kSection = QStringLiteral("Modules");
// Once the list holds this many entries, ListBoxChange disables the Add entry. Because the
// Duplicate entry is always disabled there too, the Add button is disabled as well.
constexpr int kMaxModules = 6;
// Passed to ModuleSets.SetPolling when the page shows online and when it goes back to the sets
// page.
constexpr uint32_t kConfigurationPolling = 0x100;

// The key is read as Latin-1 and the English text as UTF-8, both looked up under this page's
// section.
QString ModulesText(const char* key, const char* english)
{
    return UiText(kSection, QString::fromLatin1(key), QString::fromUtf8(english));
}

// Null-safe: a null item gives null. Otherwise it returns the module that AddModuleItem stored as
// the item's tag object.
TModule* ModuleOf(const ui::ListBoxItem* item) { return item ? ui::TagObject<TModule>(item) : nullptr; }

// Model type and the page of its advanced settings; the first pair of a type counts.
constexpr std::array<std::pair<int, int>, 16> kAdvancedTabs = {{
    {22, TModulesForm::GenericInputTab},
    {30, TModulesForm::GenericCommandTab},
    {31, TModulesForm::BreakerCommandTab},
    {32, TModulesForm::ContactorCommandStateTab},
    {33, TModulesForm::ContactorCommandStateTab},
    {34, TModulesForm::PulseCounterTab},
    {35, TModulesForm::MeasureTab},
    {36, TModulesForm::MeasureTab},
    {37, TModulesForm::ContactorCommandStateTab},
    {44, TModulesForm::MeasureTab},
    {49, TModulesForm::MeasureTab},
    {50, TModulesForm::MeasureTab},
    {51, TModulesForm::MeasureTab},
    {52, TModulesForm::MeasureTab},
    {53, TModulesForm::MeasureTab},
    {54, TModulesForm::MeasureTab},
}};

} // namespace

// The constructor ends with ListBoxChange(nullptr). Because the list is still empty then, that
// call runs in full and leaves the right column in its no-selection state.
TModulesForm::TModulesForm(TMainForm& mainForm) : TPage(mainForm, kModulesFormName, QStringLiteral("RootSystemConfigStyle"))
{
    CreateHintLine();
    QWidget* page = vgScene;

    // The left column: the set's modules.
    LeftTitleLabel = MakeLabel(page, QStringLiteral("LeftTitleLabel"), QStringLiteral("LabelMenuTitleStyle"),
                               {30, 55, 270, 34});
    // Declared as a QPushButton, so the glyph calls below must cast it to its real type.
    AddButton = MakeControl<ui::PathButton>(page, QStringLiteral("AddButton"), QString(), {310, 55, 40, 34});
    static_cast<ui::PathButton*>(AddButton)->SetGlyph(AddGlyph());
    static_cast<ui::PathButton*>(AddButton)->SetGlyphSide(ui::PathButton::GlyphSide::Centre);
    AddButton->setAutoDefault(false);
    ListBox = MakeControl<ui::ListBox>(page, QStringLiteral("ListBox"), QStringLiteral("ListBoxLeftStyle"),
                                       {30, 95, 320, 440});
    ListBox->SetItemHeight(64);
    ModuleSetsButton = MakeButton(page, QStringLiteral("ModuleSetsButton"), QString(), {30, 545, 160, 44});

    // The right column: the selected module's settings on hidden tabs, Settings and Advanced choosing them.
    RightTitleLabel = MakeLabel(page, QStringLiteral("RightTitleLabel"), QStringLiteral("LabelMenuTitleStyle"),
                                {390, 55, 250, 34});
    SettingsButton = MakeControl<ui::StayDownButton>(page, QStringLiteral("SettingsButton"), QString(),
                                                    {650, 55, 105, 34});
    AdvancedButton = MakeControl<ui::StayDownButton>(page, QStringLiteral("AdvancedButton"), QString(),
                                                    {760, 55, 105, 34});
    // Its tabs are hidden, so only the Settings and Advanced buttons switch pages, through
    // SetItemIndex with a Tab value.
    TabControl = MakeControl<ui::TabControl>(page, QStringLiteral("TabControl"), QString(), {380, 95, 495, 440});
    const QString hidden = QStringLiteral("TabItemHiddenStyle");
    const auto addTab = [&](const char* item, const char* layout) {
        return TabControl->AddTab(QString::fromLatin1(item), QString(), QString::fromLatin1(layout), hidden);
    };
    // These calls must follow the order of the Tab enum: TabButtonsClick passes enum values
    // straight to SetItemIndex as tab indexes.
    SettingsTabItem = addTab("SettingsTabItem", "SettingsLayout");
    GenericInputTabItem = addTab("GenericInputTabItem", "GenericInputLayout");
    ContactorCommandStateTabItem = addTab("ContactorCommandStateTabItem", "ContactorCommandStateLayout");
    BreakerCommandTabItem = addTab("BreakerCommandTabItem", "BreakerCommandLayout");
    GenericCommandTabItem = addTab("GenericCommandTabItem", "GenericCommandLayout");
    PulseCounterTabItem = addTab("PulseCounterTabItem", "PulseCounterLayout");
    MeasureTabItem = addTab("MeasureTabItem", "MeasureLayout");
    SettingsLayout = SettingsTabItem->ItemLayout();
    ModelLabel = MakeLabel(SettingsLayout, QStringLiteral("ModelLabel"), QString(), {10, 10, 120, 34});
    ModelComboBox = MakeControl<ui::StringComboBox>(SettingsLayout, QStringLiteral("ModelComboBox"), QString(),
                                                    {140, 10, 340, 34});
    SaveButton = MakeButton(page, QStringLiteral("SaveButton"), QString(), {540, 545, 160, 44});
    DeleteButton = MakeButton(page, QStringLiteral("DeleteButton"), QString(), {710, 545, 160, 44});

    // The "add" pop-up below its button, above a shield that closes it on a click elsewhere.
    m_popupShield = new PopupShield(page, [this] { CloseAddPopup(); });
    m_popupShield->setObjectName(QStringLiteral("AddPopupShield"));
    m_popupShield->hide();
    // The pop-up is 220 wide starting at x 130, so its right edge (130 + 220 = 350) lines up with
    // the Add button's right edge. It starts at y 91, just under the button's bottom at 55 + 34 =
    // 89.
    AddPopup = MakeControl<ui::Panel>(page, QStringLiteral("AddPopup"), QStringLiteral("PanelPopupStyle"),
                                      {130, 91, 220, 84});
    AddPopup->hide();
    // The list sits inside a 1-pixel border of the 220x84 panel. Its two items of 41 fill its
    // 82-pixel height exactly.
    AddListBox = MakeControl<ui::ListBox>(AddPopup, QStringLiteral("AddListBox"), QString(), {1, 1, 218, 82});
    AddListBox->SetItemHeight(41);
    AddListBoxItem = new ui::ListBoxItem(AddListBox);
    AddListBoxItem->setObjectName(QStringLiteral("AddListBoxItem"));
    DuplicateListBoxItem = new ui::ListBoxItem(AddListBox);
    DuplicateListBoxItem->setObjectName(QStringLiteral("DuplicateListBoxItem"));
    DuplicateListBoxItem->setEnabled(false);

    // The constructor's final ListBoxChange reads LoadSheddingLayout and LoadSheddingDataLayout,
    // so they must be set by the time it runs.
    CreateSettingsTabs();

    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    // The timer is started only by FormShow online, and stops itself once the page is hidden.
    UpdateTimer->setInterval(1000);

    // The selected item is passed as the sender. While the list has entries, an empty selection
    // therefore arrives as null, and ListBoxChange returns without acting.
    connect(ListBox, &ui::ListBox::Changed, this, [this] { ListBoxChange(ListBox->Selected()); });
    connect(ListBox, &ui::ListBox::PartClicked, this, [this](ui::ListBoxItem* item, const QString& part) {
        if (part == u"lightbutton")
            LightLedButtonClick(item);
    });
    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    // The selection is cleared right after handling, so the same entry can be picked again. A
    // Changed that finds nothing selected matches no entry and only clears again.
    connect(AddListBox, &ui::ListBox::Changed, this, [this] {
        // The duplicate entry is never enabled and has no action.
        if (AddListBox->Selected() == AddListBoxItem)
            AddListBoxItemClick();
        AddListBox->SetItemIndex(-1);
    });
    connect(SettingsButton, &QPushButton::clicked, this, [this] { TabButtonsClick(SettingsButton); });
    connect(AdvancedButton, &QPushButton::clicked, this, [this] { TabButtonsClick(AdvancedButton); });
    connect(ModelComboBox, &ui::StringComboBox::Changed, this, [this] { EditControlsChange(); });
    connect(ModuleSetsButton, &QPushButton::clicked, this, [this] { ModuleSetsButtonClick(); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
    connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    connect(UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(); });

    // The page starts on the Settings tab, with the right column cleared.
    TabButtonsClick(SettingsButton);
    ListBoxChange(nullptr);
}

TModulesForm::~TModulesForm() = default;

void TModulesForm::LoadTexts()
{
    TPage::LoadTexts();
    HeaderTitleLabel->setText(ModulesText("HeaderTitle", "Modules"));
    ModuleSetsButton->setText(ModulesText("ModuleSetsButton", "Groups"));
    AddListBoxItem->SetText(ModulesText("AddButton", "Add"));
    DuplicateListBoxItem->SetText(ModulesText("DuplicateButton", "Duplicate"));
    RightTitleLabel->setText(ModulesText("RightTitle", "Module settings"));
    SettingsButton->setText(ModulesText("SettingsButton", "Settings"));
    SettingsButton->setToolTip(ModulesText("SettingsButtonHint", "Basic settings"));
    AdvancedButton->setText(ModulesText("AdvancedButton", "Advanced"));
    AdvancedButton->setToolTip(ModulesText("AdvancedButtonHint", "Advanced settings"));
    SaveButton->setText(ModulesText("SaveButton", "Save"));
    DeleteButton->setText(ModulesText("DeleteButton", "Delete"));
    LoadTabTexts();
    ShowLeftTitle();
}

// Online shows OnlineButton, and OfflineEditing is always the opposite of online.
void TModulesForm::Open(TModuleSet* set, bool online)
{
    ModuleSet = set;
    Online = online;
    OnlineButton->setVisible(online);
    OfflineEditing = !online;
    ShowLeftTitle();
}

void TModulesForm::ShowLeftTitle()
{
    // With no set, an empty name is formatted in.
    ui::ShowFittedText(LeftTitleLabel, UiFormat(kSection, QStringLiteral("LeftTitle"), QStringLiteral("Modules of %s"),
                                                ModuleSet ? ModuleSet->Name : QString()));
}

// Each show resets the page: Settings tab, the first page of each advanced family, no hint and the
// add pop-up closed.
void TModulesForm::FormShow()
{
    TabButtonsClick(SettingsButton);
    for (ui::TabControl* tabs : {GenericInputTabControl, ContactorStateTabControl, BreakerCommandTabControl,
                                 GenericCommandTabControl, PulseCounterTabControl})
        tabs->SetItemIndex(0);
    SetHintText(QString(), false);
    CloseAddPopup();

    // Every insert inside AddModuleItem moves an item to its sorted place. Batching the update
    // keeps the list from redrawing after each one.
    ListBox->BeginUpdate();
    ListBox->Clear();
    if (ModuleSet) {
        platform::ReadLockGuard guard(ModuleSet->Lock);
        for (TModule* module : ModuleSet->Modules)
            AddModuleItem(module, nullptr);
    }
    ListBox->EndUpdate();

    ModelComboBox->Clear();
    // Each combo entry carries its model object, which ListBoxChange compares with module->Model
    // to find the module's entry.
    for (int32_t i = 0; i < ModuleModels.Count(); ++i)
        if (TModuleModel* model = ModuleModels.GetModel(i); model->FifthNumber >= 0)
            ModelComboBox->AddItem(model->GetDisplayName(), model);

    // ListBoxChange acts on a null sender only when the list is empty, so this direct call is what
    // clears the right column for an empty set.
    if (ListBox->Count() == 0) {
        ListBox->SetItemIndex(-1);
        ListBoxChange(nullptr);
    } else
        ListBox->SetItemIndex(0);

    if (Online && ModuleSet)
        ModuleSets.SetPolling(ModuleSet, kConfigurationPolling);
    if (Online)
        UpdateTimer->start();
    else
        UpdateTimer->stop();
}

void TModulesForm::FormHide() { CloseAddPopup(); }

// ---- the list

ui::ListBoxItem* TModulesForm::AddModuleItem(TModule* module, ui::ListBoxItem* item)
{
    // Bindings are filled only for a new item. An existing item keeps its bindings and is just
    // refreshed and moved.
    if (!item) {
        item = new ui::ListBoxItem(ListBox);
        ui::SetTagObject(item, module);
        item->SetStyleName(kModuleItemStyle);
        item->SetFittedBinding(QStringLiteral("name"), module->Model ? module->Model->GetDisplayName() : QString());
        item->SetBinding(QStringLiteral("id"), IdCodeToText(module->IdCode));
        // Offline items show the arrow, online items the LED button, never both.
        item->SetBindingVisible(QStringLiteral("arrow"), !Online);
        item->SetBindingVisible(QStringLiteral("lightbutton"), Online);
    }
    UpdateModuleItem(item);

    // Before the first other module of the same or a higher type: an adapter lands right above its adapted unit.
    const int32_t type = module->ModelType();
    // Example: types [22, 30, 35] with a new item of type 31 at the end. Index 0 gives 31 - 22 > 0
    // and index 1 gives 1 > 0, so the loop continues. Index 2 gives 31 - 35 <= 0 and breaks at 2,
    // so the item lands between 30 and 35.
    int index = 0;
    bool passed = false;
    for (; index < ListBox->Count(); ++index) {
        const ui::ListBoxItem* other = ListBox->ItemAt(index);
        if (other == item) {
            passed = true;
            continue;
        }
        if (type - ModuleOf(other)->ModelType() <= 0)
            break;
    }
    // When the item was passed before the break, its own slot vanishes once it moves, hence the
    // -1. Example: [31, 22, 35] with the item at 0 breaks at index 2, giving 2 - 1 = 1, so the
    // list becomes [22, 31, 35]. Without a break the item goes last.
    item->SetIndex(std::min(index - (passed ? 1 : 0), ListBox->Count() - 1));
    return item;
}

void TModulesForm::UpdateModuleItem(ui::ListBoxItem* item)
{
    const TModule* module = ModuleOf(item);
    // Offline every item shows communication state 0.
    ShowCommStatus(item, module && Online ? module->CommState.load() : 0);
}

void TModulesForm::ListBoxChange(QObject* sender)
{
    if (!sender && ListBox->Count() > 0)
        return;
    if (TModule* module = SelectedModule()) {
        // The combo is searched from its end. A model missing from the combo gives -1, an empty
        // selection.
        int index = ModelComboBox->count() - 1;
        while (index >= 0 && ModelComboBox->ItemObject(index) != module->Model)
            --index;
        ModelComboBox->SetItemIndex(index);
        // A result of 0 (SettingsTab) means the model has no advanced page, so Advanced is hidden.
        const int advanced = GetAdvancedTab(module->Model);
        AdvancedButton->setVisible(advanced > 0);
        if (advanced > 0)
            ShowAdvancedSettings(module);
        // This keeps whichever button is pressed. When Advanced is pressed, its page is recomputed
        // for the new module's model.
        TabButtonsClick(SettingsButton->IsPressed() ? SettingsButton : AdvancedButton);
        const bool shedding = LoadSheddingShown(module);
        LoadSheddingLayout->setVisible(shedding);
        if (shedding)
            ShowLoadShedding(module);
    } else {
        ModelComboBox->SetItemIndex(-1);
        AdvancedButton->setVisible(false);
        LoadSheddingLayout->setVisible(false);
    }
    // This is true only when neither the block nor its data part is explicitly hidden.
    LoadSheddingActive = !LoadSheddingLayout->isHidden() && !LoadSheddingDataLayout->isHidden();
    const bool selected = ListBox->Selected() != nullptr;
    // A module's model can't be changed. Only AddListBoxItemClick enables the combo, to pick a new
    // module's model.
    ModelComboBox->setEnabled(false);
    ModuleSetsButton->setEnabled(true);
    DeleteButton->setEnabled(selected && !Online);
    // A new selection clears the unsaved mark, so Save waits for the next edit.
    SaveButton->setEnabled(false);
    AddListBoxItem->setEnabled(ListBox->Count() < kMaxModules);
    DuplicateListBoxItem->setEnabled(false);
    // Adding is possible only offline, and only while some entry of the pop-up is enabled.
    AddButton->setEnabled(!Online && (AddListBoxItem->isEnabled() || DuplicateListBoxItem->isEnabled()));
}

TModule* TModulesForm::SelectedModule() const { return ModuleOf(ListBox->Selected()); }

TModuleModel* TModulesForm::SelectedModel() const
{
    const int index = ModelComboBox->ItemIndex();
    return index >= 0 ? ModelComboBox->Object<TModuleModel>(index) : nullptr;
}

// Scans kAdvancedTabs in order, so the first pair for a type wins. Example: type 35 gives
// MeasureTab.
int TModulesForm::GetAdvancedTab(const TModuleModel* model)
{
    if (!model)
        return SettingsTab;
    for (const auto& [type, tab] : kAdvancedTabs)
        if (type == model->ModelType)
            return tab;
    return SettingsTab;
}

void TModulesForm::TabButtonsClick(QObject* sender)
{
    const TModuleModel* model = SelectedModel();
    // Advanced with no model selected falls back to SettingsTab. The pressed states then follow
    // the tab actually shown.
    const int tab = sender != SettingsButton && model ? GetAdvancedTab(model) : int(SettingsTab);
    TabControl->SetItemIndex(tab);
    SettingsButton->SetPressed(tab == SettingsTab);
    AdvancedButton->SetPressed(!SettingsButton->IsPressed());
}

// Any edit enables Save, which is the mark CanLeavePage checks.
void TModulesForm::EditControlsChange() { SaveButton->setEnabled(true); }

// ---- adding

void TModulesForm::AddButtonClick()
{
    if (AddPopup->isVisible()) {
        CloseAddPopup();
        return;
    }
    // The shield covers the whole scene and is raised first. The pop-up is raised after it, so it
    // lies above the shield that takes the clicks around it.
    m_popupShield->setGeometry(vgScene->rect());
    m_popupShield->show();
    m_popupShield->raise();
    AddPopup->show();
    AddPopup->raise();
}

void TModulesForm::CloseAddPopup()
{
    AddPopup->hide();
    m_popupShield->hide();
}

void TModulesForm::AddListBoxItemClick()
{
    // Unsaved edits of the current module must be confirmed or kept before the form switches to
    // adding.
    if (!CanLeavePage())
        return;
    CloseAddPopup();
    // With no module selected and the model combo enabled, Save adds the chosen model. Enabling
    // the combo comes after this reset, so a ListBoxChange raised by the reset cannot disable it
    // again.
    ListBox->SetItemIndex(-1);
    ModelComboBox->SetItemIndex(0);
    ModuleSetsButton->setEnabled(false);
    AdvancedButton->setVisible(false);
    ModelComboBox->setEnabled(true);
    TabButtonsClick(SettingsButton);
    DeleteButton->setEnabled(false);
}

// ---- online: LEDs and communication icons

void TModulesForm::LightLedButtonClick(ui::ListBoxItem* item)
{
    TModule* module = ModuleOf(item);
    if (!module || !Online)
        return;
    // The LED toggle is queued on the module's requests; nothing is sent from here.
    module->Requests.Push(ecLedToggle);
    // An adapter and its adapted unit light together, and they stand next to each other by their types.
    const TModuleModel* model = module->Model;
    // An adapter sorts right above its adapted unit. So the adapter's partner is the next item,
    // and the unit's partner is the previous one.
    int neighbour = 0;
    if (model && model->IsAdapterFor(0))
        neighbour = 1;
    else if (model && model->IsAdaptedUnit(0))
        neighbour = -1;
    ui::ListBoxItem* other = neighbour ? ListBox->ItemAt(ListBox->IndexOf(item) + neighbour) : nullptr;
    // The clicked box still shows its old mark: it toggles after this handler.
    if (other && other->BindingVisible(QStringLiteral("lightbutton")))
        other->SetBindingChecked(QStringLiteral("lightbutton"), !item->BindingChecked(QStringLiteral("lightbutton")));
}

// The timer stops itself once the page is hidden, and FormShow starts it again.
void TModulesForm::UpdateTimerTimer()
{
    if (!isVisible()) {
        UpdateTimer->stop();
        return;
    }
    for (int i = 0; i < ListBox->Count(); ++i)
        UpdateModuleItem(ListBox->ItemAt(i));
}

void TModulesForm::SetHintText(const QString& text, bool timed)
{
    // Only non-empty text can be timed, and empty text also stops the hint timer.
    ShowHintLine(text, timed && !text.isEmpty());
    if (text.isEmpty())
        HintTimer->stop();
}

// ---- leaving the page

bool TModulesForm::CanLeavePage() { return !SaveButton->isEnabled() || ConfirmLeavePage(kSection); }

void TModulesForm::ModuleSetsButtonClick()
{
    if (!CanLeavePage())
        return;
    // Online, the set's polling is set again before the sets page is shown.
    if (Online)
        ModuleSets.SetPolling(ModuleSet, kConfigurationPolling);
    CloseAddPopup();
    if (auto* sets = qobject_cast<TPage*>(FindForm(kModuleSetsFormName)))
        MainForm().ShowPage(sets->vgScene);
}

// Back takes the same path as the Groups button, including the unsaved-edits check.
void TModulesForm::BackButtonClick() { ModuleSetsButtonClick(); }

void TModulesForm::HomeButtonClick()
{
    if (!CanLeavePage())
        return;
    // Online, the variables loop is called with these arguments before the base class goes home;
    // offline nothing is sent to the field.
    if (Online)
        ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
    CloseAddPopup();
    TPage::HomeButtonClick();
}

} // namespace dravik
