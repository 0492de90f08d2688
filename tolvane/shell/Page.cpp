#include "tolvane/shell/Page.h"

#include "shared/ui/Controls.h"
#include "shared/UiText.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/shell/PageStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& styleLookup, const QRect& geometry,
                        const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    ui::SetStyleLookup(button, styleLookup);
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& styleLookup, const QRect& geometry,
                  Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    ui::SetStyleLookup(label, styleLookup);
    label->setGeometry(geometry);
    label->setAlignment(alignment);
    // Names come from gateways and users: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void PlaceControl(QWidget* control, const QString& name, const QString& styleLookup, const QRect& geometry)
{
    control->setObjectName(name);
    if (!styleLookup.isEmpty())
        ui::SetStyleLookup(control, styleLookup);
    control->setGeometry(geometry);
}

TPage::TPage(TMainForm& mainForm, const QString& formName, const QString& rootStyle, THeader header)
    : QWidget(&mainForm), m_mainForm(mainForm)
{
    DeclarePageStyles();
    setObjectName(formName);
    setGeometry(0, 0, 890, 640);
    hide();
    vgScene = new QFrame(this);
    vgScene->setObjectName(QStringLiteral("vgScene"));
    ui::SetStyleLookup(vgScene, rootStyle);
    vgScene->setGeometry(-1, -1, 892, 642);
    vgScene->setFocusPolicy(Qt::StrongFocus);

    if (header != THeader::None) {
        const QString headerStyle = QStringLiteral("ButtonHeaderStyle");
        BackButton = MakeButton(vgScene, QStringLiteral("BackButton"), headerStyle, {13, 5, 83, 34});
        HomeButton = MakeButton(vgScene, QStringLiteral("HomeButton"), headerStyle, {100, 5, 83, 34});
        HeaderTitleLabel = MakeLabel(vgScene, QStringLiteral("HeaderTitleLabel"),
                                     QStringLiteral("LabelHeaderTitleStyle"), {205, 0, 480, 44}, Qt::AlignCenter);
        connect(BackButton, &QPushButton::clicked, this, [this] { BackButtonClick(); });
        connect(HomeButton, &QPushButton::clicked, this, [this] { HomeButtonClick(); });
    }
    if (header == THeader::Standard) {
        LogoutButton = MakeButton(vgScene, QStringLiteral("LogoutButton"), QStringLiteral("ButtonHeaderStyle"),
                                  {782, 5, 83, 34});
        LogoutButton->setLayoutDirection(Qt::RightToLeft); // the glyph stands right of the text
        connect(LogoutButton, &QPushButton::clicked, this, [this] { LogoutButtonClick(); });

        TopIconsLayout = new QWidget(vgScene);
        TopIconsLayout->setObjectName(QStringLiteral("TopIconsLayout"));
        TopIconsLayout->setGeometry(708, 14, 40, 16);
        auto* cells = new QHBoxLayout(TopIconsLayout);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(0);
        SoftwareUpdateIconPanel = new ui::IconPanel(false, TopIconsLayout);
        SoftwareUpdateIconPanel->setObjectName(QStringLiteral("SoftwareUpdateIconPanel"));
        RemoteUpdateIconPanel = new ui::IconPanel(true, TopIconsLayout);
        RemoteUpdateIconPanel->setObjectName(QStringLiteral("RemoteUpdateIconPanel"));
        ui::SetStyleLookup(SoftwareUpdateIconPanel, QStringLiteral("PathSoftwareUpdateStyle"));
        ui::SetStyleLookup(RemoteUpdateIconPanel, QStringLiteral("PathLoggerUpdateStyle"));
        for (ui::IconPanel* icon : {SoftwareUpdateIconPanel, RemoteUpdateIconPanel}) {
            icon->setFixedSize(20, 16);
            icon->hide();
            cells->addWidget(icon);
        }
        cells->addStretch();
    }
    RegisterForm(this);
}

TPage::~TPage() = default;

void TPage::LoadTexts()
{
    const QString common = QStringLiteral("Common");
    if (BackButton)
        BackButton->setText(UiText(common, QStringLiteral("BackButton"), QStringLiteral("back")));
    if (HomeButton)
        HomeButton->setText(UiText(common, QStringLiteral("HomeButton"), QStringLiteral("home")));
    if (LogoutButton)
        LogoutButton->setText(UiText(common, QStringLiteral("LogoutButton"), QStringLiteral("logout")));
}

void TPage::UpdateTopIcons(intptr_t wParam, intptr_t lParam)
{
    QWidget* icon = wParam == 0 ? static_cast<QWidget*>(RemoteUpdateIconPanel)
                  : wParam == 1 ? static_cast<QWidget*>(SoftwareUpdateIconPanel)
                                : nullptr;
    if (icon)
        icon->setVisible(lParam != 0);
}

void TPage::BackButtonClick()
{
    if (QWidget* menu = m_mainForm.MenuScene())
        m_mainForm.ShowPage(menu);
}

void TPage::HomeButtonClick() { m_mainForm.ShowMainMenu(); }

void TPage::LogoutButtonClick() { m_mainForm.ShowLogoutPage(); }

void TPage::Dispatch(TAppMessage& message)
{
    if (message.type() == kTextsChangedMessage)
        LoadTexts();
    else if (message.type() == kTopIconsMessage)
        UpdateTopIcons(message.wParam, message.lParam);
    else
        HandleMessage(message);
}

bool TPage::event(QEvent* event)
{
    if (IsAppMessage(event)) {
        Dispatch(*static_cast<TAppMessage*>(event));
        return true;
    }
    return QWidget::event(event);
}

void TPage::CreateHintLine(Qt::Alignment verticalAlignment)
{
    HintLabel = MakeLabel(vgScene, QStringLiteral("HintLabel"), QStringLiteral("LabelHintStyle"), {390, 605, 470, 20},
                          Qt::AlignRight | verticalAlignment);
    ui::SetFont(HintLabel, QStringLiteral("Arial"), 15, true);
    HintTimer = new QTimer(this);
    HintTimer->setObjectName(QStringLiteral("HintTimer"));
    HintTimer->setInterval(5000);
    HintTimer->setTimerType(Qt::PreciseTimer);
    connect(HintTimer, &QTimer::timeout, this, &TPage::HintTimerTimer);
}

void TPage::ShowHintLine(const QString& text, bool autoClear)
{
    if (!HintLabel)
        return;
    if (!text.isEmpty() && autoClear) {
        if (!HintTimer->isActive())
            HintTimer->start();
    } else {
        HintTimer->stop();
    }
    HintLabel->setText(text);
}

void TPage::HintTimerTimer() { ShowHintLine(QString(), true); }

bool TPage::RunShowingErrors(const QString& errorFormat, const std::function<void()>& action)
{
    try {
        action();
        return true;
    } catch (const TPageError& error) {
        m_mainForm.ShowError(errorFormat, error.Text());
    }
    return false;
}
