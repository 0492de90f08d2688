#pragma once

#include "pelorn/app/Page.h"

#include <memory>

class QLabel;
class QTimer;

namespace ui {
class Layout;
class ListBox;
class ListBoxItem;
class PanelHost;
}

namespace pelorn {

class TDevice;
class TModel;

// The project view ("ViewForm"): the project's devices on the left, the live view of the selected one on the
// right. The page draws no measure: it borrows the "MainLayout" of the family's view form, names the device to it
// with WM_APP + 3 and has the variables loop read only that device's variables.
class TViewForm : public TPage {
    Q_OBJECT
public:
    explicit TViewForm(TMainForm& mainForm);
    ~TViewForm() override;

    QLabel* LeftTitleLabel = nullptr;
    ui::ListBox* ListBox = nullptr;   // items 78 high
    ui::Layout* RightLayout = nullptr;  // hosts the family view's layout
    QTimer* UpdateTimer = nullptr;    // off until a device is selected

    // The family layout embedded now, the parent it had in its own form, and that form; null when none.
    QWidget* EmbeddedLayout() const;
    QWidget* FormerParent() const;
    QWidget* EmbeddedForm() const;

    // "View<family name>Form" of the model's spec ("ViewParvikForm"); empty for a model without spec.
    static QString GetViewFormName(const TModel* model);

    void FormShow() override;
    void FormHide() override;
    void LoadTexts() override;
    // The list's selection changed; sender null when the page calls it itself.
    void ListBoxChange(QObject* sender);
    void UpdateTimerTimer();
    // Creates the item of device when item is null (its bindings are set only then), refreshes its icon and moves
    // it to its place; returns it.
    ui::ListBoxItem* AddDeviceItem(TDevice* device, ui::ListBoxItem* item);
    void UpdateDeviceItem(ui::ListBoxItem* item);

protected:
    void BackButtonClick() override;

private:
    // Gives the embedded layout back to its form (WM_APP + 3 with 0 first).
    void ReleaseLayout();

    std::unique_ptr<ui::PanelHost> m_host;
};

} // namespace pelorn
