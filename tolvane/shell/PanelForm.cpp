#include "tolvane/shell/PanelForm.h"

#include "shared/ui/Controls.h"

TPanelForm::TPanelForm(TMainForm& mainForm, const QString& formName, const QString& rootStyle, const QSize& size)
    : TPage(mainForm, formName, rootStyle, THeader::None)
{
    setGeometry(0, 0, size.width(), size.height());
    vgScene->setGeometry(-1, -1, size.width() + 2, size.height() + 2);
    Root = new ui::Layout(vgScene);
    Root->setObjectName(QStringLiteral("Root"));
    Root->setGeometry(1, 1, size.width(), size.height());
    MainLayout = new ui::Layout(Root);
    MainLayout->setObjectName(QStringLiteral("MainLayout"));
    MainLayout->setGeometry(0, 0, size.width(), size.height());
}

TPanelForm* FindPanelForm(const QString& formName) { return qobject_cast<TPanelForm*>(FindForm(formName)); }

intptr_t TPanelHost::Show(TPanelForm* panel, const void* device)
{
    if (!panel)
        return 0;
    if (panel != m_panel) {
        Release();
        m_panel = panel;
        m_formerParent = panel->MainLayout->parentWidget();
        m_formerPos = panel->MainLayout->pos();
        panel->MainLayout->setParent(m_host);
        panel->MainLayout->move(0, 0);
        panel->MainLayout->show();
    }
    return SendToForm(panel, kShowDeviceMessage, reinterpret_cast<intptr_t>(device));
}

void TPanelHost::Release()
{
    if (!m_panel)
        return;
    TPanelForm* panel = m_panel;
    m_panel = nullptr;
    SendToForm(panel, kShowDeviceMessage, 0);
    panel->MainLayout->setParent(m_formerParent ? m_formerParent.data() : panel->Root);
    panel->MainLayout->move(m_formerPos);
    panel->MainLayout->show();
    m_formerParent = nullptr;
}
