#include "shared/ui/PanelHost.h"

#include "shared/ui/Messages.h"

#include <QVariant>

namespace ui {

namespace {

// The form's property naming the panel it has lent out (another host may hold it).
constexpr char kLentPanel[] = "ui_lentPanel";

} // namespace

QWidget* PanelHost::MainLayoutOf(QWidget* form)
{
    if (!form)
        return nullptr;
    if (auto* panel = form->findChild<QWidget*>(QStringLiteral("MainLayout")))
        return panel;
    return qobject_cast<QWidget*>(form->property(kLentPanel).value<QObject*>());
}

intptr_t PanelHost::Show(QWidget* form, intptr_t object)
{
    QWidget* panel = MainLayoutOf(form);
    if (!panel) {
        Release();
        return 0;
    }
    if (panel != m_panel) {
        Release();
        m_form = form;
        m_panel = panel;
        m_formerParent = panel->parentWidget();
        m_formerPos = panel->pos();
        form->setProperty(kLentPanel, QVariant::fromValue<QObject*>(panel));
        panel->setParent(m_host);
        panel->move(0, 0);
        panel->show();
    }
    return SendToForm(form, m_message, object);
}

void PanelHost::Release()
{
    if (!m_panel) {
        m_form = nullptr;
        return;
    }
    QWidget* panel = m_panel;
    QWidget* form = m_form;
    m_panel = nullptr;
    m_form = nullptr;
    if (form) {
        SendToForm(form, m_message, 0);
        form->setProperty(kLentPanel, QVariant());
    }
    // A parent that went meanwhile leaves the panel with its form, never with the host.
    QWidget* back = m_formerParent ? m_formerParent.data() : form;
    m_formerParent = nullptr;
    if (!back) {
        delete panel;  // its form is gone: nobody would own it
        return;
    }
    panel->setParent(back);
    panel->move(m_formerPos);
    panel->show();
}

} // namespace ui
