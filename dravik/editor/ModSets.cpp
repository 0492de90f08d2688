/*
 * Edits the module sets (groups) of the project in two views that show the same sets. The list
 * view holds the sets and the editor of the selected one, and the grid view holds a tile for each
 * set plus a last tile that adds one. Every item in both boxes is tagged with its set and sorted
 * by CompareItems, so index i names the same set in ListBox and GridBox. Open fills both boxes
 * from ModuleSets and, when online, starts configuration polling and the variables loop, whose
 * communication status UpdateTimer shows each second. An enabled Save button marks unsaved edits:
 * LeaveConfirmed asks before anything discards them.
 */
#include "dravik/editor/ModSets.h"

#include "dravik/editor/Modules.h"
#include "dravik/editor/PopupShield.h"

#include "dravik/app/EditorPages.h"
#include "dravik/app/Main.h"
#include "dravik/app/PageStyles.h"
#include "dravik/app/SetItems.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModelTables.h"
#include "dravik/field/ModuleSets.h"
#include "shared/UiText.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <vector>

namespace dravik {

namespace {

const QString kSection = QStringLiteral("Module sets");
// Once the list holds this many sets, ShowSelectedSet disables adding and duplicating.
constexpr int kMaxSets = 32;
// Tab indexes, in the order the constructor adds the two tabs.
constexpr int kListView = 0;
constexpr int kGridView = 1;

QString SetsText(const char* key, const char* english)
{
    return UiText(kSection, QString::fromLatin1(key), QString::fromUtf8(english));
}

// Blanks and control characters at either end are no part of a name.
QString TrimmedName(const QString& text)
{
    // A character is trimmed if it is white space or a control character: "  Hall\t" gives "Hall",
    // and an all-blank text gives an empty name, which SaveSet rejects.
    const auto blank = [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Null for a null item and for the grid's add tile, which carries no set.
TModuleSet* SetOf(const ui::ListBoxItem* item) { return item ? ui::TagObject<TModuleSet>(item) : nullptr; }

// Linear search; -1 when no item of the box carries the set.
int IndexOfSet(const ui::ListBox* box, const TModuleSet* set)
{
    for (int i = 0; i < box->Count(); ++i)
        if (SetOf(box->ItemAt(i)) == set)
            return i;
    return -1;
}

// Ascending group address; the add tile (no set) stays after every set.
int CompareItems(const ui::ListBoxItem* a, const ui::ListBoxItem* b)
{
    // Two tiles compare equal; a tile against a set gives 1 when the tile is first and -1 when it
    // is second, so the tile always sorts last.
    const TModuleSet* setA = SetOf(a);
    const TModuleSet* setB = SetOf(b);
    if (!setA || !setB)
        return !setA && !setB ? 0 : (setA ? -1 : 1);
    return CompareModuleSetsByAddress(setA, setB);
}

} // namespace

TModuleSetsForm::TModuleSetsForm(TMainForm& mainForm)
    : TPage(mainForm, kModuleSetsFormName, QStringLiteral("RootSystemConfigStyle"))
{
    CreateHintLine();

    // Both tabs use the hidden tab style, so the view buttons are the only way to switch.
    TabControl = MakeControl<ui::TabControl>(vgScene, QStringLiteral("TabControl"), QString(), {1, 45, 890, 596});
    const QString hidden = QStringLiteral("TabItemHiddenStyle");
    ListViewTabItem = TabControl->AddTab(QStringLiteral("ListViewTabItem"), QString(),
                                         QStringLiteral("ListViewLayout"), hidden);
    GridViewTabItem = TabControl->AddTab(QStringLiteral("GridViewTabItem"), QString(),
                                         QStringLiteral("GridViewLayout"), hidden);
    ListViewLayout = ListViewTabItem->ItemLayout();
    GridViewLayout = GridViewTabItem->ItemLayout();

    // The list view: the sets on the left, the selected one's settings on the right.
    QWidget* list = ListViewLayout;
    LeftTitleLabel = MakeLabel(list, QStringLiteral("LeftTitleLabel"), QStringLiteral("LabelMenuTitleStyle"),
                               {29, 10, 170, 34});
    GridViewButton = MakeButton(list, QStringLiteral("GridViewButton"), QString(), {204, 10, 100, 34});
    AddButton = MakeControl<ui::PathButton>(list, QStringLiteral("AddButton"), QString(), {309, 10, 40, 34});
    // AddButton was made as a PathButton just above, which the casts rely on.
    static_cast<ui::PathButton*>(AddButton)->SetGlyph(AddGlyph());
    static_cast<ui::PathButton*>(AddButton)->SetGlyphSide(ui::PathButton::GlyphSide::Centre);
    AddButton->setAutoDefault(false);
    ListBox = MakeControl<ui::ListBox>(list, QStringLiteral("ListBox"), QStringLiteral("ListBoxLeftStyle"),
                                       {29, 50, 320, 490});
    ListBox->SetItemHeight(78);
    // The list and the grid use the same comparison, which keeps their indexes matched for
    // DeleteSetAt and ShowSelectedSet.
    ListBox->SetSorted(true, CompareItems);

    RightTitleLabel = MakeLabel(list, QStringLiteral("RightTitleLabel"), QStringLiteral("LabelMenuTitleStyle"),
                                {389, 10, 470, 34});
    NameLabel = MakeLabel(list, QStringLiteral("NameLabel"), QString(), {389, 60, 120, 34});
    NameTextBox = MakeControl<ui::TextBox>(list, QStringLiteral("NameTextBox"), QString(), {519, 60, 330, 34});
    AddressLabel = MakeLabel(list, QStringLiteral("AddressLabel"), QString(), {389, 130, 120, 34});
    InterfaceAddressLabel = MakeLabel(list, QStringLiteral("InterfaceAddressLabel"), QString(),
                                      {519, 106, 110, 22});
    InterfaceAddressSpinBox = MakeControl<ui::SpinBox>(list, QStringLiteral("InterfaceAddressSpinBox"), QString(),
                                                       {519, 130, 110, 34});
    // An imported interface without an address of its own holds its fixed serial address, 248.
    InterfaceAddressSpinBox->setRange(1, 248);
    // Shown only: the interface address is the same for every set and is never edited here.
    InterfaceAddressSpinBox->setEnabled(false);
    SetAddressLabel = MakeLabel(list, QStringLiteral("SetAddressLabel"), QString(), {649, 106, 110, 22});
    SetAddressSpinBox = MakeControl<ui::SpinBox>(list, QStringLiteral("SetAddressSpinBox"), QString(),
                                                 {649, 130, 110, 34});
    SetAddressSpinBox->KeepTypedValues(1, 247);
    SaveButton = MakeButton(list, QStringLiteral("SaveButton"), QString(), {519, 200, 160, 40});
    DeleteButton = MakeButton(list, QStringLiteral("DeleteButton"), QString(), {689, 200, 160, 40});
    ModulesButton = MakeButton(list, QStringLiteral("ModulesButton"), QString(), {519, 496, 160, 44});
    ViewButton = MakeButton(list, QStringLiteral("ViewButton"), QString(), {689, 496, 160, 44});
    PushAndLinkButton = MakeButton(list, QStringLiteral("PushAndLinkButton"), QString(), {389, 496, 120, 44});
    PushAndLinkButton->setText(QStringLiteral("Links"));
    // Hidden, so PushAndLinkButtonClick runs only if something shows the button.
    PushAndLinkButton->hide();

    // The "add" pop-up below its button, above a shield that closes it on a click elsewhere.
    m_popupShield = new PopupShield(list, [this] { CloseAddPopup(); });
    m_popupShield->setObjectName(QStringLiteral("AddPopupShield"));
    // The shield covers the whole list view; AddButtonClick sets its size again each time the
    // pop-up opens.
    m_popupShield->setGeometry(list->rect());
    m_popupShield->hide();
    AddPopup = MakeControl<ui::Panel>(list, QStringLiteral("AddPopup"), QStringLiteral("PanelPopupStyle"),
                                      {129, 46, 220, 84});
    AddPopup->hide();
    AddListBox = MakeControl<ui::ListBox>(AddPopup, QStringLiteral("AddListBox"), QString(), {1, 1, 218, 82});
    AddListBox->SetItemHeight(41);
    // The pop-up's two fixed entries; the AddListBox handler tells them apart by pointer.
    AddListBoxItem = new ui::ListBoxItem(AddListBox);
    AddListBoxItem->setObjectName(QStringLiteral("AddListBoxItem"));
    DuplicateListBoxItem = new ui::ListBoxItem(AddListBox);
    DuplicateListBoxItem->setObjectName(QStringLiteral("DuplicateListBoxItem"));

    // The grid view: tiles of the sets, then the tile that adds one.
    GridBox = MakeControl<ui::ListBox>(GridViewLayout, QStringLiteral("GridBox"), QStringLiteral("ListBoxGridStyle"),
                                       {13, 50, 864, 490});
    // Four tiles of 211 by 121 in each row.
    GridBox->SetColumns(4);
    GridBox->SetItemSize({211, 121});
    GridBox->SetSorted(true, CompareItems);
    ListViewButton = MakeButton(GridViewLayout, QStringLiteral("ListViewButton"), QString(), {17, 10, 100, 34});

    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    // The regular one-second refresh; FormShow shortens only the first tick.
    UpdateTimer->setInterval(1000);

    connect(TabControl, &ui::TabControl::Changed, this, [this] { TabControlChange(); });
    connect(GridViewButton, &QPushButton::clicked, this, [this] { ViewButtonsClick(); });
    connect(ListViewButton, &QPushButton::clicked, this, [this] { ViewButtonsClick(); });
    connect(ListBox, &ui::ListBox::Changed, this, [this] { ListBoxChange(ListBox); });
    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(AddListBox, &ui::ListBox::Changed, this, [this] {
        ui::ListBoxItem* chosen = AddListBox->Selected();
        if (!chosen)
            return;
        // Clearing the choice lets the same entry be picked again; a Changed this raises finds
        // nothing selected and returns.
        AddListBox->SetItemIndex(-1);
        if (chosen == AddListBoxItem)
            AddListBoxItemClick();
        else
            DuplicateListBoxItemClick();
    });
    connect(NameTextBox, &ui::TextBox::ChangeTracking, this, [this] {
        NameTextBoxTyping();
        EditControlsChange(NameTextBox);
    });
    connect(SetAddressSpinBox, &ui::SpinBox::Changed, this, [this] { EditControlsChange(SetAddressSpinBox); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
    connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    connect(ViewButton, &QPushButton::clicked, this, [this] { ViewButtonClick(); });
    connect(ModulesButton, &QPushButton::clicked, this, [this] { ModulesButtonClick(); });
    connect(PushAndLinkButton, &QPushButton::clicked, this, [this] { PushAndLinkButtonClick(); });
    connect(ListBox, &ui::ListBox::PartClicked, this, &TModuleSetsForm::ItemPartClick);
    connect(GridBox, &ui::ListBox::PartClicked, this, &TModuleSetsForm::ItemPartClick);
    connect(UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(); });

    // The page starts in the list view with no set shown.
    TabControl->SetItemIndex(kListView);
    ShowSelectedSet();
}

TModuleSetsForm::~TModuleSetsForm() = default;

void TModuleSetsForm::LoadTexts()
{
    TPage::LoadTexts();
    const QString common = QStringLiteral("Common");
    GridViewButton->setText(UiText(common, QStringLiteral("GridViewButton"), QStringLiteral("grid view")));
    ListViewButton->setText(UiText(common, QStringLiteral("ListViewButton"), QStringLiteral("list view")));
    HeaderTitleLabel->setText(SetsText("HeaderTitle", "Module groups"));
    ModulesButton->setText(SetsText("ModulesButton", "Modules"));
    LeftTitleLabel->setText(SetsText("LeftTitle", "Module groups"));
    RightTitleLabel->setText(SetsText("RightTitle", "Group settings"));
    NameLabel->setText(SetsText("Name", "Name :"));
    AddressLabel->setText(SetsText("Address", "Address :"));
    InterfaceAddressLabel->setText(SetsText("InterfaceAddress", "interface"));
    SetAddressLabel->setText(SetsText("SetAddress", "group"));
    ViewButton->setText(SetsText("ViewButton", "View"));
    SaveButton->setText(SetsText("SaveButton", "Save"));
    DeleteButton->setText(SetsText("DeleteButton", "Delete"));
    const QString add = SetsText("AddButton", "Add a new group");
    AddListBoxItem->SetText(add);
    DuplicateListBoxItem->SetText(SetsText("DuplicateButton", "Duplicate group"));
    // The add tile exists only once Open has built it.
    if (ui::ListBoxItem* tile = AddTile())
        tile->SetBinding(QStringLiteral("text"), add);
}

void TModuleSetsForm::Open(bool online)
{
    // Set first, because ShowSetOnItem reads m_online for every item Open builds.
    m_online = online;
    OnlineButton->setVisible(online);
    ShowHintLine(QString(), false);
    CloseAddPopup();

    {
        platform::ReadLockGuard guard(ModuleSets.Lock);
        // Sets of one address stand as their own placement would leave them: the later set first.
        std::vector<TModuleSet*> sets(ModuleSets.Sets.rbegin(), ModuleSets.Sets.rend());
        std::stable_sort(sets.begin(), sets.end(), [](const TModuleSet* a, const TModuleSet* b) {
            return CompareModuleSetsByAddress(a, b) < 0;
        });
        ListBox->BeginUpdate();
        GridBox->BeginUpdate();
        {
            // The old selection goes unannounced, as a cleared list's would: selecting the first set shows it.
            const QSignalBlocker listBlocker(ListBox);
            const QSignalBlocker gridBlocker(GridBox);
            ListBox->SetItemIndex(-1);
            GridBox->SetItemIndex(-1);
        }
        ShowSetsOn(ListBox, sets, kSetListItemStyle);
        ShowSetsOn(GridBox, sets, kSetGridItemStyle);
        // The add tile is made once and kept as the grid's last item on later Opens.
        ui::ListBoxItem* tile = AddTile();
        if (!tile) {
            tile = new ui::ListBoxItem(GridBox);
            tile->SetStyleName(kSetGridAddStyle);
            tile->SetBinding(QStringLiteral("text"), SetsText("AddButton", "Add a new group"));
        }
        // Sets cannot be added online, so the tile is hidden there.
        tile->setVisible(!online);
        ListBox->EndUpdate();
        GridBox->EndUpdate();
    }

    // With no sets, ListBoxChange(nullptr) passes its guard and clears the edit controls;
    // otherwise the first set is selected.
    if (ListBox->Count() == 0) {
        ListBox->SetItemIndex(-1);
        ListBoxChange(nullptr);
    } else
        ListBox->SetItemIndex(0);
    ShowListView();

    // The loop runs until StopLoop, which Back, Home, View and the links page call, but not
    // Modules.
    if (online) {
        ModuleSets.SetPolling(nullptr, pmConfiguration);
        ModuleSets.VariablesLoop(true, 1, 0, global::Preferences.comPort);
    }
}

void TModuleSetsForm::FormShow()
{
    // The first tick comes almost at once and is the only one that plays the selection trigger;
    // UpdateTimerTimer then sets one second.
    UpdateTimer->setInterval(1);
    UpdateTimer->start();
}

void TModuleSetsForm::FormHide() { CloseAddPopup(); }

// One item in each box, each moved to its sorted place at once, so a new set never breaks the
// index match between boxes.
void TModuleSetsForm::AddSetItems(TModuleSet* set)
{
    for (ui::ListBox* box : {ListBox, GridBox}) {
        auto* item = new ui::ListBoxItem(box);
        item->SetStyleName(box == ListBox ? kSetListItemStyle : kSetGridItemStyle);
        ShowSetOnItem(item, *set);
        ui::PlaceInOrder(item, CompareItems);
    }
}

void TModuleSetsForm::ShowSetsOn(ui::ListBox* box, const std::vector<TModuleSet*>& sets, const QString& style)
{
    // The entries of the last Open are shown the sets again: building their part widgets anew is most of an
    // Open's time. The entries stand in the sets' order, so the list is not sorted while they change.
    box->SetSorted(false);
    ui::ListBoxItem* tile = box == GridBox ? AddTile() : nullptr;
    // The tile is always last, so deleting from entries - 1 downward removes surplus set items and
    // keeps the tile: 5 entries and 3 sets delete items 4 and 3.
    int entries = box->Count() - (tile ? 1 : 0);
    const int wanted = int(sets.size());
    for (; entries > wanted; --entries)
        delete box->ItemAt(entries - 1);
    for (int i = 0; i < wanted; ++i) {
        ui::ListBoxItem* item = box->ItemAt(i);
        // Missing items are put at index i, ahead of the tile: 2 entries and 4 sets add items at 2
        // and 3.
        if (i >= entries) {
            item = new ui::ListBoxItem(box);
            item->SetStyleName(style);
            item->SetIndex(i);
        }
        ShowSetOnItem(item, *sets[size_t(i)]);
    }
    // Sorting resumes once every entry shows its set.
    box->SetSorted(true);
}

void TModuleSetsForm::ShowSetOnItem(ui::ListBoxItem* item, const TModuleSet& set)
{
    // The tag keeps a non-const pointer because the page edits sets through it, as SaveSet does.
    ui::SetTagObject(item, const_cast<TModuleSet*>(&set));
    item->SetFittedBinding(QStringLiteral("name"), set.Name);
    item->SetBinding(QStringLiteral("address"), QString::number(set.Address));
    // Online offers the light button, offline the arrow and delete button; offline the
    // communication status is shown as 0.
    item->SetBindingVisible(QStringLiteral("arrow"), !m_online);
    item->SetBindingVisible(QStringLiteral("lightbutton"), m_online);
    item->SetBindingVisible(QStringLiteral("deletebutton"), !m_online);
    item->SetBindingVisible(QStringLiteral("breakerstate"), false);
    ShowCommStatus(item, m_online ? set.GetCommStatus() : 0);
    ShowSetFunctions(item, set);
}

ui::ListBoxItem* TModuleSetsForm::AddTile() const
{
    ui::ListBoxItem* last = GridBox->ItemAt(GridBox->Count() - 1);
    // The last item is the tile only when it carries no set.
    return last && !SetOf(last) ? last : nullptr;
}

// ---- selection and edit controls

void TModuleSetsForm::ListBoxChange(QObject* sender)
{
    // A null sender acts only on an empty list; with sets left the caller shows the selection
    // itself, as DeleteSetAt does.
    if (!sender && ListBox->Count() > 0)
        return;
    ShowSelectedSet();
}

void TModuleSetsForm::ShowSelectedSet()
{
    const TModuleSet* set = SetOf(ListBox->Selected());
    if (set) {
        // The interface address is shown the same for every set.
        InterfaceAddressSpinBox->SetValue(ModuleSets.InterfaceAddress);
        SetAddressSpinBox->SetValue(set->Address);
        NameTextBox->setText(set->Name);
    } else {
        InterfaceAddressSpinBox->SetValue(0);
        SetAddressSpinBox->SetValue(0);
        NameTextBox->clear();
    }
    const bool selected = set != nullptr;
    const int sets = ListBox->Count();
    SetAddressSpinBox->setEnabled(selected && !m_online);
    NameTextBox->setEnabled(selected);
    // A selected set's name is the user's, so changing its address never renames it.
    m_automaticName = false;
    DeleteButton->setEnabled(selected && !m_online);
    // Save starts disabled, which also tells LeaveConfirmed that nothing is unsaved.
    SaveButton->setEnabled(false);
    ModulesButton->setEnabled(selected);
    ViewButton->setEnabled(sets > 0);
    AddListBoxItem->setEnabled(sets < kMaxSets);
    DuplicateListBoxItem->setEnabled(sets < kMaxSets && selected);
    // Offline only, and only while one of the pop-up's entries can be used.
    AddButton->setEnabled(!m_online && (AddListBoxItem->isEnabled() || DuplicateListBoxItem->isEnabled()));
    if (ui::ListBoxItem* tile = AddTile())
        tile->setEnabled(AddListBoxItem->isEnabled());
    // The grid follows the list's index, which names the same set in both boxes.
    GridBox->SetItemIndex(ListBox->ItemIndex());
}

void TModuleSetsForm::EditControlsChange(QObject* sender)
{
    if (sender == SetAddressSpinBox && m_automaticName) {
        // A typed address outside the group range keeps the name: Save refuses the address anyway.
        if (const int address = SetAddressSpinBox->value(); IsSetAddress(address))
            NameTextBox->setText(ModuleSets.NewSetName(uint8_t(address)));
    }
    // Any edit enables Save and so counts as unsaved.
    SaveButton->setEnabled(true);
}

// A name the user typed is theirs: only a name the program made follows the address.
void TModuleSetsForm::NameTextBoxTyping() { m_automaticName = false; }

// ---- adding, duplicating, saving, deleting

void TModuleSetsForm::AddButtonClick()
{
    // A second press closes an open pop-up.
    if (AddPopup->isVisible()) {
        CloseAddPopup();
        return;
    }
    m_popupShield->setGeometry(ListViewLayout->rect());
    m_popupShield->show();
    m_popupShield->raise();
    AddPopup->show();
    AddPopup->raise();
}

void TModuleSetsForm::CloseAddPopup()
{
    AddPopup->hide();
    m_popupShield->hide();
}

uint8_t TModuleSetsForm::ProposedAddress() const
{
    const uint8_t next = ModuleSets.NextFreeAddress();
    if (IsSetAddress(next))
        return next;
    // Past the last group address the model would propose the interface's own: take the lowest free one instead.
    for (int address = ModuleSets.AdvancedAddressing ? 1 : 11; IsSetAddress(address); ++address)
        if (!ModuleSets.FindSetByAddress(uint8_t(address)))
            return uint8_t(address);
    return next;
}

void TModuleSetsForm::AddListBoxItemClick()
{
    // Unsaved edits must be confirmed as lost first.
    if (!LeaveConfirmed())
        return;
    CloseAddPopup();
    // With no selection, SaveSet creates a new set instead of changing one.
    ListBox->SetItemIndex(-1);
    ShowSelectedSet();
    SetAddressSpinBox->SetValue(ProposedAddress());
    // The name is derived from the proposed address; setting m_automaticName lets later address
    // changes rename it.
    NameTextBox->setText(ModuleSets.NewSetName(uint8_t(SetAddressSpinBox->value())));
    ModulesButton->setEnabled(false);
    DeleteButton->setEnabled(false);
    NameTextBox->setEnabled(true);
    SetAddressSpinBox->setEnabled(true);
    NameTextBox->setFocus();
    SaveButton->setEnabled(true);
    m_automaticName = true;
}

void TModuleSetsForm::DuplicateListBoxItemClick()
{
    if (!LeaveConfirmed())
        return;
    CloseAddPopup();
    const TModuleSet* source = SetOf(ListBox->Selected());
    if (!source)
        return;
    // The copy keeps everything of the source but its address and name, which are replaced with
    // fresh ones.
    auto* set = new TModuleSet(*source);
    set->Address = ProposedAddress();
    set->Name = ModuleSets.NewSetName(set->Address);
    // A duplicate joins the project and both boxes at once, without Save.
    ModuleSets.AddSet(set);
    AddSetItems(set);
    ListBox->SetItemIndex(IndexOfSet(ListBox, set));
    ShowHintLine(SetsText("Duplicated", "Module set duplicated"), true);
}

void TModuleSetsForm::SaveButtonClick()
{
    // Any other std::exception is turned into a TPageError, so RunShowingErrors shows its message
    // in the error text.
    RunShowingErrors(SetsText("ErrorSaving", "An error occurred saving module set configuration.\n%s"), [this] {
        try {
            SaveSet();
        } catch (const TPageError&) {
            throw;
        } catch (const std::exception& error) {
            throw TPageError(QString::fromUtf8(error.what()));
        }
    });
}

void TModuleSetsForm::SaveSet()
{
    const QString name = TrimmedName(NameTextBox->text());
    // The trimmed name is written back, so the box shows what is saved.
    NameTextBox->setText(name);
    if (name.isEmpty())
        throw TPageError(SetsText("InvalidName", "Specified name is invalid.\nPlease insert a different name."));
    const int address = SetAddressSpinBox->value();
    if (!IsSetAddress(address))
        throw TPageError(
            SetsText("InvalidAddress", "Specified address is invalid.\nPlease insert a different address."));
    const auto duplicatedName = [] {
        return TPageError(SetsText("DuplicatedName",
                                   "A module set with the same name is already present.\nPlease insert a different "
                                   "name."));
    };
    const auto duplicatedAddress = [] {
        return TPageError(SetsText("DuplicatedAddress", "A module set with the same address is already present.\n"
                                                        "Please insert a different address."));
    };

    TModuleSet* set = SetOf(ListBox->Selected());
    if (set) {
        // Both checks apply only to values that changed, so saving a set's own name and address
        // again passes.
        if (name != set->Name && ModuleSets.FindSetByNameNoCase(name))
            throw duplicatedName();
        if (address != set->Address && ModuleSets.FindSetByAddress(uint8_t(address)))
            throw duplicatedAddress();
        const QString oldName = set->Name;
        set->Name = name;
        // Online, the name goes to the display module before the address changes; a failed write
        // puts the old name back and leaves the set as it was.
        if (m_online && !set->WriteName()) {
            set->Name = oldName;
            throw TPageError(SetsText("UnableToWriteName", "Unable to transfer set name to display module."));
        }
        set->Address = uint8_t(address);
        // Both items are redrawn and moved, since a new address can change the set's sorted place.
        for (ui::ListBox* box : {ListBox, GridBox}) {
            ui::ListBoxItem* item = box->ItemAt(IndexOfSet(box, set));
            ShowSetOnItem(item, *set);
            ui::PlaceInOrder(item, CompareItems);
        }
    } else {
        if (ModuleSets.FindSetByNameNoCase(name))
            throw duplicatedName();
        if (ModuleSets.FindSetByAddress(uint8_t(address)))
            throw duplicatedAddress();
        set = new TModuleSet;
        set->Name = name;
        set->Address = uint8_t(address);
        ModuleSets.AddSet(set);
        AddSetItems(set);
    }
    // The set is selected again wherever sorting put it, and the controls show it as saved.
    ListBox->SetItemIndex(IndexOfSet(ListBox, set));
    ShowSelectedSet();

    ModulesButton->setEnabled(true);
    // Sets are deleted only offline: the variables loop walks them without a lock.
    DeleteButton->setEnabled(!m_online);
    SaveButton->setEnabled(false);
    ShowHintLine(SetsText("Saved", "Module set saved"), true);
    // The project counts as changed only once Save succeeds.
    ModuleSets.Modified = true;
}

void TModuleSetsForm::DeleteButtonClick()
{
    if (ListBox->ItemIndex() >= 0)
        DeleteSetAt(ListBox->ItemIndex());
}

void TModuleSetsForm::DeleteSetAt(int index)
{
    TModuleSet* set = SetOf(ListBox->ItemAt(index));
    // Online, or on an index without a set, nothing is deleted.
    if (!set || m_online)
        return;
    const QString question = SetsText("ConfirmDelete", "Are you sure you want to delete this module set?");
    if (MainForm().MessageDialog(mtConfirmation, mbYes | mbNo, question) != mrYes)
        return;
    ModuleSets.DeleteSet(set);
    // The same index in both boxes holds the same set, because both sort alike and the grid's tile
    // comes after every set.
    delete ListBox->ItemAt(index);
    delete GridBox->ItemAt(index);
    // A neighbour is selected; ListBoxChange(nullptr) clears the controls only if no set is left.
    ui::SelectAfterRemoval(ListBox, index);
    ListBoxChange(nullptr);
    if (ListBox->Count() > 0)
        ShowSelectedSet();
    ShowHintLine(SetsText("Deleted", "Module set deleted"), true);
}

// ---- the items' parts, the views, the icons

void TModuleSetsForm::ItemPartClick(ui::ListBoxItem* item, const QString& part)
{
    TModuleSet* set = SetOf(item);
    // The LED toggle is queued on the set only online.
    if (part == u"lightbutton" && set && m_online)
        set->QueueRequest(ecLedToggle, true);
    else if (part == u"editbutton" && set) {
        ListBox->SetItemIndex(IndexOfSet(ListBox, set));
        ShowListView();
    } else if (part == u"deletebutton" && set)
        DeleteSetAt(IndexOfSet(ListBox, set));
    else if (part == u"background" && !set && item->List() == GridBox && !m_online) {
        ShowListView();
        AddListBoxItemClick();
    }
}

void TModuleSetsForm::ShowListView() { TabControl->SetItemIndex(kListView); }

void TModuleSetsForm::ViewButtonsClick()
{
    if (!LeaveConfirmed())
        return;
    CloseAddPopup();
    // The button toggles: from the list it shows the grid.
    if (TabControl->ItemIndex() == kListView) {
        TabControl->SetItemIndex(kGridView);
        return;
    }
    // The list takes the grid's selection, unless that is the add tile.
    if (const TModuleSet* set = SetOf(GridBox->Selected()))
        ListBox->SetItemIndex(IndexOfSet(ListBox, set));
    ShowListView();
}

void TModuleSetsForm::TabControlChange()
{
    // The grid view draws on a different root style from the list view.
    ui::SetStyleLookup(vgScene, TabControl->ItemIndex() == kGridView ? QStringLiteral("RootDefaultStyle")
                                                                     : QStringLiteral("RootSystemConfigStyle"));
    ui::Repolish(vgScene);
}

void TModuleSetsForm::UpdateTimerTimer()
{
    // The timer stops when the page is hidden; FormShow starts it again.
    if (!isVisible()) {
        UpdateTimer->stop();
        return;
    }
    // The add tile carries no set and is skipped.
    for (ui::ListBox* box : {ListBox, GridBox})
        for (int i = 0; i < box->Count(); ++i)
            if (const TModuleSet* set = SetOf(box->ItemAt(i)))
                ShowCommStatus(box->ItemAt(i), m_online ? set->GetCommStatus() : 0);
    if (UpdateTimer->interval() == 1) {
        for (ui::ListBox* box : {ListBox, GridBox})
            if (ui::ListBoxItem* selected = box->Selected())
                selected->PlayTrigger(QStringLiteral("functions"), "IsSelected");
    }
    UpdateTimer->setInterval(1000);
}

// ---- leaving the page

bool TModuleSetsForm::LeaveConfirmed() { return !SaveButton->isEnabled() || ConfirmLeavePage(kSection); }

void TModuleSetsForm::StopLoop()
{
    if (m_online)
        ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
}

void TModuleSetsForm::BackButtonClick()
{
    if (!LeaveConfirmed())
        return;
    StopLoop();
    TPage::BackButtonClick();
}

void TModuleSetsForm::HomeButtonClick()
{
    if (!LeaveConfirmed())
        return;
    StopLoop();
    TPage::HomeButtonClick();
}

void TModuleSetsForm::ModulesButtonClick()
{
    if (!LeaveConfirmed())
        return;
    // The loop keeps running: the modules page reads and writes the selected set's settings through it.
    TModuleSet* set = SetOf(ListBox->Selected());
    auto* modules = qobject_cast<TModulesForm*>(FindForm(kModulesFormName));
    // Without a selected set or a modules page nothing happens, though the edits were already
    // confirmed as lost.
    if (!set || !modules)
        return;
    modules->Open(set, m_online);
    MainForm().ShowPage(modules->vgScene);
}

void TModuleSetsForm::ViewButtonClick()
{
    if (!LeaveConfirmed())
        return;
    StopLoop();
    if (auto* view = qobject_cast<TPage*>(FindForm(kViewFormName))) {
        view->Open(m_online);
        MainForm().ShowPage(view->vgScene);
    }
}

void TModuleSetsForm::PushAndLinkButtonClick()
{
    // The loop stops before the links page opens in this page's online state.
    StopLoop();
    if (auto* links = qobject_cast<TPage*>(FindForm(kLinksFormName))) {
        links->Open(m_online);
        MainForm().ShowPage(links->vgScene);
    }
}

} // namespace dravik
