#include "tolvane/shell/MainForm.h"

#include "platform/DebugPrint.h"
#include "shared/SwUpdatr.h"
#include "shared/ui/Controls.h"
#include "shared/ui/Splash.h"
#include "shared/UiText.h"
#include "shared/UiTextHandler.h"
#include "tolvane/field/Globals.h"
#include "tolvane/shell/Login.h"
#include "tolvane/shell/Logout.h"
#include "tolvane/shell/Menu.h"
#include "tolvane/shell/Messages.h"
#include "tolvane/shell/Page.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

TPage* PageOfScene(QWidget* scene)
{
    return scene ? qobject_cast<TPage*>(scene->parentWidget()) : nullptr;
}

TMainForm::TMainForm(global::TAppContext& app, TUiTextHandler& uiTexts, QStringList arguments)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                           | Qt::WindowCloseButtonHint)
    , m_app(app)
    , m_uiTexts(uiTexts)
    , m_arguments(std::move(arguments))
{
    setObjectName(QStringLiteral("MainForm"));
    setFixedSize(890, 640);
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
    m_uiTexts.SetTextsChangedNotifier({});
    // The update thread object belongs to the update engine; it is only stopped here.
    if (m_updater && m_updaterStarted) {
        m_updater->terminate();
        m_updater->waitFor();
    }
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

void TMainForm::ShowPage(QWidget* scene)
{
    TPage* page = PageOfScene(scene);
    if (!page || page == currentPage)
        return;
    TPage* former = currentPage;
    page->setParent(this);
    page->show();
    currentScene = scene;
    currentPage = page;
    page->FormShow();
    page->setGeometry(rect());
    page->raise();
    scene->setFocus();
    if (former) {
        former->hide();
        former->FormHide();
    }
    platform::debugOutput(QStringLiteral("Page shown: ") + page->objectName());
}

void TMainForm::ShowOverlayPage(QWidget* scene)
{
    TPage* page = PageOfScene(scene);
    if (!page)
        return;
    returnScene = currentScene;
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
    if (TPage* overlay = PageOfScene(currentScene)) {
        overlay->hide();
        overlay->lower();
    }
    if (TPage* below = PageOfScene(returnScene)) {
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

namespace {

struct TButtonInfo {
    const char16_t* key;
    const char16_t* caption;
    int result;
};

constexpr std::array<TButtonInfo, 11> kButtons{{
    {u"buttonYes", u"Yes", mrYes},
    {u"buttonNo", u"No", mrNo},
    {u"buttonOk", u"OK", mrOk},
    {u"buttonCancel", u"Cancel", mrCancel},
    {u"buttonAbort", u"Abort", mrAbort},
    {u"buttonRetry", u"Retry", mrRetry},
    {u"buttonIgnore", u"Ignore", mrIgnore},
    {u"buttonAll", u"All", mrAll},
    {u"buttonNoToAll", u"No to all", mrNoToAll},
    {u"buttonYesToAll", u"Yes to all", mrYesToAll},
    {u"buttonHelp", u"Help", mrNone},
}};

// Stays open until one of its buttons closes it; Escape answers only when a cancel button exists.
class TMessagePopup : public QDialog {
public:
    using QDialog::QDialog;
    QPushButton* cancelButton = nullptr;

    void reject() override
    {
        if (cancelButton)
            cancelButton->click();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && !cancelButton) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

} // namespace

int TMainForm::MessageDialog(int kind, uint32_t buttons, const QString& text)
{
    QWidget* scene = currentScene;
    QWidget* owner = PageOfScene(scene);
    if (!owner)
        owner = this;
    const bool wasEnabled = scene ? scene->isEnabled() : true;
    if (scene)
        scene->setEnabled(false);

    TMessagePopup popup(owner);
    popup.setObjectName(QStringLiteral("MessagePopup"));
    popup.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    popup.setModal(true);
    popup.setFixedSize(500, 150);
    popup.setWindowTitle(m_app.Config.productName);

    static const char16_t* const iconStyles[] = {u"iconwarning", u"iconerror", u"iconinformation",
                                                 u"iconconfirmation"};
    if (kind >= 0 && kind < 4) {
        auto* icon = new QFrame(&popup);
        icon->setObjectName(QStringLiteral("MessageIcon"));
        ui::SetStyleLookup(icon, QString::fromUtf16(iconStyles[kind]));
        icon->setGeometry(30, 10, 64, 64);
    }

    auto* column = new QVBoxLayout(&popup);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = new QLabel(m_app.Config.productName, &popup);
    title->setObjectName(QStringLiteral("MessageTitle"));
    title->setFixedHeight(30);
    title->setContentsMargins(104, 10, 30, 0);
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title->setFont(titleFont);
    auto* message = new QLabel(text, &popup);
    message->setObjectName(QStringLiteral("MessageText"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setMinimumHeight(50);
    message->setContentsMargins(104, 0, 30, 0);
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(30, 0, 30, 30);
    row->addStretch();
    column->addWidget(title);
    column->addWidget(message, 1);
    column->addLayout(row);

    const int defaultIndex = (buttons & mbOK) ? 2 : (buttons & mbYes) ? 0 : 5;
    const int cancelIndex = (buttons & mbCancel) ? 3 : (buttons & mbNo) ? 1 : 2;
    for (int i = 0; i < int(kButtons.size()); ++i) {
        if (!(buttons & (1u << i)))
            continue;
        const TButtonInfo& info = kButtons[i];
        auto* button = new QPushButton(
            UiText(QStringLiteral("Common"), QString::fromUtf16(info.key), QString::fromUtf16(info.caption)), &popup);
        button->setObjectName(QString::fromUtf16(info.key));
        button->setAutoDefault(false);
        button->setDefault(i == defaultIndex);
        if (i == cancelIndex)
            popup.cancelButton = button;
        row->addSpacing(7);
        row->addWidget(button);
        const int result = info.result;
        connect(button, &QPushButton::clicked, &popup, [&popup, result] { popup.done(result); });
    }

    const int result = popup.exec();
    if (scene)
        scene->setEnabled(wasEnabled);
    return result;
}

void TMainForm::UpdateCaption()
{
    const QString caption = m_app.Config.companyName + QStringLiteral(" - ") + m_app.Config.productName;
    setWindowTitle(caption);
    if (m_updateReceiver)
        m_updateReceiver->Listen(caption);
}

bool TMainForm::event(QEvent* event)
{
    if (event->type() == kTextsChangedMessage) {
        UpdateCaption();
        return true;
    }
    if (event->type() == kTopIconsMessage)
        return true;
    return QWidget::event(event);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    FormShow();
}
