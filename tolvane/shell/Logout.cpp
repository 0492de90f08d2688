/*
 * The logout page shown as an overlay over the current page, with a hint and a Logout button. Each
 * of its buttons first closes the overlay, which gives the focus back to the page below. After
 * that, Home shows the main menu and Logout logs the user out to the login page.
 */
#include "tolvane/shell/Logout.h"

#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "tolvane/shell/MainForm.h"

#include <QLabel>
#include <QPushButton>

namespace tolvane {

TLogoutForm::TLogoutForm(TMainForm& mainForm)
    : TPage(mainForm, QStringLiteral("LogoutForm"), QStringLiteral("RootLogoutStyle"), THeader::BackHome)
{
    ConfirmLabel = MakeLabel(vgScene, QStringLiteral("ConfirmLabel"), QStringLiteral("LabelLogoutStyle"),
                             {314, 248, 264, 50}, Qt::AlignCenter);
    ui::SetFont(ConfirmLabel, QStringLiteral("Arial"), 14);
    ConfirmLogoutButton = MakeButton(vgScene, QStringLiteral("LogoutButton"), QStringLiteral("ButtonStyle"),
                                     {393, 340, 105, 28});
    connect(ConfirmLogoutButton, &QPushButton::clicked, this, [this] { LogoutButtonClick(); });
    LoadTexts();
}

void TLogoutForm::LoadTexts()
{
    TPage::LoadTexts();
    const QString section = QStringLiteral("Logout");
    HeaderTitleLabel->setText(UiText(section, QStringLiteral("HeaderTitle"), QStringLiteral("Logout")));
    ConfirmLabel->setText(UiText(section, QStringLiteral("LogoutHint"), QStringLiteral("Press Logout to exit")));
    ConfirmLogoutButton->setText(UiText(section, QStringLiteral("LogoutButton"), QStringLiteral("Logout")));
}

// Back only closes the overlay, so the page below stays as it was.
void TLogoutForm::BackButtonClick() { MainForm().CloseOverlayPage(); }

void TLogoutForm::HomeButtonClick()
{
    MainForm().CloseOverlayPage();
    MainForm().ShowMainMenu();
}

void TLogoutForm::LogoutButtonClick()
{
    // The overlay closes first so currentScene is back at the page below before Logout replaces it
    // with the login page.
    MainForm().CloseOverlayPage();
    MainForm().Logout();
}

} // namespace tolvane
