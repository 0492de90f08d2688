/*
 * Creates named, styled controls at fixed places, and builds PageFrame, which lays out its scene
 * and optional header. PageFrame routes application messages, drives the hint line and turns a
 * PageError into the host's error pop-up. ClickMenuButton finds a menu button by name and style
 * and presses it.
 */
#include "shared/ui/PageFrame.h"

#include "shared/ui/Controls.h"
#include "shared/ui/PageHost.h"
#include "shared/UiText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace ui {

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& styleLookup, const QRect& geometry,
                        const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    SetStyleLookup(button, styleLookup);
    button->setGeometry(geometry);
    // Not auto-default, so Enter in a dialog does not press whichever of these buttons has focus.
    button->setAutoDefault(false);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& styleLookup, const QRect& geometry,
                  Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    SetStyleLookup(label, styleLookup);
    label->setGeometry(geometry);
    label->setAlignment(alignment);
    // Names come from the field, projects and users: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void PlaceControl(QWidget* control, const QString& name, const QString& styleLookup, const QRect& geometry)
{
    control->setObjectName(name);
    // An empty lookup leaves the control's existing style untouched.
    if (!styleLookup.isEmpty())
        SetStyleLookup(control, styleLookup);
    control->setGeometry(geometry);
}

PageFrame::PageFrame(PageHost& host, const QString& formName, const QString& rootStyle, Header header,
                     QEvent::Type iconMessage)
    : QWidget(&host), m_host(host), m_iconMessage(iconMessage)
{
    setObjectName(formName);
    setGeometry(0, 0, 890, 640);
    // Hidden from construction, so the page stays invisible until the host shows it.
    hide();
    vgScene = new QFrame(this);
    vgScene->setObjectName(QStringLiteral("vgScene"));
    SetStyleLookup(vgScene, rootStyle);
    // One pixel larger on each side: 892 x 642 at (-1, -1) puts the scene's outermost pixels just
    // outside the page's 890 x 640.
    vgScene->setGeometry(-1, -1, 892, 642);
    vgScene->setFocusPolicy(Qt::StrongFocus);

    // BackHome and Standard both get the buttons and title; only Standard adds the icon row.
    if (header != Header::None) {
        const QString headerStyle = QStringLiteral("ButtonHeaderStyle");
        BackButton = MakeButton(vgScene, QStringLiteral("BackButton"), headerStyle, {13, 5, 83, 34});
        HomeButton = MakeButton(vgScene, QStringLiteral("HomeButton"), headerStyle, {100, 5, 83, 34});
        HeaderTitleLabel = MakeLabel(vgScene, QStringLiteral("HeaderTitleLabel"),
                                     QStringLiteral("LabelHeaderTitleStyle"), {205, 0, 480, 44}, Qt::AlignCenter);
        connect(BackButton, &QPushButton::clicked, this, [this] { BackButtonClick(); });
        connect(HomeButton, &QPushButton::clicked, this, [this] { HomeButtonClick(); });
    }
    if (header == Header::Standard) {
        TopIconsLayout = new QWidget(vgScene);
        TopIconsLayout->setObjectName(QStringLiteral("TopIconsLayout"));
        TopIconsLayout->setGeometry(708, 14, 40, 16);
        m_iconCells = new QHBoxLayout(TopIconsLayout);
        m_iconCells->setContentsMargins(0, 0, 0, 0);
        m_iconCells->setSpacing(0);
        SoftwareUpdateIconPanel = new IconPanel(false, TopIconsLayout);
        SoftwareUpdateIconPanel->setObjectName(QStringLiteral("SoftwareUpdateIconPanel"));
        SetStyleLookup(SoftwareUpdateIconPanel, QStringLiteral("PathSoftwareUpdateStyle"));
        SoftwareUpdateIconPanel->setFixedSize(20, 16);
        SoftwareUpdateIconPanel->hide();
        m_iconCells->addWidget(SoftwareUpdateIconPanel);
        // The trailing stretch keeps the icons packed at the left of the 40-pixel row.
        m_iconCells->addStretch();
    }
    RegisterForm(this);
}

PageFrame::~PageFrame() = default;

void PageFrame::LoadTexts()
{
    const QString common = QStringLiteral("Common");
    // The null checks let pages without a header use this base LoadTexts.
    if (BackButton)
        BackButton->setText(UiText(common, QStringLiteral("BackButton"), QStringLiteral("back")));
    if (HomeButton)
        HomeButton->setText(UiText(common, QStringLiteral("HomeButton"), QStringLiteral("home")));
}

void PageFrame::UpdateTopIcons(intptr_t wParam, intptr_t lParam)
{
    // Only wParam 1 is handled here; other values are left to a program's override.
    if (wParam == 1 && SoftwareUpdateIconPanel)
        SoftwareUpdateIconPanel->setVisible(lParam != 0);
}

void PageFrame::BackButtonClick()
{
    // Nothing happens while the host has no menu scene.
    if (QWidget* menu = m_host.MenuScene())
        m_host.ShowPage(menu);
}

void PageFrame::HomeButtonClick() { m_host.ShowMainMenu(); }

void PageFrame::Dispatch(TAppMessage& message)
{
    if (message.type() == kTextsChangedMessage)
        LoadTexts();
    else if (message.type() == m_iconMessage)
        UpdateTopIcons(message.wParam, message.lParam);
    else
        HandleMessage(message);
}

bool PageFrame::event(QEvent* event)
{
    if (IsAppMessage(event)) {
        Dispatch(*static_cast<TAppMessage*>(event));
        return true;
    }
    return QWidget::event(event);
}

void PageFrame::CreateHintLine(Qt::Alignment verticalAlignment, const QRect& geometry)
{
    HintLabel = MakeLabel(vgScene, QStringLiteral("HintLabel"), QStringLiteral("LabelHintStyle"), geometry,
                          Qt::AlignRight | verticalAlignment);
    SetFont(HintLabel, QStringLiteral("Arial"), 15, true);
    HintTimer = new QTimer(this);
    HintTimer->setObjectName(QStringLiteral("HintTimer"));
    HintTimer->setInterval(5000);
    // A precise timer, so an auto-cleared hint disappears close to the full 5 s.
    HintTimer->setTimerType(Qt::PreciseTimer);
    connect(HintTimer, &QTimer::timeout, this, &PageFrame::HintTimerTimer);
}

void PageFrame::ShowHintLine(const QString& text, bool autoClear)
{
    if (!HintLabel)
        return;
    // An empty text or a hint without autoClear stops the timer, so a pending clear cannot wipe a
    // later lasting hint. For example, ShowHintLine("Saved", true) starts the timer, and
    // ShowHintLine("Busy", false) 2 s later stops it, so "Busy" stays.
    if (!text.isEmpty() && autoClear) {
        // A running timer is not restarted: hints at 0 s and 3 s are both cleared at 5 s.
        if (!HintTimer->isActive())
            HintTimer->start();
    } else {
        HintTimer->stop();
    }
    HintLabel->setText(text);
}

// The empty text also stops the timer, so it fires once per hint and not every 5 s.
void PageFrame::HintTimerTimer() { ShowHintLine(QString(), true); }

bool PageFrame::RunShowingErrors(const QString& errorFormat, const std::function<void()>& action)
{
    try {
        action();
        return true;
    } catch (const PageError& error) {
        m_host.ShowError(errorFormat, error.Text());
    }
    return false;
}

void ClickMenuButton(QWidget* form, const QString& name, const QString& styleLookup)
{
    if (name.isEmpty())
        return;
    // For example, the name "Settings" looks for "Settingsbutton", matched without regard to case.
    const QString wanted = name + QStringLiteral("button");
    for (QPushButton* b : form->findChildren<QPushButton*>()) {
        if (b->objectName().compare(wanted, Qt::CaseInsensitive) != 0
            || StyleLookup(b).compare(styleLookup, Qt::CaseInsensitive) != 0)
            continue;
        if (b->isEnabled())
            b->click();
        // A disabled match still ends the search, so a later enabled button with the same name and
        // style is never clicked.
        return;
    }
}

} // namespace ui
