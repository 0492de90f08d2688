#pragma once

#include "pelorn/app/Page.h"

class QTimer;

namespace ui {
class Layout;
class TabControl;
class TabItem;
}

namespace pelorn {

class TDevice;

// The live view of one meter family: a form created at start-up and never shown as a page. The project view
// borrows its "MainLayout" (which holds TabControl) and names the device to show with WM_APP + 3
// (kShowDeviceMessage): wParam the TDevice, 0 before the layout goes back or when no device is selected.
class TFamilyViewForm : public TPage {
    Q_OBJECT
public:
    // The size of MainLayout: the project view's RightLayout.
    static constexpr int kWidth = 510;
    static constexpr int kHeight = 570;

    TFamilyViewForm(TMainForm& mainForm, const QString& formName);
    ~TFamilyViewForm() override;

    ui::Layout* MainLayout = nullptr;    // (0, 0) kWidth x kHeight
    ui::TabControl* TabControl = nullptr;  // fills MainLayout
    QTimer* UpdateTimer = nullptr;       // 1 ms, off until a device is shown
    // The device shown; not owned, none at start.
    TDevice* Device = nullptr;

    // The view's refresh, on UpdateTimer; nothing in this base.
    virtual void UpdateTimerTimer() {}

protected:
    // A tab of TabControl with its layout filling the control below the headers.
    ui::TabItem* AddTab(const QString& itemName, const QString& text, const QString& layoutName);
    // WM_APP + 3: stores the device (or clears it), switches UpdateTimer on with a device and off without, and
    // answers 1 when it was given a device. A view that refreshes at once or shows tabs by device overrides it.
    virtual intptr_t ShowDevice(TDevice* device);
    void HandleMessage(TAppMessage& message) override;
};

} // namespace pelorn
