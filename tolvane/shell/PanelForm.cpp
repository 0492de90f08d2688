/*
 * Sets up a device panel as a headerless page of a fixed size, with the scene, Root and MainLayout
 * nested inside it. It also looks up panel forms by name.
 */
#include "tolvane/shell/PanelForm.h"

#include "shared/ui/Controls.h"

namespace tolvane {

TPanelForm::TPanelForm(TMainForm& mainForm, const QString& formName, const QString& rootStyle, const QSize& size)
    : TPage(mainForm, formName, rootStyle, THeader::None)
{
    setGeometry(0, 0, size.width(), size.height());
    // The scene reaches one pixel past each edge, and Root is set back in by one. Root therefore
    // lines up with the form while the scene's border falls outside it.
    vgScene->setGeometry(-1, -1, size.width() + 2, size.height() + 2);
    Root = new ui::Layout(vgScene);
    Root->setObjectName(QStringLiteral("Root"));
    Root->setGeometry(1, 1, size.width(), size.height());
    MainLayout = new ui::Layout(Root);
    MainLayout->setObjectName(QStringLiteral("MainLayout"));
    // MainLayout fills Root exactly; this is the widget a host page embeds.
    MainLayout->setGeometry(0, 0, size.width(), size.height());
}

// qobject_cast gives null both for an unknown name and for a form that is not a TPanelForm.
TPanelForm* FindPanelForm(const QString& formName) { return qobject_cast<TPanelForm*>(FindForm(formName)); }

} // namespace tolvane
