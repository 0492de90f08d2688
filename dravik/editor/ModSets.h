#pragma once

#include "dravik/app/Page.h"

#include <vector>

class QLabel;
class QPushButton;
class QTimer;

namespace ui {
class ListBox;
class ListBoxItem;
class Panel;
class SpinBox;
class TabControl;
class TabItem;
class TabLayout;
class TextBox;
} // namespace ui

namespace dravik {

class TModuleSet;

// The module sets of the project, as a list beside the selected set's name and group address, or as a grid of
// tiles. Offline it adds, duplicates, renames, readdresses and deletes sets; online (after the field was read) it
// runs the variables loop, shows each set's communication state, blinks a set's LEDs and renames a set on the
// display. The Save button's enabled state is the mark of unsaved edits.
class TModuleSetsForm : public TPage {
    Q_OBJECT
public:
    explicit TModuleSetsForm(TMainForm& mainForm);
    ~TModuleSetsForm() override;

    ui::TabControl* TabControl = nullptr;
    ui::TabItem* ListViewTabItem = nullptr;
    ui::TabLayout* ListViewLayout = nullptr;
    ui::TabItem* GridViewTabItem = nullptr;
    ui::TabLayout* GridViewLayout = nullptr;
    QPushButton* GridViewButton = nullptr;
    QPushButton* ListViewButton = nullptr;
    QLabel* LeftTitleLabel = nullptr;
    ui::ListBox* ListBox = nullptr;
    QPushButton* AddButton = nullptr;
    ui::Panel* AddPopup = nullptr;
    ui::ListBox* AddListBox = nullptr;
    ui::ListBoxItem* AddListBoxItem = nullptr;
    ui::ListBoxItem* DuplicateListBoxItem = nullptr;
    QLabel* RightTitleLabel = nullptr;
    QLabel* NameLabel = nullptr;
    ui::TextBox* NameTextBox = nullptr;
    QLabel* AddressLabel = nullptr;
    QLabel* InterfaceAddressLabel = nullptr;
    ui::SpinBox* InterfaceAddressSpinBox = nullptr;
    QLabel* SetAddressLabel = nullptr;
    ui::SpinBox* SetAddressSpinBox = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* DeleteButton = nullptr;
    QPushButton* ViewButton = nullptr;
    QPushButton* ModulesButton = nullptr;
    QPushButton* PushAndLinkButton = nullptr;
    ui::ListBox* GridBox = nullptr;
    QTimer* UpdateTimer = nullptr;

    // Fills the list and the grid from the project; online, it also starts the variables loop reading every
    // module's configuration once. The caller shows the page afterwards.
    void Open(bool online) override;

    bool Online() const { return m_online; }
    // While set, a change of the group address replaces the name by the default name of the new address.
    bool AutomaticName() const { return m_automaticName; }

    void LoadTexts() override;
    void FormShow() override;
    void FormHide() override;
    void BackButtonClick() override;
    void HomeButtonClick() override;

    void ViewButtonsClick();
    void TabControlChange();
    void ModulesButtonClick();
    // sender is null when the page calls it: then, while the list has entries, it does nothing.
    void ListBoxChange(QObject* sender);
    void AddButtonClick();
    void AddListBoxItemClick();
    void DuplicateListBoxItemClick();
    void EditControlsChange(QObject* sender);
    void NameTextBoxTyping();
    void SaveButtonClick();
    void DeleteButtonClick();
    void ViewButtonClick();
    void PushAndLinkButtonClick();
    void UpdateTimerTimer();

    // The parts of the list items and tiles that take clicks: "lightbutton", "editbutton", "deletebutton", and
    // the add tile's "background".
    void ItemPartClick(ui::ListBoxItem* item, const QString& part);

private:
    // The question before leaving with unsaved edits; true when there are none or the user said Yes.
    bool LeaveConfirmed();
    // The edit controls for the list's selection (none: the fields cleared).
    void ShowSelectedSet();
    // Stops the variables loop when the page runs it.
    void StopLoop();
    // Runs the save steps; a refused check throws its text.
    void SaveSet();
    void DeleteSetAt(int index);
    void ShowListView();
    // The address Add and Duplicate propose: the model's next free one, else the lowest free one of the mode.
    uint8_t ProposedAddress() const;
    // A list item and a grid tile for the set, each placed by address.
    void AddSetItems(TModuleSet* set);
    // The sets, in address order, on the first entries of box (made or dropped to fit; the add tile stays last).
    void ShowSetsOn(ui::ListBox* box, const std::vector<TModuleSet*>& sets, const QString& style);
    void ShowSetOnItem(ui::ListBoxItem* item, const TModuleSet& set);
    void CloseAddPopup();
    ui::ListBoxItem* AddTile() const;

    bool m_online = false;
    bool m_automaticName = false;
    class QWidget* m_popupShield = nullptr; // takes the clicks around the open add popup, closing it
};

} // namespace dravik
