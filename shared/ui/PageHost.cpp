/*
 * Shows one page frame at a time inside the host window and puts message pop-ups over the current
 * one. A scene widget leads to its page through its direct parent (PageOfScene), and currentPage
 * and currentScene record the shown page and its scene for MessageDialog.
 */
#include "shared/ui/PageHost.h"

#include "platform/DebugPrint.h"
#include "shared/ui/PageFrame.h"

namespace ui {

PageFrame* PageOfScene(QWidget* scene)
{
    // The page must be the scene's direct parent; a scene nested deeper, or a null scene, yields
    // null.
    return scene ? qobject_cast<PageFrame*>(scene->parentWidget()) : nullptr;
}

PageHost::PageHost(Qt::WindowFlags flags) : QWidget(nullptr, flags) {}

PageHost::~PageHost() = default;

void PageHost::ShowPage(QWidget* scene)
{
    PageFrame* page = PageOfScene(scene);
    if (!page || page == currentPage)
        return;
    // The new page is shown and made current before the former one is hidden, so the window is
    // never left without a visible page in between.
    PageFrame* former = currentPage;
    page->setParent(this);
    page->show();
    currentScene = scene;
    currentPage = page;
    page->FormShow();
    // Sized to the host's whole client area each time it is shown.
    page->setGeometry(rect());
    page->raise();
    scene->setFocus();
    if (former) {
        former->hide();
        former->FormHide();
    }
    platform::debugOutput(QStringLiteral("Page shown: ") + page->objectName());
}

void PageHost::LeaveCurrentPage()
{
    PageFrame* page = currentPage;
    if (!page)
        return;
    // Both fields are cleared before hide and FormHide run, so FormHide already sees no current
    // page.
    currentPage = nullptr;
    currentScene = nullptr;
    page->hide();
    page->FormHide();
}

int PageHost::MessageDialog(int kind, uint32_t buttons, const QString& text)
{
    QWidget* scene = currentScene;
    QWidget* owner = PageOfScene(scene);
    // Without a current scene, or with one outside any page, the pop-up is owned by the host
    // window itself.
    return RunMessagePopup(owner ? owner : this, scene, kind, buttons, ProductName(), text);
}

} // namespace ui
