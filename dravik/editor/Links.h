#pragma once

#include "dravik/app/Page.h"
#include "dravik/field/FieldStruct.h"

class QLabel;
class QPushButton;
class QTimer;

namespace ui {
class CommandCheckBox;
class ListBox;
class ListBoxItem;
class StringComboBox;
} // namespace ui

namespace dravik {

class TModule;
struct TModulesLink;

// The push-and-link associations of the system. Every show and every Refresh reads the interface's link table and
// makes it the project's links; a filter narrows the list to one module's links and switches that module's
// diagnostic LED. A link is deleted here directly; adding and editing go to the link editor.
class TLinksForm : public TPage {
    Q_OBJECT
public:
    explicit TLinksForm(TMainForm& mainForm);
    ~TLinksForm() override;

    QLabel* LeftTitleLabel = nullptr;
    ui::StringComboBox* FilterComboBox = nullptr;
    ui::CommandCheckBox* LightCheckBox = nullptr;
    QPushButton* RefreshButton = nullptr;
    QPushButton* AddButton = nullptr;
    ui::ListBox* ListBox = nullptr;
    QPushButton* StartPnlButton = nullptr;
    QPushButton* StopPnlButton = nullptr;
    QTimer* UpdateTimer = nullptr;

    void Open(bool online) override { SetOnline(online); }
    bool Online() const { return FOnline; }

    void FormCreate() override {}
    void FormShow() override;
    void LoadTexts() override;
    void BackButtonClick() override;
    void HomeButtonClick() override;

    void FilterComboBoxChange();
    void LightCheckBoxClick();
    void RefreshButtonClick();
    void AddButtonClick();
    void StartPnlButtonClick();
    void StopPnlButtonClick();

    void SetOnline(bool online);
    void SetHintText(const QString& text, bool autoClear);
    // The field's link table into FFieldLinks, with the busy cursor; a failure is shown. 0 read, 1 failed.
    int ReadFieldLinks();
    void AddLinkItem(TModulesLink* link);
    // The handlers of an item's buttons: the link is the item's Tag.
    void EditLinkClick(ui::ListBoxItem* sender);
    void DeleteLinkClick(ui::ListBoxItem* sender);

private:
    void ItemPartClick(ui::ListBoxItem* item, const QString& part);
    void RebuildFilter();
    // The link editor on the link (null: a new one), in this page's online state.
    void OpenEditor(TModulesLink* link);
    // The list of the filter entry shown, built again from the project's links.
    void RebuildList();
    void StopLoop();

    bool FOnline = true;
    TFieldLinks FFieldLinks;
    int FFilterIndex = -1;
};

// The module's id code as the pages print it.
QString ModuleIdText(const TModule* module);

} // namespace dravik
