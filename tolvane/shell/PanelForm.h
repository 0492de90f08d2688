#pragma once

#include "shared/ui/PanelHost.h"
#include "tolvane/shell/Page.h"

namespace ui {
class Layout;
}

namespace tolvane {

// A device panel: a form created at start-up and never shown as a page. Its scene holds Root, and Root holds
// MainLayout, the panel that a host page embeds. It answers WM_APP+1 (LoadTexts) and the device messages through
// HandleMessage.
class TPanelForm : public TPage {
    Q_OBJECT
public:
    TPanelForm(TMainForm& mainForm, const QString& formName, const QString& rootStyle, const QSize& size);

    ui::Layout* Root = nullptr;
    ui::Layout* MainLayout = nullptr;
};

// The form of that name when it is a panel form; null otherwise.
TPanelForm* FindPanelForm(const QString& formName);

// Embeds one device panel at a time in a layout of a host page; WM_SHOW_DEVICE tells the panel which device it
// shows (ui::PanelHost with that message).
class TPanelHost : public ui::PanelHost {
public:
    explicit TPanelHost(QWidget* hostLayout) : ui::PanelHost(hostLayout, kShowDeviceMessage) {}

    // Returns the panel's answer (0: it has nothing to show for that device).
    intptr_t Show(TPanelForm* panel, const void* device)
    {
        return ui::PanelHost::Show(panel, reinterpret_cast<intptr_t>(device));
    }
    TPanelForm* Panel() const { return static_cast<TPanelForm*>(Form()); }
    QWidget* HostLayout() const { return HostArea(); }
};

} // namespace tolvane
