#pragma once

#include "tolvane/shell/Page.h"

#include <QPointer>

namespace ui {
class Layout;
}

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

// Embeds one panel at a time in a layout of a host page. The panel's MainLayout moves into the host layout and
// goes back to where it was when released; WM_SHOW_DEVICE tells the panel which device it shows.
class TPanelHost {
public:
    explicit TPanelHost(QWidget* hostLayout) : m_host(hostLayout) {}
    ~TPanelHost() { Release(); }
    TPanelHost(const TPanelHost&) = delete;
    TPanelHost& operator=(const TPanelHost&) = delete;

    // Embeds panel (releasing another one first) and sends it WM_SHOW_DEVICE with device; returns the panel's
    // answer (0: it has nothing to show for that device). The same panel is not moved again, only re-targeted.
    intptr_t Show(TPanelForm* panel, const void* device);
    // Sends WM_SHOW_DEVICE with no device and gives the panel back to its form. Nothing when none is embedded.
    void Release();

    TPanelForm* Panel() const { return m_panel; }
    QWidget* FormerParent() const { return m_formerParent; }
    QWidget* HostLayout() const { return m_host; }

private:
    QWidget* m_host;
    QPointer<TPanelForm> m_panel;
    QPointer<QWidget> m_formerParent;
    QPoint m_formerPos;
};
