/*
 * Lays out a two-sided list page: a titled list box with an Add button on the left, and on the
 * right a tab control. The first tab holds Delete, Enable and Save, and an optional delete tab
 * holds the disable and erase warnings. Selection changes in the list box go to ListBoxChange,
 * while FillList, AfterErase and LeaveSecondaryTab keep the list, the Add button and the active
 * tab in step. While a secondary tab is shown, the list and Add are disabled. Back or
 * LeaveSecondaryTab returns to tab 0 and re-enables them, with Add limited by m_limit.
 */
#include "tolvane/shell/ListPage.h"

#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "shared/UiText.h"

#include <QLabel>

namespace tolvane {

TListPage::TListPage(TMainForm& mainForm, const QString& formName, const QString& rootStyle, const QString& section,
                     int limit)
    : TPage(mainForm, formName, rootStyle, THeader::Standard), m_section(section), m_limit(limit)
{
    CreateHintLine();
    LeftTitleLabel = MakeLabel(vgScene, QStringLiteral("LeftTitleLabel"), QStringLiteral("LabelTitleStyle"),
                               {11, 126, 240, 44});
    ui::SetFont(LeftTitleLabel, QStringLiteral("Arial"), 24);
    AddButton = MakeControl<ui::PathButton>(vgScene, QStringLiteral("AddButton"), QStringLiteral("ButtonStyle"),
                                            {250, 134, 85, 28});
    AddButton->setText(QStringLiteral("Add"));
    ListBox = MakeControl<ui::ListBox>(vgScene, QStringLiteral("ListBox"), QStringLiteral("ListBoxLeftStyle"),
                                       {15, 200, 321, 394});
    ListBox->SetItemHeight(78);
    RightTitleLabel = MakeLabel(vgScene, QStringLiteral("RightTitleLabel"), QStringLiteral("LabelTitleStyle"),
                                {395, 128, 462, 44});
    ui::SetFont(RightTitleLabel, QStringLiteral("Arial"), 24);
    TabControl = MakeControl<ui::TabControl>(vgScene, QStringLiteral("TabControl"), QString(), {390, 172, 478, 433});
    // The tab items are disabled, so the page switches tabs itself through SetItemIndex and
    // SetActiveItem.
    MainTabItem = TabControl->AddTab(QStringLiteral("MainTabItem"), QString(), QStringLiteral("MainLayout"),
                                     QStringLiteral("TabItemHiddenStyle"));
    MainTabItem->setEnabled(false);
    MainLayout = MainTabItem->ItemLayout();
    TabControl->SetItemIndex(0);
    DeleteButton = MakeControl<ui::PathButton>(MainLayout, QStringLiteral("DeleteButton"),
                                               QStringLiteral("ButtonStyle"), {237, 372, 105, 28});
    DeleteButton->setText(QStringLiteral("Delete"));
    // EnableButton takes DeleteButton's place and starts hidden.
    EnableButton = MakeButton(MainLayout, QStringLiteral("EnableButton"), QStringLiteral("ButtonStyle"),
                              {237, 372, 105, 28}, QStringLiteral("Enable"));
    EnableButton->hide();
    SaveButton = MakeControl<ui::PathButton>(MainLayout, QStringLiteral("SaveButton"), QStringLiteral("ButtonStyle"),
                                             {365, 372, 105, 28});
    SaveButton->setText(QStringLiteral("Save"));
    connect(ListBox, &ui::ListBox::Changed, this, [this] { ListBoxChange(ListBox->Selected()); });
}

// addItems runs between BeginUpdate and EndUpdate. Afterwards the first item is selected, or, with
// an empty list, nothing is selected and ListBoxChange is told there is no selection.
void TListPage::FillList(const std::function<void()>& addItems)
{
    TabControl->SetItemIndex(0);
    ListBox->setEnabled(true);
    ShowHintLine(QString(), true);
    ListBox->BeginUpdate();
    addItems();
    ListBox->EndUpdate();
    if (ListBox->Count() > 0) {
        ListBox->SetItemIndex(0);
    } else {
        ListBox->SetItemIndex(-1);
        ListBoxChange(nullptr);
    }
    UpdateAddButton();
}

void TListPage::EmptyList() { ListBox->Clear(); }

// With m_limit 8, Add is enabled for 0 to 7 items and disabled at 8.
void TListPage::UpdateAddButton() { AddButton->setEnabled(ListBox->Count() < m_limit); }

bool TListPage::RunSaving(const QString& defaultFormat, const std::function<void()>& action)
{
    return RunShowingErrors(UiText(m_section, QStringLiteral("ErrorSaving"), defaultFormat), action);
}

void TListPage::AfterErase(int index, const QString& purgedDefault)
{
    // If the selected index is the same after removal, for example 2 both times, a different item
    // may now sit there, so ListBoxChange is called with it directly.
    const int before = ListBox->ItemIndex();
    ui::SelectAfterRemoval(ListBox, index);
    if (ListBox->ItemIndex() == before)
        ListBoxChange(ListBox->Selected());
    LeaveSecondaryTab();
    ShowHintLine(UiText(m_section, QStringLiteral("Purged"), purgedDefault), true);
}

void TListPage::CreateDeleteTab()
{
    DeleteTabItem = TabControl->AddTab(QStringLiteral("DeleteTabItem"), QString(), QStringLiteral("DeleteLayout"),
                                       QStringLiteral("TabItemHiddenStyle"));
    DeleteTabItem->setEnabled(false);
    DeleteLayout = DeleteTabItem->ItemLayout();
    // Both warnings share width, font and bottom alignment; only their name and top edge differ.
    const auto warning = [this](const char16_t* name, int y) {
        QLabel* label = MakeLabel(DeleteLayout, QString::fromUtf16(name), QStringLiteral("LabelStyle"),
                                  {56, y, 366, 112}, Qt::AlignHCenter | Qt::AlignBottom);
        label->setWordWrap(true);
        ui::SetFont(label, QStringLiteral("Arial"), 16);
        return label;
    };
    DisableLabel = warning(u"DisableLabel", 20);
    PurgeLabel = warning(u"PurgeLabel", 208);
    DisableButton = MakeControl<ui::PathButton>(DeleteLayout, QStringLiteral("DisableButton"),
                                                QStringLiteral("ButtonStyle"), {187, 143, 105, 28});
    DisableButton->setText(QStringLiteral("Disable"));
    PurgeButton = MakeControl<ui::PathButton>(DeleteLayout, QStringLiteral("PurgeButton"),
                                              QStringLiteral("ButtonStyle"), {187, 331, 105, 28});
    PurgeButton->setText(QStringLiteral("Erase"));
}

void TListPage::EnterDeleteTab()
{
    // The delete tab exists only after CreateDeleteTab; without it, the list and Add are still
    // locked.
    if (DeleteTabItem)
        TabControl->SetActiveItem(DeleteTabItem);
    ListBox->setEnabled(false);
    AddButton->setEnabled(false);
}

void TListPage::LeaveSecondaryTab()
{
    TabControl->SetItemIndex(0);
    ListBox->setEnabled(true);
    UpdateAddButton();
}

// Back first leaves any secondary tab; only on tab 0 does it go to TPage's own handling.
void TListPage::BackButtonClick()
{
    if (TabControl->ItemIndex() != 0)
        LeaveSecondaryTab();
    else
        TPage::BackButtonClick();
}

} // namespace tolvane
