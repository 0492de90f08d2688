/*
 * Shows the links between modules as they stand on the interface. Showing the page or pressing
 * Refresh reads the field's link table into FFieldLinks and makes it the project's links. It then
 * rebuilds the filter: "(all modules)" first, then, for each set, a heading and the modules that
 * can trigger or be triggered. The chosen filter entry, remembered in FFilterIndex, decides which
 * links RebuildList shows. Each list item carries its link pointer, so an item's edit and delete
 * buttons reach the link through it. Edit and Add open the link editor, while a successful delete
 * refreshes the whole page.
 */
#include "dravik/editor/Links.h"

#include "dravik/app/EditorPages.h"
#include "dravik/app/Main.h"
#include "dravik/app/PageStyles.h"
#include "dravik/editor/LinkCfg.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/ModelTables.h"
#include "dravik/field/Module.h"
#include "dravik/field/ModuleSets.h"
#include "shared/UiText.h"
#include "shared/ui/ListBox.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace dravik {

namespace {

const QString kSection = QStringLiteral("Links");
// Suffixes that Part appends to a binding base: "name" with kLeft gives "nameleft", the trigger's
// side, and with kRight gives "nameright", the action's side.
const QString kLeft = QStringLiteral("left");
const QString kRight = QStringLiteral("right");

// Looks the key up in the "Links" section of the UI texts, with the English text as the fallback.
QString LinksText(const char* key, const char* english)
{
    return UiText(kSection, QString::fromLatin1(key), QString::fromUtf8(english));
}

// Decides whether RebuildFilter offers a module: it must be able to trigger or be triggered, asked
// with a null module and false.
bool CanTakePartInLinks(const TModule* module)
{
    return module->CanTrigger(nullptr, false) || module->CanBeTriggeredBy(nullptr, false);
}

bool HasDiagnosticLed(const TModule* module)
{
    // False for a null module or one without a Model, so the "(all modules)" entry and set
    // headings leave the LED box disabled.
    return module && module->Model && (module->Model->GetFlags() & mfDiagnosticLed) != 0;
}

// Null for a null item; otherwise the link pointer that AddLinkItem stored as the item's tag.
TModulesLink* LinkOf(const ui::ListBoxItem* item) { return item ? ui::TagObject<TModulesLink>(item) : nullptr; }

QString Part(const char* base, const QString& side) { return QLatin1String(base) + side; }

// One side of a link's item: the module as "set: name" over its id, or the mark of a module the project lacks.
void ShowLinkSide(ui::ListBoxItem* item, const QString& side, const TModule* module, const TModulesLink& link)
{
    // A missing module is shown by text instead of its name and id: "Alarm N" from the link's
    // TriggerEntity when the link is an alarm, the broken-module text otherwise.
    const bool present = module != nullptr;
    if (present) {
        // A module without an Owner still gets the separator, as ": name".
        const QString set = module->Owner ? module->Owner->Name : QString();
        item->SetFittedBinding(Part("name", side), set + QStringLiteral(": ") + module->GetName());
        item->SetBinding(Part("id", side), ModuleIdText(module));
    } else {
        item->SetBinding(Part("textko", side),
                         link.Alarm ? UiFormat(kSection, QStringLiteral("AlarmN"), QStringLiteral("Alarm %d"),
                                               int(link.TriggerEntity))
                                    : LinksText("InvalidModule", "Broken or misconfigured module"));
    }
    // Name, id and separator show only for a present module, the text only for a missing one, and
    // the broken-module icon only for a missing module of a link that is not an alarm.
    item->SetBindingVisible(Part("name", side), present);
    item->SetBindingVisible(Part("id", side), present);
    item->SetBindingVisible(Part("hseparator", side), present);
    item->SetBindingVisible(Part("iconko", side), !present && !link.Alarm);
    item->SetBindingVisible(Part("textko", side), !present);
}

} // namespace

QString ModuleIdText(const TModule* module) { return IdCodeToText(module->IdCode); }

// Controls sit at fixed positions on the page's scene.
TLinksForm::TLinksForm(TMainForm& mainForm) : TPage(mainForm, kLinksFormName, QStringLiteral("RootSystemConfigStyle"))
{
    CreateHintLine();

    LeftTitleLabel = MakeLabel(vgScene, QStringLiteral("LeftTitleLabel"), QStringLiteral("LabelMenuTitleStyle"),
                               {29, 60, 120, 34});
    FilterComboBox = MakeControl<ui::StringComboBox>(vgScene, QStringLiteral("FilterComboBox"),
                                                     QStringLiteral("ComboBoxStyle"), {154, 60, 330, 34});
    FilterComboBox->SetDropDown(QStringLiteral("ComboListboxStyle"), 26);
    LightCheckBox = MakeControl<ui::CommandCheckBox>(vgScene, QStringLiteral("LightCheckBox"),
                                                     QStringLiteral("CheckBoxPhysicalButtonStyle"),
                                                     {496, 60, 60, 34});
    // Stays disabled until FilterComboBoxChange picks a module with a diagnostic LED.
    LightCheckBox->setEnabled(false);
    RefreshButton = MakeButton(vgScene, QStringLiteral("RefreshButton"), QString(), {609, 60, 120, 34});
    AddButton = MakeButton(vgScene, QStringLiteral("AddButton"), QString(), {739, 60, 120, 34});
    ListBox = MakeControl<ui::ListBox>(vgScene, QStringLiteral("ListBox"), QStringLiteral("ListBoxLeftStyle"),
                                       {29, 104, 830, 490});
    ListBox->SetItemHeight(78);

    // The interface's own push-and-link programming: kept from the form, never offered.
    StartPnlButton = MakeButton(vgScene, QStringLiteral("StartPnlButton"), QString(), {29, 600, 120, 34},
                                QStringLiteral("START P&L"));
    StopPnlButton = MakeButton(vgScene, QStringLiteral("StopPnlButton"), QString(), {159, 600, 120, 34},
                               QStringLiteral("STOP P&L"));
    // Hidden from the start, so StartPnlButtonClick and StopPnlButtonClick run only if something
    // shows them.
    StartPnlButton->hide();
    StopPnlButton->hide();

    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));

    connect(FilterComboBox, &ui::StringComboBox::Changed, this, [this] { FilterComboBoxChange(); });
    connect(LightCheckBox, &ui::CommandCheckBox::Clicked, this, [this] { LightCheckBoxClick(); });
    connect(RefreshButton, &QPushButton::clicked, this, [this] { RefreshButtonClick(); });
    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(StartPnlButton, &QPushButton::clicked, this, [this] { StartPnlButtonClick(); });
    connect(StopPnlButton, &QPushButton::clicked, this, [this] { StopPnlButtonClick(); });
    // The list reports the item and the name of the part clicked; ItemPartClick acts only on the
    // edit and delete buttons.
    connect(ListBox, &ui::ListBox::PartClicked, this, &TLinksForm::ItemPartClick);

    // Online by default until Open passes the caller's state.
    SetOnline(true);
}

TLinksForm::~TLinksForm() = default;

void TLinksForm::LoadTexts()
{
    TPage::LoadTexts();
    HeaderTitleLabel->setText(LinksText("HeaderTitle", "Push and link"));
    LeftTitleLabel->setText(LinksText("LeftTitle", "Modules"));
    RefreshButton->setText(LinksText("RefreshButton", "Refresh"));
    AddButton->setText(LinksText("AddButton", "Add"));
    // Entry 0 is the "(all modules)" entry that RebuildFilter always adds first; it is renamed
    // only once the filter has been built.
    if (FilterComboBox->count() > 0)
        FilterComboBox->SetItemText(0, LinksText("AllModules", "(all modules)"));
}

void TLinksForm::SetOnline(bool online)
{
    // FOnline also goes to the link editor and to DeleteModulesLink, and decides whether leaving
    // the page stops the variables loop.
    FOnline = online;
    OnlineButton->setVisible(online);
}

void TLinksForm::SetHintText(const QString& text, bool autoClear) { ShowHintLine(text, autoClear); }

void TLinksForm::FormShow()
{
    SetHintText(QString(), true);
    RefreshButtonClick();
}

int TLinksForm::ReadFieldLinks()
{
    // Emptied before every read, so the record holds only this read's links.
    FFieldLinks.Clear();
    uint32_t error = 0;
    {
        // The inner scope drops the busy cursor before any error dialog opens.
        ui::WaitCursor busy;
        error = ModuleSets.GetFieldLinks(FFieldLinks, global::Preferences.comPort);
    }
    if (error == 0)
        return 0;
    // The error prints as two hex halves: 0x00120034 shows as "0012-0034".
    MainForm().MessageDialog(mtError, mbOK,
                             UiFormat(kSection, QStringLiteral("GetLinksError"),
                                      QStringLiteral("Unable to read links configuration from USB.\n\nError: %04X-%04X."),
                                      unsigned(error >> 16), unsigned(error & 0xFFFF)));
    return 1;
}

void TLinksForm::RefreshButtonClick()
{
    // A failed read leaves the record empty, and so the project without links: the list shows what the field said.
    ReadFieldLinks();
    ModuleSets.SetLinksFromField(FFieldLinks);
    RebuildFilter();
    // With no entry remembered, the switch to entry 0 is never taken as "unchanged" by
    // FilterComboBoxChange, so the list is rebuilt even when entry 0 was already shown.
    FFilterIndex = -1;
    FilterComboBox->SetItemIndex(0);
}

void TLinksForm::RebuildFilter()
{
    FilterComboBox->Clear();
    FilterComboBox->AddItem(LinksText("AllModules", "(all modules)"));
    // The system lock covers the whole walk over the sets, and each set's own lock covers the walk
    // over its modules.
    platform::ReadLockGuard system(ModuleSets.Lock);
    for (const TModuleSet* set : ModuleSets.Sets) {
        platform::ReadLockGuard modules(set->Lock);
        bool headed = false;
        for (TModule* module : set->Modules) {
            if (!CanTakePartInLinks(module))
                continue;
            // A heading is added only before a set's first module that takes part, so a set with
            // no such module leaves no heading.
            if (!headed) {
                FilterComboBox->AddHeading(set->Name, true);
                headed = true;
            }
            // Each module entry carries its module; the "(all modules)" entry and headings carry
            // none, which FilterComboBoxChange uses to tell them apart.
            FilterComboBox->AddItem(module->GetName(), module);
        }
    }
}

void TLinksForm::FilterComboBoxChange()
{
    const int index = FilterComboBox->ItemIndex();
    const TModule* module = index >= 0 ? FilterComboBox->Object<TModule>(index) : nullptr;
    LightCheckBox->setEnabled(HasDiagnosticLed(module));
    // A null object past entry 0 means a heading was picked; selecting FFilterIndex again puts
    // back the entry shown.
    if (!module && index > 0) {
        // A set heading only titles its modules: the entry shown stays chosen.
        FilterComboBox->SetItemIndex(FFilterIndex);
        return;
    }
    // Picking the entry already shown does not rebuild the list.
    if (index == FFilterIndex)
        return;
    FFilterIndex = index;
    RebuildList();
}

void TLinksForm::RebuildList()
{
    ui::WaitCursor busy;
    // Entry 0 has no module, which means every link is shown.
    const TModule* module = FFilterIndex >= 0 ? FilterComboBox->Object<TModule>(FFilterIndex) : nullptr;
    ListBox->BeginUpdate();
    ListBox->Clear();
    // With no entry remembered (-1) the list stays empty.
    if (FFilterIndex >= 0) {
        platform::ReadLockGuard guard(ModuleSets.Lock);
        // Links appear in the project's link order, read under the system lock.
        for (TModulesLink* link : ModuleSets.Links)
            if (FFilterIndex == 0 || link->Trigger == module || link->Action == module)
                AddLinkItem(link);
    }
    ListBox->EndUpdate();
}

void TLinksForm::AddLinkItem(TModulesLink* link)
{
    auto* item = new ui::ListBoxItem(ListBox);
    // The item keeps a raw pointer into the project's links, so the list must be rebuilt whenever
    // those records change, as both branches of DeleteLinkClick do.
    ui::SetTagObject(item, link);
    item->SetStyleName(kLinkItemStyle);
    ShowLinkSide(item, kLeft, link->Trigger, *link);
    ShowLinkSide(item, kRight, link->Action, *link);
    // The right-hand alarm icon marks alarm links that are not valid.
    item->SetBindingVisible(QStringLiteral("iconalarmright"), link->Alarm && !link->Valid);
    // Editing needs a present trigger and either a present action or an alarm; deleting is always
    // offered.
    item->SetBindingVisible(QStringLiteral("editbutton"), link->Trigger && (link->Action || link->Alarm));
    item->SetBindingVisible(QStringLiteral("deletebutton"), true);
}

void TLinksForm::ItemPartClick(ui::ListBoxItem* item, const QString& part)
{
    if (part == u"editbutton")
        EditLinkClick(item);
    else if (part == u"deletebutton")
        DeleteLinkClick(item);
}

void TLinksForm::EditLinkClick(ui::ListBoxItem* sender)
{
    if (TModulesLink* link = LinkOf(sender))
        OpenEditor(link);
}

void TLinksForm::AddButtonClick() { OpenEditor(nullptr); }

void TLinksForm::OpenEditor(TModulesLink* link)
{
    // Without a link editor page nothing happens.
    auto* editor = qobject_cast<TLinkConfigForm*>(FindForm(kLinkConfigFormName));
    if (!editor)
        return;
    // The editor is loaded with the link, or with null for a new one, before its page is shown.
    editor->Edit(link, FOnline);
    MainForm().ShowPage(editor->vgScene);
}

void TLinksForm::DeleteLinkClick(ui::ListBoxItem* sender)
{
    TModulesLink* link = LinkOf(sender);
    if (!link)
        return;
    // Any answer but Yes leaves the link alone.
    if (MainForm().MessageDialog(mtConfirmation, mbYes | mbNo,
                                 LinksText("ConfirmDelete", "Are you sure you want to delete the modules link?"))
        != mrYes)
        return;
    uint32_t error = 0;
    {
        ui::WaitCursor busy;
        error = DeleteModulesLink(link, FOnline);
    }
    if (error != 0) {
        MainForm().MessageDialog(mtError, mbOK,
                                 UiFormat(QStringLiteral("Link config"), QStringLiteral("DeleteLinkError"),
                                          QStringLiteral("Unable to delete modules link.\nError: %04X-%04X"),
                                          unsigned(error >> 16), unsigned(error & 0xFFFF)));
        // A refused unlink has freed the record all the same: no item may keep pointing at it.
        RebuildList();
        return;
    }
    // The refresh reads the field again, so the list shows what the interface kept after the
    // deletion.
    SetHintText(LinksText("Deleted", "Module link deleted"), true);
    RefreshButtonClick();
}

void TLinksForm::LightCheckBoxClick()
{
    // Uses the entry the combo box shows now, not FFilterIndex; with no module chosen the box is
    // unmarked and no command is sent.
    const int index = FilterComboBox->ItemIndex();
    const TModule* module = index >= 0 ? FilterComboBox->Object<TModule>(index) : nullptr;
    if (!module) {
        LightCheckBox->setChecked(false);
        return;
    }
    // The wanted state is the opposite of the box's mark, and the mark follows only when
    // LightDiagnosticLed returns 0, so a failed command leaves it unchanged.
    const bool on = !LightCheckBox->isChecked();
    const uint32_t result =
        ModuleSets.LightDiagnosticLed(module->GetGroupAddress(), uint32_t(module->GetObjectCode()), on,
                                      global::Preferences.comPort);
    if (result == 0)
        LightCheckBox->setChecked(on);
}

void TLinksForm::StopLoop()
{
    // Offline there is no loop to stop.
    if (FOnline)
        ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
}

void TLinksForm::BackButtonClick()
{
    StopLoop();
    TPage::BackButtonClick();
}

void TLinksForm::HomeButtonClick()
{
    StopLoop();
    TPage::HomeButtonClick();
}

// Sends LinkModules without modules with code 2; StopPnlButtonClick sends code 3.
void TLinksForm::StartPnlButtonClick() { ModuleSets.LinkModules(nullptr, nullptr, 2, global::Preferences.comPort); }

void TLinksForm::StopPnlButtonClick() { ModuleSets.LinkModules(nullptr, nullptr, 3, global::Preferences.comPort); }

} // namespace dravik
