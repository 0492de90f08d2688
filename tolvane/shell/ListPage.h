#pragma once

#include "shared/ui/ListBox.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/shell/Page.h"

class QLabel;
namespace ui {
class ListBox;
class ListBoxItem;
class PathButton;
class TabControl;
class TabItem;
class TabLayout;
} // namespace ui

namespace tolvane {

// A list-and-settings page: the list of model objects on the left, the settings on tabs without headers on the
// right. Holds the shared controls at their places and the steps every such page takes; the page itself builds
// its items, fills its fields and writes through its collection.
class TListPage : public TPage {
    Q_OBJECT
public:
    // limit: the Add button is enabled while the list holds fewer items. section: the page's text section.
    TListPage(TMainForm& mainForm, const QString& formName, const QString& rootStyle, const QString& section,
              int limit);

    ui::ListBox* ListBox = nullptr;
    ui::TabControl* TabControl = nullptr;
    ui::TabItem* MainTabItem = nullptr;
    ui::TabLayout* MainLayout = nullptr;
    QLabel* LeftTitleLabel = nullptr;
    QLabel* RightTitleLabel = nullptr;
    ui::PathButton* AddButton = nullptr;
    ui::PathButton* DeleteButton = nullptr;
    QPushButton* EnableButton = nullptr;
    ui::PathButton* SaveButton = nullptr;

    // The delete tab (pages whose Delete offers Disable and Erase; null elsewhere, see CreateDeleteTab).
    ui::TabItem* DeleteTabItem = nullptr;
    ui::TabLayout* DeleteLayout = nullptr;
    QLabel* DisableLabel = nullptr;
    ui::PathButton* DisableButton = nullptr;
    QLabel* PurgeLabel = nullptr;
    ui::PathButton* PurgeButton = nullptr;

    QString Section() const { return m_section; }
    int Limit() const { return m_limit; }

    // The selection changed (item: the selected entry, or null); the page's own handler.
    virtual void ListBoxChange(ui::ListBoxItem* item) { Q_UNUSED(item); }

    // FormShow's list steps: tab 0, list enabled, hint cleared; addItems adds the entries (under the collection's
    // read lock, which it takes and releases); then entry 0 is selected, or with an empty list ListBoxChange runs
    // with none; the Add button follows the limit.
    void FillList(const std::function<void()>& addItems);
    // FormHide: the entries are freed, not the objects they show.
    void EmptyList();
    // Enables Add while the list is below the limit.
    void UpdateAddButton();
    // Save, erase and enable flows: runs action and shows a TPageError it throws with the page's "ErrorSaving"
    // format (defaultFormat while the language file has none).
    bool RunSaving(const QString& defaultFormat, const std::function<void()>& action);
    // The list's state while a secondary tab is shown: the list and Add disabled. LeaveSecondaryTab goes back to tab
    // 0 with the list enabled and Add following the limit.
    void EnterDeleteTab();
    void LeaveSecondaryTab();
    // After an erase freed the entry at index: the same index or the last entry selected, the fields refreshed, tab
    // 0, list and Add back, the hint of key "Purged".
    void AfterErase(int index, const QString& purgedDefault);

protected:
    // Back on a tab other than 0 returns to tab 0; on tab 0 it shows the menu.
    void BackButtonClick() override;
    // The hidden delete tab with its two warnings and the Disable and Erase buttons.
    void CreateDeleteTab();

private:
    QString m_section;
    int m_limit;
};

// Moves an entry whose Tag is an object with a name (a TRack, TGateway, TSensor, ...) to its place in name order
// (CompareNames): an entry whose name equals another's goes before it.
template <typename T>
void PlaceByName(ui::ListBoxItem* item)
{
    ui::PlaceInOrder(item, [](const ui::ListBoxItem* a, const ui::ListBoxItem* b) {
        const T* x = ui::TagObject<const T>(a);
        const T* y = ui::TagObject<const T>(b);
        return x && y ? CompareNames(x->name, y->name) : 0;
    });
}

} // namespace tolvane
