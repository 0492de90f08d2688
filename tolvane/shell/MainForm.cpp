/*
 * The main window's wiring: it fixes the window size, turns every change of texts into a message
 * to all forms, and creates the start and top-icon timers without starting them. ShowOverlayPage
 * and CloseOverlayPage move between currentScene and returnScene, so the logout page sits over
 * another page and hands the focus back. The first show runs FormShow once. The destructor stops
 * the timers and asks every thread to end before waiting for them.
 */
#include "tolvane/shell/MainForm.h"

#include "platform/DebugPrint.h"
#include "shared/SwUpdatr.h"
#include "shared/ui/FmtHint.h"
#include "shared/ui/Splash.h"
#include "shared/UiTextHandler.h"
#include "tolvane/field/Globals.h"
#include "tolvane/shell/Login.h"
#include "tolvane/shell/Logout.h"
#include "tolvane/shell/Menu.h"
#include "tolvane/shell/Messages.h"
#include "tolvane/shell/Page.h"

#include <QTimer>

namespace tolvane {

TMainForm::TMainForm(global::TAppContext& app, TUiTextHandler& uiTexts, QStringList arguments)
    : ui::PageHost(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint)
    , m_app(app)
    , m_uiTexts(uiTexts)
    , m_arguments(std::move(arguments))
{
    setObjectName(QStringLiteral("MainForm"));
    setFixedSize(890, 640);
    // A name cut to its place shows whole in its hint, wrapped within the screen when it is wider.
    TFormattedHintWindow::Install();
    // The main window itself handles this message in event by renewing its caption.
    m_uiTexts.SetTextsChangedNotifier([] { SendToAllForms(kTextsChangedMessage); });
    StartTimer = new QTimer(this);
    StartTimer->setObjectName(QStringLiteral("StartTimer"));
    StartTimer->setInterval(100);
    connect(StartTimer, &QTimer::timeout, this, &TMainForm::StartTimerTimer);
    TopIconsTimer = new QTimer(this);
    TopIconsTimer->setObjectName(QStringLiteral("TopIconsTimer"));
    TopIconsTimer->setInterval(1000);
    connect(TopIconsTimer, &QTimer::timeout, this, &TMainForm::TopIconsTimerTimer);
    RegisterForm(this);
}

TMainForm::~TMainForm()
{
    StartTimer->stop();
    TopIconsTimer->stop();
    // With the notifier cleared, a change of texts during shutdown no longer messages the forms.
    m_uiTexts.SetTextsChangedNotifier({});
    // Every thread is asked to end before the first wait, so that the waits overlap rather than add up.
    m_updater.Terminate();
    m_app.TerminateThreads();
    m_updater.Stop();
    m_app.Shutdown();
}

void TMainForm::SetForms(TSplashForm* splash, TMenuForm* menu, TLoginForm* login, TLogoutForm* logout,
                         TWaitForm* wait)
{
    m_splash = splash;
    m_menu = menu;
    m_login = login;
    m_logout = logout;
    m_wait = wait;
}

QWidget* TMainForm::MenuScene() const { return m_menu ? m_menu->vgScene : nullptr; }

void TMainForm::ShowOverlayPage(QWidget* scene)
{
    ui::PageFrame* page = ui::PageOfScene(scene);
    if (!page)
        return;
    // Only one page is remembered, so a second overlay shown before closing the first would
    // replace it.
    returnScene = currentScene;
    // The overlay covers the whole window and is raised above the current page, which stays shown
    // beneath it.
    page->setParent(this);
    page->setGeometry(rect());
    page->show();
    page->raise();
    page->setFocus();
    scene->setFocus();
    currentScene = scene;
    platform::debugOutput(QStringLiteral("Overlay page shown: ") + page->objectName());
}

void TMainForm::CloseOverlayPage()
{
    // If returnScene's widget is gone, the QPointer is null and currentScene becomes null too.
    if (ui::PageFrame* overlay = ui::PageOfScene(currentScene)) {
        overlay->hide();
        overlay->lower();
    }
    if (ui::PageFrame* below = ui::PageOfScene(returnScene)) {
        below->setFocus();
        returnScene->setFocus();
    }
    currentScene = returnScene;
}

void TMainForm::ShowMainMenu()
{
    if (!m_menu)
        return;
    m_menu->Reset();
    ShowPage(m_menu->vgScene);
}

void TMainForm::ShowLogoutPage()
{
    if (m_logout)
        ShowOverlayPage(m_logout->vgScene);
}

void TMainForm::Logout()
{
    m_app.Users.Logout();
    if (m_login)
        ShowPage(m_login->vgScene);
}

QString TMainForm::ProductName() const { return m_app.Config.productName; }

void TMainForm::UpdateCaption()
{
    // With company "A" and product "B" the caption is "A - B"; the updater listens under the same
    // text.
    const QString caption = m_app.Config.companyName + QStringLiteral(" - ") + m_app.Config.productName;
    setWindowTitle(caption);
    m_updater.Listen(caption);
}

bool TMainForm::event(QEvent* event)
{
    if (event->type() == kTextsChangedMessage) {
        UpdateCaption();
        return true;
    }
    // The top-icons message is consumed with no action.
    if (event->type() == kTopIconsMessage)
        return true;
    return QWidget::event(event);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // showEvent fires on every show, but the start-up sequence may run only once.
    if (m_shown)
        return;
    m_shown = true;
    FormShow();
}

} // namespace tolvane
